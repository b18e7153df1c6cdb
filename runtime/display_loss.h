// The end of the process when the connection to the display breaks (the compositor or the
// X server gone): on the main thread, once no script is running, never from a thread of
// the toolkit's under a running one.
#pragma once

#include <string>

// What the program does when the display is lost: given the toolkit's own line, it ends
// the process and never returns. Called on the main thread only.
using DisplayLostEnd = void (*)(const std::string& toolkitLine);

// Takes over the toolkit's end for a broken connection, while it lives. The toolkit's
// Wayland client ends the process with _exit(1) right after its warning, from whichever
// thread found the connection broken: its event threads too, so that a script running
// on the main thread was cut short with its last writes lost. Its X11 client warns and
// calls exit(1) on the main thread, between events. So the warning is what is watched
// for: on the main thread `end` runs at once (the toolkit is then between events, not
// inside a script); on any other thread it is queued to the main thread, which runs it
// when the running script has returned, and the calling thread is held for good, so that
// it never gets to its exit. Other messages go to the handler that was installed before.
class DisplayLossWatch
{
public:
    explicit DisplayLossWatch(DisplayLostEnd end);
    ~DisplayLossWatch();
    DisplayLossWatch(const DisplayLossWatch&) = delete;
    DisplayLossWatch& operator=(const DisplayLossWatch&) = delete;
};

// Whether a message of the toolkit's says that its connection to the display broke.
bool SaysTheDisplayIsLost(const std::string& message);
