#include "x11/frame_extents.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

// A manager that supports the request answers within a few milliseconds. One that is
// busy, or lists the request and never answers it, delays the window by at most this
// much; the window is then placed by its frame once the manager has framed it.
constexpr auto answerWait = std::chrono::milliseconds(40);
constexpr auto pollInterval = std::chrono::milliseconds(2);

struct FreeReply
{
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply>;

// The atoms used here.
struct Atoms
{
    xcb_atom_t check, supported, request, extents;
};
using AtomCookies = std::array<xcb_intern_atom_cookie_t, 4>;

AtomCookies AskAtoms(xcb_connection_t* c)
{
    const std::array<const char*, 4> names{"_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED",
                                           "_NET_REQUEST_FRAME_EXTENTS", "_NET_FRAME_EXTENTS"};
    AtomCookies cookies{};
    for (std::size_t i = 0; i < names.size(); ++i)
        cookies[i] = xcb_intern_atom(c, 0, std::uint16_t(std::strlen(names[i])), names[i]);
    return cookies;
}

Atoms TakeAtoms(xcb_connection_t* c, const AtomCookies& cookies)
{
    std::array<xcb_atom_t, 4> atoms{};
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookies[i], nullptr));
        atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    return {atoms[0], atoms[1], atoms[2], atoms[3]};
}

// The toolkit's connection to the X server; none off X11 or once the application has gone.
xcb_connection_t* X11Connection()
{
    if (qGuiApp == nullptr)
        return nullptr;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

// The X screen's root window where the server has one screen (as almost all do), known
// without asking; else none.
xcb_window_t OnlyScreenRoot(xcb_connection_t* c)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    return xcb_setup_roots_length(setup) == 1 ? xcb_setup_roots_iterator(setup).data->root
                                              : xcb_window_t(XCB_WINDOW_NONE);
}

// The root window the window will be on: the only screen's; else the window's own, asked of
// the server once the window is created.
xcb_window_t RootOf(xcb_connection_t* c, QWidget& window)
{
    if (const xcb_window_t root = OnlyScreenRoot(c); root != XCB_WINDOW_NONE)
        return root;
    const Reply<xcb_get_geometry_reply_t> reply(xcb_get_geometry_reply(
        c, xcb_get_geometry(c, static_cast<xcb_window_t>(window.winId())), nullptr));
    return reply ? reply->root : xcb_window_t(XCB_WINDOW_NONE);
}

xcb_get_property_cookie_t AskProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                      xcb_atom_t type, std::uint32_t count)
{
    return xcb_get_property(c, 0, window, property, type, 0, count);
}

