#include "runtime/console.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A handler rather than SIG_IGN: an ignored SIGPIPE would be inherited by the commands
// that scripts start, and they expect the default.
void IgnoreBrokenPipe(int) {}

// A standard stream closed at start (luapad >&-) leaves its number free, and the next file
// opened takes it: the X connection would become "standard output" and what scripts print
// would go into it. Each closed one gets /dev/null, opened the wrong way round so that
// reads and writes on it still fail (EBADF) as they would on the closed stream.
void FillClosedStandardStreams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int null = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

} // namespace

void SetUpConsole()
{
    FillClosedStandardStreams();
    if (isatty(STDOUT_FILENO) == 0)
        std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    struct sigaction action = {};
    action.sa_handler = IgnoreBrokenPipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &action, nullptr);
}

void SayError(const std::string& text)
{
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", program_invocation_name, text.c_str());
    std::fflush(stderr);
}
