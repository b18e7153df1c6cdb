/*
 * Hands the toolkit's event delivery to RunReporting as one callable and the error line as
 * another.
 */
#include "runtime/guarded_application.h"

#include "forms/exception_report.h"
#include "runtime/console.h"

#include <exception>
#include <string>

bool GuardedApplication::notify(QObject* receiver, QEvent* event)
{
    // Stays false when delivery throws before the assignment.
    bool handled = false;
    const auto deliver = [&] { handled = QApplication::notify(receiver, event); };
    const auto drop = [](const std::exception& e) {
        SayError(std::string("an event was dropped: ") + e.what());
    };
    RunReporting(deliver, drop, "unknown exception");
    return handled;
}
