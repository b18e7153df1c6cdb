#include "x11/display.h"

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
        platforms = end == std::string_view::npos ? "" : platforms.substr(end + 1);
    }
    return true;
}

// The value of a toolkit option such as "-display :1" ("--display" too): the last one
// given, as the toolkit reads them in order; null when the option is absent.
const char* OptionValue(const Arguments& args, std::string_view option)
{
    const char* value = nullptr;
    for (std::size_t i = 1; i + 1 < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg.starts_with("--"))
            arg.remove_prefix(1);
        if (arg == option)
            value = args[++i].c_str();
    }
    return value;
}

} // namespace

const char* ProcessEnvironment(const char* name)
{
    return std::getenv(name);
}

bool OnlyXWillDo(const Arguments& args, const EnvironmentLookup& lookup)
{
    const char* platforms = OptionValue(args, "-platform");
    if (!IsSet(platforms))
        platforms = lookup("QT_QPA_PLATFORM");
    if (IsSet(platforms))
        return NamesOnlyX(platforms);
    const char* session = lookup("XDG_SESSION_TYPE");
    const bool wayland = lookup("WAYLAND_DISPLAY") != nullptr ||
                         (session != nullptr && std::string_view(session) == "wayland");
    return !wayland;
}

std::string XDisplayName(const Arguments& args, const EnvironmentLookup& lookup)
{
    const char* display = OptionValue(args, "-display");
    if (display == nullptr)
        display = lookup("DISPLAY");
    return display != nullptr ? display : "";
}

std::string XDisplayProblem(const std::string& display)
{
    if (display.empty())
        return "cannot open display: DISPLAY is not set";
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    const bool refused = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection); // also frees a connection that failed
    return refused ? "cannot open display " + display : "";
}
