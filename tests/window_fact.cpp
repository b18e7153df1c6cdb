// Prints what the tests expect of the main window (default_script.h, main_window.h), for
// the end-to-end tests to check the real window against, instead of writing it out again:
//
//   window_fact caption | button_caption | memo_name | memo_description | default_output
//                                 the text, as it is (the output ends with its newline)
//   window_fact client_size       width and height: "379 316"
//   window_fact memo | button     the control's left, top, width and height
#include "tests/default_script.h"
#include "tests/main_window.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string Numbers(const QRect& r)
{
    return std::to_string(r.left()) + " " + std::to_string(r.top()) + " " +
           std::to_string(r.width()) + " " + std::to_string(r.height()) + "\n";
}

// The fact called `name`; false when there is none.
bool Fact(const char* name, std::string& fact)
{
    struct Row
    {
        const char* name;
        std::string fact;
    };
    const Row rows[] = {
        {"caption", mainWindowCaption},
        {"button_caption", runButtonCaption},
        {"memo_name", memoAccessibleName},
        {"memo_description", memoAccessibleDescription},
        {"default_output", DefaultScriptOutput()},
        {"client_size",
         std::to_string(clientSize.width()) + " " + std::to_string(clientSize.height()) + "\n"},
        {"memo", Numbers(memoGeometry)},
        {"button", Numbers(buttonGeometry)},
    };
    for (const Row& row : rows) {
        if (std::strcmp(row.name, name) == 0) {
            fact = row.fact;
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    std::string fact;
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_fact NAME\n");
        return 2;
    }
    if (!Fact(argv[1], fact)) {
        std::fprintf(stderr, "window_fact: no fact %s\n", argv[1]);
        return 1;
    }
    return std::fwrite(fact.data(), 1, fact.size(), stdout) == fact.size() ? 0 : 1;
}
