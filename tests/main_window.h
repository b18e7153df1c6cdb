// Where the form resource (ui/Unit1.form) puts the main window's controls, in its client
// area, in units of 1/96 inch.
#pragma once

#include <QRect>

inline constexpr QRect memoGeometry(8, 8, 265, 265);
inline constexpr QRect buttonGeometry(288, 8, 81, 25);