// The 32-bit values of a property asked for; empty when it is not set or the window is gone.
std::vector<std::uint32_t> PropertyValues(xcb_connection_t* c, xcb_get_property_cookie_t cookie)
{
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
    if (!reply || reply->format != 32)
        return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

// Whether the window has `property`, from the list of its properties asked for.
bool Has(xcb_connection_t* c, xcb_list_properties_cookie_t listed, xcb_atom_t property)
{
    const Reply<xcb_list_properties_reply_t> reply(xcb_list_properties_reply(c, listed, nullptr));
    if (!reply)
        return false;
    const xcb_atom_t* atoms = xcb_list_properties_atoms(reply.get());
    const xcb_atom_t* end = atoms + xcb_list_properties_atoms_length(reply.get());
    return std::find(atoms, end, property) != end;
}

// Whether a window manager is running and supports `feature`. A manager names its check
// window on the root, and the window names itself; a manager that has ended leaves the
// root's properties behind, but its window went with it.
bool LiveManagerSupports(xcb_connection_t* c, xcb_window_t root, const Atoms& a, xcb_atom_t feature)
{
    const std::vector<std::uint32_t> check =
        PropertyValues(c, AskProperty(c, root, a.check, XCB_ATOM_WINDOW, 1));
    if (check.size() != 1)
        return false;
    const auto itself = AskProperty(c, check[0], a.check, XCB_ATOM_WINDOW, 1);
    const auto supportedCookie = AskProperty(c, root, a.supported, XCB_ATOM_ATOM, 4096);
    const bool live = PropertyValues(c, itself) == check;
    const std::vector<std::uint32_t> supported = PropertyValues(c, supportedCookie);
    return live && std::find(supported.begin(), supported.end(), feature) != supported.end();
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

std::vector<std::uint32_t> Extents(xcb_connection_t* c, xcb_window_t window, const Atoms& a)
{
    return PropertyValues(c, AskProperty(c, window, a.extents, XCB_ATOM_CARDINAL, 4));
}

// The manager's answer is the property _NET_FRAME_EXTENTS (left, right, top, bottom) on
// the window. The toolkit's own thread reads every event off the connection, so the
// property is polled instead of waited for.
std::vector<std::uint32_t> AwaitExtents(xcb_connection_t* c, xcb_window_t window, const Atoms& a)
{
    const auto deadline = std::chrono::steady_clock::now() + answerWait;
    for (;;) {
        if (std::vector<std::uint32_t> v = Extents(c, window, a); v.size() == 4)
            return v;
        if (std::chrono::steady_clock::now() >= deadline)
            return {};
        std::this_thread::sleep_for(pollInterval);
    }
}

QMargins Logical(const QWidget& window, const std::vector<std::uint32_t>& v)
{
    const qreal ratio = window.devicePixelRatioF(); // the manager counts device pixels
    auto logical = [ratio](std::uint32_t px) { return int(std::lround(px / ratio)); };
    return QMargins(logical(v[0]), logical(v[2]), logical(v[1]), logical(v[3]));
}

// Watches the window's _NET_FRAME_EXTENTS among the events the toolkit dispatches and
// calls `framed` the first time the manager sets it. The window owns the watch.
class FrameWatch : public QObject, public QAbstractNativeEventFilter
{
public:
    FrameWatch(QWidget& window, xcb_connection_t* c, const Atoms& a,
               std::function<void(QMargins)> framed)
        : QObject(&window), window_(window), id_(xcb_window_t(window.winId())), c_(c), atoms_(a),
          framed_(std::move(framed))
    {
        qGuiApp->installNativeEventFilter(this);
    }
    ~FrameWatch() override { qGuiApp->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (done_ || type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
        if (property->window != id_ || property->atom != atoms_.extents)
            return false;
        done_ = true;
        if (const std::vector<std::uint32_t> v = Extents(c_, id_, atoms_); v.size() == 4)
            framed_(Logical(window_, v));
        deleteLater();
        return false;
    }

private:
    QWidget& window_;
    xcb_window_t id_;
    xcb_connection_t* c_;
    Atoms atoms_;
    std::function<void(QMargins)> framed_;
    bool done_ = false;
};

} // namespace

// With no window manager, the root has no check window: the list of the root's properties,
// asked for with the atoms, tells so in the same round trip.
struct FrameQuery::Asked
{
    Asked(xcb_connection_t* connection, xcb_window_t rootWindow)
        : c(connection), root(rootWindow), listed(xcb_list_properties(c, root)), atoms(AskAtoms(c))
    {
        xcb_flush(c);
    }
    ~Asked()
    {
        if (taken || X11Connection() != c) // with no connection left, nothing to discard
            return;
        xcb_discard_reply(c, listed.sequence);
        for (const xcb_intern_atom_cookie_t& cookie : atoms)
            xcb_discard_reply(c, cookie.sequence);
    }
    Asked(const Asked&) = delete;
    Asked& operator=(const Asked&) = delete;

    xcb_connection_t* c;
    xcb_window_t root;
    xcb_list_properties_cookie_t listed;
    AtomCookies atoms;
    bool taken = false;
};

FrameQuery::FrameQuery() = default;
FrameQuery::FrameQuery(FrameQuery&&) noexcept = default;
FrameQuery& FrameQuery::operator=(FrameQuery&&) noexcept = default;
FrameQuery::~FrameQuery() = default;

FrameQuery FrameQuery::Ask()
{
    FrameQuery query;
    if (xcb_connection_t* c = X11Connection(); c != nullptr)
        if (const xcb_window_t root = OnlyScreenRoot(c); root != XCB_WINDOW_NONE)
            query.asked_ = std::make_unique<Asked>(c, root);
    return query;
}

std::optional<QMargins> RequestFrameExtents(QWidget& window, FrameQuery query,
                                            std::function<void(QMargins)> framed)
{
    std::unique_ptr<FrameQuery::Asked> asked = std::move(query.asked_);
    if (asked == nullptr) {
        xcb_connection_t* c = X11Connection();
        if (c == nullptr)
            return std::nullopt;
        const xcb_window_t root = RootOf(c, window);
        if (root == XCB_WINDOW_NONE)
            return std::nullopt;
        asked = std::make_unique<FrameQuery::Asked>(c, root);
    }
    xcb_connection_t* c = asked->c;
    const xcb_window_t root = asked->root;
    const Atoms a = TakeAtoms(c, asked->atoms);
    const bool managed = Has(c, asked->listed, a.check);
    asked->taken = true;
    if (!managed || !LiveManagerSupports(c, root, a, a.request))
        return std::nullopt;
    const auto id = static_cast<xcb_window_t>(window.winId());
    SendRequest(c, root, id, a.request);
    if (const std::vector<std::uint32_t> v = AwaitExtents(c, id, a); v.size() == 4)
        return Logical(window, v);
    new FrameWatch(window, c, a, std::move(framed));
    return std::nullopt;
}
