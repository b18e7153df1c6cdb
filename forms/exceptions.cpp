/*
 * Names exceptions for reports and gives read errors their one wording.
 */
#include "forms/exceptions.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

std::string ExceptionClassName(const std::exception& e)
{
    if (auto* ours = dynamic_cast<const Exception*>(&e))
        return ours->ClassName();
    int status = 0;
    // __cxa_demangle allocates its result with malloc, so free must release it. When it fails, the
    // mangled name is returned instead.
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && name ? name.get() : typeid(e).name();
}

void ThrowReadError(const std::string& resourceName, int line, const std::string& what)
{
    throw EReadError(resourceName + " line " + std::to_string(line) + ": " + what);
}
