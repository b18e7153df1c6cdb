/*
 * Screens toolkit messages by their opening words and diverts those that report a broken
 * connection. The watch installs and removes the handler; file-level pointers serve both, so two
 * watches must not overlap in time.
 */
#include "runtime/display_loss.h"

#include <QCoreApplication>
#include <QThread>

#include <array>
#include <string_view>
#include <unistd.h>

namespace {

// Set while a DisplayLossWatch lives; the toolkit's message handler can be given nothing else.
DisplayLostEnd endOnLoss = nullptr;
QtMessageHandler passedOn = nullptr;

bool OnMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

[[noreturn]] void HoldThisThread()
{
    // pause returns after a handled signal, hence the loop.
    for (;;)
        pause();
}

void WatchMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const std::string text = message.toLocal8Bit().toStdString();
    if (!SaysTheDisplayIsLost(text)) {
        passedOn(type, context, message);
        return;
    }
    // Copied because the queued call may run after the watch has cleared endOnLoss.
    const DisplayLostEnd end = endOnLoss;
    if (OnMainThread())
        end(text);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [end, text] { end(text); }, Qt::QueuedConnection);
    HoldThisThread();
}

} // namespace

bool SaysTheDisplayIsLost(const std::string& message)
{
    // The toolkit's own words (Qt 6's Wayland and xcb platforms).
    static constexpr std::array<std::string_view, 3> said = {
        "The Wayland connection broke", "The Wayland connection experienced a fatal error",
        "The X11 connection broke"};
    // Only the start is compared, so "The X11 connection broke (error 1)" matches too.
    for (std::string_view start : said)
        if (message.starts_with(start))
            return true;
    return false;
}

DisplayLossWatch::DisplayLossWatch(DisplayLostEnd end)
{
    endOnLoss = end;
    passedOn = qInstallMessageHandler(WatchMessages);
}

DisplayLossWatch::~DisplayLossWatch()
{
    // Comes before the clearing, so messages sent afterwards do not meet a null end.
    qInstallMessageHandler(passedOn);
    endOnLoss = nullptr;
}
