// Exceptions of the form layer, and how any exception is shown: in an error message box
// while an event is handled, or by the caller's own report at start-up.
#pragma once

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

class Exception : public std::runtime_error
{
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    virtual const char* ClassName() const { return "Exception"; }
};

// A resource the program asked for is not embedded in it.
class EResNotFound : public Exception
{
public:
    using Exception::Exception;
    const char* ClassName() const override { return "EResNotFound"; }
};

// A form resource that cannot be read: bad syntax, or a name that binds to nothing.
class EReadError : public Exception
{
public:
    using Exception::Exception;
    const char* ClassName() const override { return "EReadError"; }
};

// The class name of any exception, for reports: ours by name, others by their C++ type.
std::string ExceptionClassName(const std::exception& e);

// Every load error reads "RESOURCE line N: what is wrong".
[[noreturn]] void ThrowReadError(const std::string& resourceName, int line,
                                 const std::string& what);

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
