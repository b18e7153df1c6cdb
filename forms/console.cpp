#include "console.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// A handler rather than SIG_IGN: an ignored SIGPIPE would be inherited by the commands
// that scripts start, and they expect the default.
void IgnoreBrokenPipe(int) {}

} // namespace

void SetUpConsole()
{
    if (isatty(STDOUT_FILENO) == 0)
        std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    struct sigaction action = {};
    action.sa_handler = IgnoreBrokenPipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &action, nullptr);
}

void FlushConsole()
{
    std::fflush(stdout);
    std::fflush(stderr);
}
