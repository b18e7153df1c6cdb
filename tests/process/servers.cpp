/*
 * Forks and execs Xvfb or weston for a test, and ends it in the destructor. Each constructor
 * blocks until the server takes clients or its patience runs out: Xvfb reports its display number
 * through a pipe, while weston's socket is tried until it accepts. A failed start shows only as an
 * empty Display() or a false Ready().
 */
#include "tests/process/servers.h"

#include "tests/patience.h"
#include "tests/read_file.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// In a server's child process before its exec: ends with the test, says nothing.
void QuietServerChild()
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
}

bool Accepts(const std::string& path)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // At most size - 1 bytes are copied into the zeroed address, so the path stays
    // null-terminated; a longer one is cut.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected =
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

} // namespace

XServer::XServer()
{
    int numberPipe[2];
    if (pipe(numberPipe) != 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        QuietServerChild();
        // Descriptor 3 is the one named to -displayfd below, and stays open across the exec.
        dup2(numberPipe[1], 3);
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "640x480x24",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's write end closed, a server that dies early gives end of file instead of a
    // full wait.
    close(numberPipe[1]);
    // Xvfb writes the number once it listens.
    pollfd fd = {numberPipe[0], POLLIN, 0};
    std::string number;
    // The patience applies to each byte, not the whole number; "99\n" becomes display ":99".
    for (char c; poll(&fd, 1, testPatienceMs) > 0 && read(numberPipe[0], &c, 1) == 1 && c != '\n';)
        number += c;
    close(numberPipe[0]);
    if (!number.empty())
        display_ = ":" + number;
}

XServer::~XServer()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // SIGTERM stays pending in a stopped process, and waitpid would then block.
        kill(pid_, SIGCONT); // a test may have stopped it
        waitpid(pid_, nullptr, 0);
    }
}

WaylandServer::WaylandServer(const std::filesystem::path& runtimeDir)
    : log_(runtimeDir / "weston.log")
{
    pid_ = fork();
    if (pid_ == 0) {
        QuietServerChild();
        setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
        const std::string log = "--log=" + log_.string();
        execlp("weston", "weston", "--backend=headless-backend.so", "--socket=wayland-0",
               "--idle-time=0", "--debug", "--logger-scopes=proto", log.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    const std::string socket = (runtimeDir / "wayland-0").string();
    const Clock::time_point deadline = Clock::now() + testPatience;
    while (!ready_ && pid_ > 0 && Clock::now() < deadline) {
        ready_ = Accepts(socket);
        // This also reaps the child, so pid_ must become -1 to keep Stop() from signalling a stale
        // process id.
        if (!ready_ && waitpid(pid_, nullptr, WNOHANG) == pid_)
            pid_ = -1; // it could not start
        else if (!ready_)
            std::this_thread::sleep_for(50ms);
    }
}

WaylandServer::~WaylandServer()
{
    Stop();
}

std::string WaylandServer::StopAndReadLog()
{
    Stop();
    return ReadFile(log_);
}

void WaylandServer::Stop()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        // Makes the destructor's Stop() do nothing after StopAndReadLog().
        pid_ = -1;
    }
}
