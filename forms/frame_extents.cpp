#include "forms/frame_extents.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

// A manager that supports the request answers within a few milliseconds; a busy one may
// take longer, and a hung one delays the window by at most this much, after which it is
// placed as if frameless.
constexpr auto answerWait = std::chrono::milliseconds(1000);
constexpr auto pollInterval = std::chrono::milliseconds(2);

struct FreeReply
{
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply>;

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    const auto length = static_cast<std::uint16_t>(std::strlen(name));
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, length, name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The 32-bit values of a window's property; empty when it is not set.
std::vector<std::uint32_t> Property32(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                      xcb_atom_t type, std::uint32_t count)
{
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, type, 0, count), nullptr));
    if (!reply || reply->format != 32)
        return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

xcb_window_t RootOf(xcb_connection_t* c, xcb_window_t window)
{
    const Reply<xcb_get_geometry_reply_t> reply(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    return reply ? reply->root : xcb_window_t(XCB_WINDOW_NONE);
}

bool ManagerSupports(xcb_connection_t* c, xcb_window_t root, xcb_atom_t feature)
{
    const std::vector<std::uint32_t> supported =
        Property32(c, root, Atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 4096);
    return std::find(supported.begin(), supported.end(), feature) != supported.end();
}

void SendRequest(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, xcb_atom_t request)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = request;
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

// The manager's answer is the property _NET_FRAME_EXTENTS (left, right, top, bottom) on
// the window. The toolkit's own thread reads every event off the connection, so the
// property is polled instead of waited for.
std::optional<std::vector<std::uint32_t>> AwaitExtents(xcb_connection_t* c, xcb_window_t window)
{
    const xcb_atom_t extents = Atom(c, "_NET_FRAME_EXTENTS");
    const auto deadline = std::chrono::steady_clock::now() + answerWait;
    for (;;) {
        if (std::vector<std::uint32_t> v = Property32(c, window, extents, XCB_ATOM_CARDINAL, 4);
            v.size() == 4)
            return v;
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(pollInterval);
    }
}

} // namespace

std::optional<QMargins> RequestFrameExtents(QWidget& window)
{
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr)
        return std::nullopt;
    xcb_connection_t* c = x11->connection();
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_window_t root = RootOf(c, id);
    const xcb_atom_t request = Atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    if (root == XCB_WINDOW_NONE || !ManagerSupports(c, root, request))
        return std::nullopt;
    SendRequest(c, root, id, request);
    const std::optional<std::vector<std::uint32_t>> v = AwaitExtents(c, id);
    if (!v)
        return std::nullopt;
    const qreal ratio = window.devicePixelRatioF(); // the manager counts device pixels
    auto logical = [ratio](std::uint32_t px) { return int(std::lround(px / ratio)); };
    return QMargins(logical((*v)[0]), logical((*v)[2]), logical((*v)[1]), logical((*v)[3]));
}
