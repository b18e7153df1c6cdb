// The frame the window manager draws around a window, so that the window can be placed
// by its frame: learnt before the window is mapped where the manager answers at once,
// else once the manager has framed the window.
#pragma once

#include <QMargins>

#include <functional>
#include <optional>

class QWidget;

// What is known of the frame before the window is mapped: the frame's thickness on each
// side in the window's logical pixels when the window system is X11 and a running window
// manager answers _NET_REQUEST_FRAME_EXTENTS within a few tens of milliseconds. Else
// nothing, and `framed` is called once with the frame when the manager publishes it after
// framing the window (never with no manager, or with one that has left its properties
// behind). Creates the window's native window if it has none yet.
std::optional<QMargins> RequestFrameExtents(QWidget& window, std::function<void(QMargins)> framed);
