// Whether the window system can be reached before the toolkit tries (and aborts).
#pragma once

#include <functional>
#include <string>

struct xcb_connection_t;

// Reads an environment variable as std::getenv does: null when it is not set.
using EnvironmentLookup = std::function<const char*(const char*)>;

// Whether the toolkit will start on X with nothing to fall back to. It tries the platforms
// that QT_QPA_PLATFORM lists, when set; else Wayland first and X after in a Wayland session
// (WAYLAND_DISPLAY set, or XDG_SESSION_TYPE "wayland"), and X alone elsewhere.
bool OnlyXWillDo(const EnvironmentLookup& lookup = std::getenv);

// Opens a connection to the X display when the toolkit will use X alone (OnlyXWillDo);
// otherwise the toolkit chooses and reports itself. The connection stays open while the
// probe lives: an X server whose last client leaves resets itself and turns connections
// away meanwhile (Xvfb, as xvfb-run starts it), so the toolkit connecting just after a
// probe that had left would fail now and then. Keep the probe until the toolkit has
// connected.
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
