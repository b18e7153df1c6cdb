#include "runtime/display.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <string_view>

DisplayProbe::DisplayProbe()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && *platform != '\0' && !std::string_view(platform).starts_with("xcb"))
        return;
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        problem_ = "cannot open display: DISPLAY is not set";
        return;
    }
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_) != 0)
        problem_ = std::string("cannot open display ") + display;
}

DisplayProbe::~DisplayProbe()
{
    if (connection_ != nullptr)
        xcb_disconnect(connection_); // also frees a connection that failed
}
