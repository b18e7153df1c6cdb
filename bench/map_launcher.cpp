// Starts a program on the X display and reports how long it took until its first
// top-level window was mapped, then, after a pause, the program's resident memory.
//
//   map_launcher [--settle MS] [--timeout MS] [--keep-output] -- PROGRAM [ARG...]
//   prints: map_ms=<milliseconds from fork to MapNotify> rss_kb=<VmRSS after the pause>
//
// The clock starts just before fork and stops when the MapNotify event for a window whose
// _NET_WM_PID is the child's arrives. Run it with no window manager on the display: with
// one, the window is reparented and the event goes to the manager's frame.
#include "tests/proc_status.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

namespace {

double Now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

long WindowPid(Display* display, Window window, Atom pidAtom)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr && format == 32 && count == 1)
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data != nullptr)
        XFree(data);
    return pid;
}

void Stop(pid_t pid)
{
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: map_launcher [--settle MS] [--timeout MS] [--keep-output] -- PROGRAM "
                 "[ARG...]\n");
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    int settleMs = 1000;
    int timeoutMs = 20000;
    bool keepOutput = false;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--settle") == 0 && i + 1 < argc)
            settleMs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc)
            timeoutMs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--keep-output") == 0)
            keepOutput = true;
        else
            return Usage();
    }
    if (i + 1 >= argc)
        return Usage();
    char** command = argv + i + 1;

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "map_launcher: cannot open display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const double start = Now();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("map_launcher: fork");
        return 1;
    }
    if (pid == 0) {
        if (!keepOutput) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execvp(command[0], command);
        _exit(127);
    }

    const int fd = ConnectionNumber(display);
    double mapped = -1;
    while (mapped < 0) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            const double at = Now();
            if (event.type == MapNotify && WindowPid(display, event.xmap.window, pidAtom) == pid) {
                mapped = at;
                break;
            }
        }
        if (mapped >= 0)
            break;
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            std::fprintf(stderr, "map_launcher: %s ended before mapping a window\n", command[0]);
            return 1;
        }
        if (Now() - start > timeoutMs) {
            std::fprintf(stderr, "map_launcher: no window from %s\n", command[0]);
            Stop(pid);
            return 1;
        }
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 5);
    }

    usleep(static_cast<useconds_t>(settleMs) * 1000);
    const long rss = ResidentKb(pid);
    Stop(pid);
    XCloseDisplay(display);
    std::printf("map_ms=%.3f rss_kb=%ld\n", mapped - start, rss);
    return 0;
}
