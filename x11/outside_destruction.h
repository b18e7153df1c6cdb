// A window that another X client destroys (XDestroyWindow, as `xdotool windowclose` does).
#pragma once

#include <functional>

class QWidget;

// Calls `destroyed` once, from the event loop, when a client other than the toolkit
// destroys `window`'s native window. The toolkit's xcb platform takes no notice of it: the
// window stays shown to the toolkit, with nothing on the screen, and the process would
// run on with no window. Errors that the toolkit's later requests on the gone window raise
// (its own destruction of it among them) are dropped, as they say nothing new. Off X11
// nothing is watched. Creates the window's native window if it has none yet; the window
// owns the watch.
void WatchForOutsideDestruction(QWidget& window, std::function<void()> destroyed);
