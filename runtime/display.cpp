/*
 * Works out from the environment whether X is the sole choice and, if so, tries to connect to it
 * with xcb. When X is not needed, the probe holds neither a connection nor a problem.
 */
#include "runtime/display.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <string_view>

namespace {

bool IsSet(const char* value)
{
    return value != nullptr && *value != '\0';
}

// Every entry of a platform list such as "wayland;xcb" names X ("xcb", or "xcb:options").
bool NamesOnlyX(std::string_view platforms)
{
    while (!platforms.empty()) {
        const std::size_t end = platforms.find(';');
        if (!platforms.substr(0, end).starts_with("xcb"))
            return false;
        // With "xcb;wayland" the rest is "wayland", which gives false; after the last entry the
        // rest is empty and ends the loop.
        platforms = end == std::string_view::npos ? "" : platforms.substr(end + 1);
    }
    return true;
}

} // namespace

bool OnlyXWillDo(const EnvironmentLookup& lookup)
{
    const char* platforms = lookup("QT_QPA_PLATFORM");
    if (IsSet(platforms))
        return NamesOnlyX(platforms);
    const char* session = lookup("XDG_SESSION_TYPE");
    // WAYLAND_DISPLAY counts even when empty, unlike QT_QPA_PLATFORM above.
    const bool wayland = lookup("WAYLAND_DISPLAY") != nullptr ||
                         (session != nullptr && std::string_view(session) == "wayland");
    return !wayland;
}

DisplayProbe::DisplayProbe()
{
    if (!OnlyXWillDo())
        return;
    const char* display = std::getenv("DISPLAY");
    if (!IsSet(display)) {
        problem_ = "cannot open display: DISPLAY is not set";
        return;
    }
    // A null name makes xcb read DISPLAY itself. It returns an object even on failure, so the
    // error has to be asked for.
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_) != 0)
        problem_ = std::string("cannot open display ") + display;
}

DisplayProbe::~DisplayProbe()
{
    if (connection_ != nullptr)
        xcb_disconnect(connection_); // also frees a connection that failed
}
