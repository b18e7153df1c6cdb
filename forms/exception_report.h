// How any exception is shown: in an error message box while an event is handled, or by
// the caller's own report at start-up.
#pragma once

#include <exception>
#include <functional>
#include <stdexcept>

// Runs `work`; an exception that leaves it goes to `report`, one of no standard type as a
// std::runtime_error whose text is `unknown`. False when an exception was reported. A
// template, so that a guard around every event allocates nothing of its own.
template <class Work, class Report>
bool RunReporting(Work&& work, Report&& report, const char* unknown = "Unknown exception")
{
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        report(e);
    } catch (...) {
        report(std::runtime_error(unknown));
    }
    return false;
}

// Runs an event handler. An exception that leaves it is shown in an error message box and
// events go on. Afterwards every C output stream is flushed, so what the handler wrote (to
// standard output or to files) has left the program before the next event.
void GuardEvent(const std::function<void()>& handler);

// The error message box for an exception raised while an event was handled.
void ShowException(const std::exception& e);
