// The frame the window manager will draw around a window, learnt before the window is
// mapped, so that the window can be placed by its frame from the first frame shown.
#pragma once

#include <QMargins>

#include <optional>

class QWidget;

// The frame's thickness on each side in the window's logical pixels, when the window
// system is X11 and its window manager answers _NET_REQUEST_FRAME_EXTENTS within a short
// wait; nothing otherwise. Creates the window's native window if it has none yet.
std::optional<QMargins> RequestFrameExtents(QWidget& window);
