// Whether the window system can be reached before the toolkit tries (and aborts).
#pragma once

#include <string>

struct xcb_connection_t;

// Opens a connection to the X display, unless another platform than X was chosen
// (QT_QPA_PLATFORM). The connection stays open while the probe lives: an X server whose
// last client leaves resets itself and turns connections away meanwhile (Xvfb, as
// xvfb-run starts it), so the toolkit connecting just after a probe that had left would
// fail now and then. Keep the probe until the toolkit has connected.
class DisplayProbe
{
public:
    DisplayProbe();
    ~DisplayProbe();
    DisplayProbe(const DisplayProbe&) = delete;
    DisplayProbe& operator=(const DisplayProbe&) = delete;

    // Empty when the display could be opened or was not needed; else one line saying why not.
    const std::string& Problem() const { return problem_; }

private:
    xcb_connection_t* connection_ = nullptr;
    std::string problem_;
};
