/*
 * Tries an X connection through xcb and turns a failure into text; a good connection stays in one
 * file-wide pointer until released.
 */
#include "display.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// The probe's connection, kept until the toolkit has made its own.
xcb_connection_t* probe = nullptr;

} // namespace

std::string DisplayProblem()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    // Matches a prefix: "xcb" and "xcb:name" go on to the probe, while "offscreen" returns here.
    if (platform != nullptr && *platform != '\0' && std::string(platform).rfind("xcb", 0) != 0)
        return {};
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        return "cannot open display: DISPLAY is not set";
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        // Even a failed xcb_connect returns an object that must be freed.
        xcb_disconnect(connection);
        return std::string("cannot open display ") + display;
    }
    CloseDisplayProbe();
    probe = connection;
    return {};
}

void CloseDisplayProbe()
{
    if (probe != nullptr)
        xcb_disconnect(probe);
    probe = nullptr;
}
