// Prints a row of the script cases (script_cases.h), or a script of memory_probe.h, for the
// end-to-end tests to paste or type into the window and to check what it printed:
//
//   script_case NAME        the row's text
//   script_case -p NAME     what a run of it prints
#include "tests/memory_probe.h"
#include "tests/script_cases.h"

#include <cstdio>
#include <cstring>

namespace {

// The row called `name`, among the script cases and the memory rows' scripts; null when
// there is none.
const ScriptCase* Row(const char* name)
{
    static const ScriptCase memoryScripts[] = {
        {"FillHeapWithGlobal", fillHeapWithGlobal, false, "", true, true},
        {"FreeHeapGlobal", freeHeapGlobal, true, freeHeapGlobalPrints, true, true},
    };
    for (const ScriptCase& c : memoryScripts)
        if (std::strcmp(c.name, name) == 0)
            return &c;
    for (const ScriptCase& c : ScriptCases())
        if (std::strcmp(c.name, name) == 0)
            return &c;
    return nullptr;
}

} // namespace

int main(int argc, char* argv[])
{
    const bool printed = argc == 3 && std::strcmp(argv[1], "-p") == 0;
    if (argc != 2 && !printed) {
        std::fprintf(stderr, "usage: script_case [-p] NAME\n");
        return 2;
    }
    const ScriptCase* row = Row(argv[argc - 1]);
    if (row == nullptr) {
        std::fprintf(stderr, "script_case: no case %s\n", argv[argc - 1]);
        return 1;
    }
    const std::string& text = printed ? row->printed : row->text;
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
