// Exceptions never cross the event loop: handlers run under this guard.
#pragma once

#include <exception>
#include <functional>

// Runs `work`; an exception that leaves it goes to `report`, one of no standard type as
// "Unknown exception". False when an exception was reported.
bool RunReporting(const std::function<void()>& work,
                  const std::function<void(const std::exception&)>& report);

// Runs `handler`; an exception that leaves it is shown in an error message box.
void GuardEvent(const std::function<void()>& handler);

// The error message box for an exception raised while an event was handled.
void ShowException(const std::exception& e);
