// The frame the window manager draws around a window, so that the window can be placed
// by its frame: learnt before the window is mapped where the manager answers at once,
// else once the manager has framed the window.
#pragma once

#include <QMargins>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

// The first question RequestFrameExtents puts to the X server, put ahead of it: the atoms
// it names and the list of the root window's properties, which tells whether a window
// manager has been there. Asked while the window is being built, it has its answer in by
// the time the window is shown, so that with no manager the showing waits on nothing.
// Empty when made by default, off X11, or with more than one X screen (where the window's
// root is known only once it has a native window); RequestFrameExtents then asks itself.
// An answer never taken is discarded.
class FrameQuery
{
public:
    FrameQuery();
    static FrameQuery Ask();
    FrameQuery(FrameQuery&&) noexcept;
    FrameQuery& operator=(FrameQuery&&) noexcept;
    ~FrameQuery();

private:
    struct Asked;
    friend std::optional<QMargins> RequestFrameExtents(QWidget&, FrameQuery,
                                                       std::function<void(QMargins)>);
    std::unique_ptr<Asked> asked_;
};

// What is known of the frame before the window is mapped: the frame's thickness on each
// side in the window's logical pixels when the window system is X11 and a running window
// manager answers _NET_REQUEST_FRAME_EXTENTS within a few tens of milliseconds. Else
// nothing, and `framed` is called once with the frame when the manager publishes it after
// framing the window (never with no manager, or with one that has left its properties
// behind). Takes the answer `query` holds, if any. Creates the window's native window if it
// has none yet.
std::optional<QMargins> RequestFrameExtents(QWidget& window, FrameQuery query,
                                            std::function<void(QMargins)> framed);
