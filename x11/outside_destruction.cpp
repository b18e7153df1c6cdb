/*
 * Compares the destroy notices among the toolkit's native events with the window id taken at
 * construction, and runs the callback on the first match. The filter stays installed after that,
 * to swallow X errors naming the id, until the window deletes it as its child.
 */
#include "x11/outside_destruction.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <utility>

namespace {

// Watches the events the toolkit dispatches for the destruction of one window.
class DestructionWatch : public QObject, public QAbstractNativeEventFilter
{
public:
    DestructionWatch(QWidget& window, std::function<void()> destroyed)
        : QObject(&window), id_(xcb_window_t(window.winId())), destroyed_(std::move(destroyed))
    {
        qGuiApp->installNativeEventFilter(this);
    }
    ~DestructionWatch() override { qGuiApp->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if (event->response_type == 0) // an error
            return gone_ && static_cast<const xcb_generic_error_t*>(message)->resource_id == id_;
        // The mask clears the top bit, which X sets on events sent with SendEvent: 0x91 counts as
        // 0x11, a destroy notice.
        if ((event->response_type & 0x7F) != XCB_DESTROY_NOTIFY || gone_)
            return false;
        if (static_cast<const xcb_destroy_notify_event_t*>(message)->window != id_)
            return false;
        // Set before the callback, so that errors dispatched while it runs are already dropped and
        // a second notice cannot call it again.
        gone_ = true;
        destroyed_();
        return true;
    }

private:
    xcb_window_t id_;
    std::function<void()> destroyed_;
    bool gone_ = false;
};

} // namespace

void WatchForOutsideDestruction(QWidget& window, std::function<void()> destroyed)
{
    if (qGuiApp == nullptr ||
        qGuiApp->nativeInterface<QNativeInterface::QX11Application>() == nullptr)
        return;
    new DestructionWatch(window, std::move(destroyed));
}
