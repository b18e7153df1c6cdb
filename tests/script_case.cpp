// Prints a row of the script cases (script_cases.h), for the end-to-end tests to paste into
// the window and to check what it printed:
//
//   script_case NAME        the row's text
//   script_case -p NAME     what a run of it prints
#include "tests/script_cases.h"

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    const bool printed = argc == 3 && std::strcmp(argv[1], "-p") == 0;
    if (argc != 2 && !printed) {
        std::fprintf(stderr, "usage: script_case [-p] NAME\n");
        return 2;
    }
    for (const ScriptCase& c : ScriptCases()) {
        if (std::strcmp(c.name, argv[argc - 1]) == 0) {
            const std::string& text = printed ? c.printed : c.text;
            return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
        }
    }
    std::fprintf(stderr, "script_case: no case %s\n", argv[argc - 1]);
    return 1;
}
