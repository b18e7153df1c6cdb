// Any bytes read as a form resource give a form or an EReadError that names the resource
// and a line; any other exception, a crash, a hang or a leak is a fault.
#include "forms/exceptions.h"
#include "forms/form_stream.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const FormStream stream = ReadFormStream(text, "FUZZ");
        if (stream.form.className.empty() || stream.form.name.empty())
            __builtin_trap();
    } catch (const EReadError& e) {
        if (std::string(e.what()).rfind("FUZZ line ", 0) != 0)
            __builtin_trap();
    }
    return 0;
}
