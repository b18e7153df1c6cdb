#include "runtime/guarded_application.h"

#include "runtime/console.h"

#include <exception>
#include <string>

bool GuardedApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        SayError(std::string("an event was dropped: ") + e.what());
    } catch (...) {
        SayError("an event was dropped: unknown exception");
    }
    return false;
}
