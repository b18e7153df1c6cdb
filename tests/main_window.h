// The main window's font, the size of its client area and its controls' places in it, as
// the form resource (ui/Unit1.form) should give them, in units of 1/96 inch. Written out
// here for the same reason as the texts in default_script.h.
#pragma once

#include <QRect>
#include <QSize>

inline const char* const fontFamily = "Tahoma";
inline constexpr int fontPixelSize = 11;
inline constexpr QSize clientSize(379, 316);
inline constexpr QRect memoGeometry(8, 8, 265, 265);
inline constexpr QRect buttonGeometry(288, 8, 81, 25);
