#include "runtime/exit_deadline.h"

#include <csignal>
#include <unistd.h>

namespace {

// Read by the signal handler, which can be given nothing else.
volatile std::sig_atomic_t exitCodeAtDeadline = 0;

extern "C" void EndAtDeadline(int)
{
    _exit(exitCodeAtDeadline);
}

} // namespace

void ExitDeadline::Arm(unsigned seconds, int exitCode)
{
    exitCodeAtDeadline = exitCode;
    struct sigaction action = {};
    action.sa_handler = EndAtDeadline;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    // The alarm goes to the process; any thread that does not block it takes it.
    sigset_t alarmOnly;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    pthread_sigmask(SIG_UNBLOCK, &alarmOnly, nullptr);
    alarm(seconds);
    armed_ = true;
}

ExitDeadline::~ExitDeadline()
{
    if (armed_)
        alarm(0);
}
