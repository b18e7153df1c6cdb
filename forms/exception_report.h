// How any exception is shown: in an error message box while an event is handled, or by
// the caller's own report at start-up.
#pragma once

#include <exception>
#include <functional>

// Runs `work`; an exception that leaves it goes to `report`, one of no standard type as
// "Unknown exception". False when an exception was reported.
bool RunReporting(const std::function<void()>& work,
                  const std::function<void(const std::exception&)>& report);

// Runs an event handler. An exception that leaves it is shown in an error message box and
// events go on. Afterwards every C output stream is flushed, so what the handler wrote (to
// standard output or to files) has left the program before the next event.
void GuardEvent(const std::function<void()>& handler);

// The error message box for an exception raised while an event was handled.
void ShowException(const std::exception& e);
