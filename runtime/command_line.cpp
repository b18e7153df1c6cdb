#include "runtime/command_line.h"

#include "runtime/console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

const char* const usage = R"(Usage: luapad [--help | --version | TOOLKIT OPTION...]
A Lua scratchpad: one window with a text box and a Run button. Each press runs
the box's text in a Lua 5.1 state that lasts as long as the window; what scripts
print goes to standard output, the terminal luapad was started from.

  --help      print this help and exit
  --version   print the version and exit

Other options go to the toolkit (Qt), such as -platform wayland or -display :1.
See luapad(1) for the limits and the environment.
)";

// A reader that has gone before the end (luapad --help | head -n1, | grep -q) took what
// it wanted: the rest is not written, quietly, and the answer stays a success. The broken
// pipe comes as EPIPE, since SetUpConsole catches SIGPIPE.
int Print(const char* text)
{
    if (std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0)
        return 0;
    if (errno == EPIPE)
        return 0;
    SayError(std::string("cannot write: ") + std::strerror(errno));
    return 1;
}

} // namespace

std::optional<int> AnswerInformationOption(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help")
            return Print(usage);
        if (arg == "--version")
            return Print("luapad " LUAPAD_VERSION "\n");
    }
    return std::nullopt;
}
