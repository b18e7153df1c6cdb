/*
 * Hands events to the toolkit and stops any exception a handler lets out, reporting it on standard
 * error so the event loop goes on.
 */
#include "forms/guarded_application.h"

#include <cstdio>
#include <exception>

bool GuardedApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: an event was dropped: %s\n",
                     qPrintable(QApplication::applicationName()), e.what());
    } catch (...) {
        std::fprintf(stderr, "%s: an event was dropped: unknown exception\n",
                     qPrintable(QApplication::applicationName()));
    }
    // Reached only after a catch; tells the sender the event was not handled.
    return false;
}
