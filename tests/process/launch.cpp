/*
 * Runs a program in a child process and gathers what it writes and how it ends. Start builds the
 * argument and environment arrays, opens the streams and forks. The child turns itself into the
 * program in BecomeProgram, while the parent drains the pipes in Collect and then takes the exit
 * status in Reap. An Outcome passes through both and is filled in on the way. The order matters:
 * memory is allocated before the fork, and the pipes are emptied before the wait.
 */
#include "tests/process/launch.h"

#include "tests/read_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

extern char** environ;

const char* const luapadDriver = LUAPAD_DRIVER;
const char* const luapadProgram = LUAPAD_PROGRAM;

namespace {

// The test's own environment with the launch's changes laid over it. They are applied last, so
// they win even over the stack size set here for the emulator.
std::vector<std::string> Environment(const Launch& launch)
{
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::size_t eq = entry.find('=');
        if (eq != std::string::npos)
            vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    // qemu-user, which runs a program built for another CPU, ignores the program's own
    // RLIMIT_STACK and maps the main thread's stack as large as this says instead.
    if (launch.stack)
        vars["QEMU_STACK_SIZE"] = std::to_string(*launch.stack);
    for (const auto& [name, value] : launch.env) {
        if (value)
            vars[name] = *value;
        else
            vars.erase(name);
    }
    std::vector<std::string> list;
    for (const auto& [name, value] : vars)
        list.push_back(name + "=" + value);
    return list;
}

// The pointers lead into `strings`, which must outlive them and stay unchanged. The closing null
// is what execve takes as the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The ends of the child's standard output and error; -1 where there is none.
struct Streams
{
    int outRead = -1;  // the test's end of the output pipe
    int outWrite = -1; // the child's: the output pipe's or a file
    int errRead = -1;
    int errWrite = -1;
};

// Every descriptor is close-on-exec, so the program inherits none of them beyond the copies that
// dup2 makes as its output and error.
Streams OpenStreams(const Launch& launch)
{
    Streams s;
    int errPipe[2];
    if (pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    s.errRead = errPipe[0];
    s.errWrite = errPipe[1];
    if (launch.out == Stdout::Pipe || launch.out == Stdout::ReaderGone) {
        int outPipe[2];
        if (pipe2(outPipe, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        s.outRead = outPipe[0];
        s.outWrite = outPipe[1];
        if (launch.out == Stdout::ReaderGone) {
            close(s.outRead); // no one will ever read
            s.outRead = -1;
        }
    } else if (launch.out == Stdout::DiskFull) {
        s.outWrite = open("/dev/full", O_WRONLY | O_CLOEXEC);
    } else if (launch.out == Stdout::File) {
        s.outWrite = open(launch.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    }
    return s;
}

// In the child: its streams, signal actions and limits set, it becomes the program. Takes
// its arguments ready made, since a child of a process with threads must not allocate.
[[noreturn]] void BecomeProgram(const Launch& launch, const Streams& s, char* const* argv,
                                char* const* envp)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // An ignored signal stays ignored across execve, as does the signal mask cleared below, so
    // both are reset here.
    for (int sig : {SIGINT, SIGHUP, SIGPIPE, SIGQUIT, SIGTERM})
        signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (launch.out == Stdout::Closed)
        close(STDOUT_FILENO);
    else
        dup2(s.outWrite, STDOUT_FILENO);
    dup2(s.errWrite, STDERR_FILENO);
    // Only the soft limit changes, the hard one being written back as read. A limit the launch
    // leaves unset stays as inherited.
    for (const auto& [resource, soft] :
         {std::pair(RLIMIT_AS, launch.addressSpace), std::pair(RLIMIT_DATA, launch.data),
          std::pair(RLIMIT_STACK, launch.stack), std::pair(RLIMIT_NOFILE, launch.files)}) {
        rlimit limit = {};
        getrlimit(resource, &limit);
        if (soft) {
            limit.rlim_cur = *soft;
            setrlimit(resource, &limit);
        }
    }
    // Returns only on failure. _exit then skips the exit handlers and buffered output copied from
    // the test process.
    execve(argv[0], argv, envp);
    _exit(127);
}

// Reads the child's output and error until both close, sending the signal on its cue;
// kills the child once its patience is over.
void Collect(const Launch& launch, pid_t pid, const Streams& s, Outcome& outcome)
{
    bool signalled = false;
    const auto deadline = std::chrono::steady_clock::now() + launch.patience;
    // Without a read end for the output (closed, a file, a full disk, a reader gone), standard
    // error alone tells when to stop.
    std::vector<std::pair<int, std::string*>> open = {{s.errRead, &outcome.err}};
    if (s.outRead >= 0)
        open.push_back({s.outRead, &outcome.out});
    while (!open.empty()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << launch.program << " still running after " << launch.patience.count()
                          << " s";
            kill(pid, SIGKILL);
            break;
        }
        std::vector<pollfd> fds;
        for (const auto& [fd, text] : open)
            fds.push_back({fd, POLLIN, 0});
        // Wakes at least every 100 ms, so that a silent child still meets the deadline and a cue
        // written to a file is noticed.
        poll(fds.data(), fds.size(), 100);
        // Backwards, since erasing an entry of `open` shifts those after it: the indices still to
        // come keep matching `fds`.
        for (std::size_t i = fds.size(); i-- > 0;) {
            if (fds[i].revents == 0)
                continue;
            char chunk[65536];
            const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
            if (n > 0) {
                open[i].second->append(chunk, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        // The cue is sought in all the output so far, so one split between two reads, "cu" and
        // "e\n", is still found.
        const std::string& sofar =
            launch.out == Stdout::File ? (outcome.out = ReadFile(launch.outFile)) : outcome.out;
        if (launch.signal != 0 && !signalled &&
            sofar.find(launch.signalAfter) != std::string::npos) {
            kill(launch.signalled != 0 ? launch.signalled : pid, launch.signal);
            signalled = true;
        }
    }
    for (const auto& [fd, text] : open)
        close(fd);
    // Once more, for what was written after the loop last read the file.
    if (launch.out == Stdout::File)
        outcome.out = ReadFile(launch.outFile);
}

// Waits for the child and tells how it ended.
void Reap(pid_t pid, Outcome& outcome)
{
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        outcome.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
        outcome.dumpedCore = WCOREDUMP(status);
    }
}

} // namespace

Outcome Start(const Launch& launch)
{
    std::vector<std::string> argStrings = {launch.program};
    argStrings.insert(argStrings.end(), launch.args.begin(), launch.args.end());
    std::vector<std::string> envStrings = Environment(launch);
    const std::vector<char*> argv = Pointers(argStrings);
    const std::vector<char*> envp = Pointers(envStrings);

    const Streams streams = OpenStreams(launch);
    const pid_t pid = fork();
    if (pid == 0)
        BecomeProgram(launch, streams, argv.data(), envp.data());
    // The parent gives up its write ends: while it held one, the pipe would never reach its end
    // and Collect would run until the deadline.
    if (streams.outWrite >= 0)
        close(streams.outWrite);
    close(streams.errWrite);

    Outcome outcome;
    Collect(launch, pid, streams, outcome);
    Reap(pid, outcome);
    return outcome;
}

void TraceStacksThroughSystemLibraries(Launch& launch)
{
#ifdef LUAPAD_SANITIZE
    // The test's own options are kept and the new one is put last, where it overrides an earlier
    // setting of the same flag.
    const char* options = std::getenv("ASAN_OPTIONS");
    launch.env["ASAN_OPTIONS"] =
        std::string(options != nullptr ? options : "") + ":fast_unwind_on_malloc=0";
#else
    (void)launch;
#endif
}
