// Exceptions of the form layer and their names for reports. Free of Qt: the reader of form
// resources uses them alone (forms/exception_report.h shows them).
#pragma once

#include <exception>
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
