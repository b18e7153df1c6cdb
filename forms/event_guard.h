// Exceptions never cross the event loop: handlers run under this guard.
#pragma once

#include <exception>
#include <functional>

// Runs `handler`; an exception that leaves it is shown in an error message box.
void GuardEvent(const std::function<void()>& handler);

// The error message box for an exception raised while an event was handled.
void ShowException(const std::exception& e);
