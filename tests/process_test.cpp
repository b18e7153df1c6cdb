// The program as a process in bad environments: closed or failing standard output, no
// display, signals, a memory limit, and scripts that end the process or outlive the window.
// Runs luapad itself, or luapad_driver (the same start-up and window, with the button
// pressed by the driver) where a script has to run.
#include "tests/default_script.h"
#include "tests/memory_probe.h"
#include "tests/read_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

enum class Stdout
{
    Pipe,       // read by the test
    Closed,     // luapad >&-
    DiskFull,   // luapad >/dev/full
    ReaderGone, // luapad | something that has already exited
    File,       // luapad >file, the file read by the test
};

struct Launch
{
    std::string program = LUAPAD_DRIVER;
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env; // nullopt: removed
    Stdout out = Stdout::Pipe;
    std::string outFile;                // for Stdout::File
    std::optional<rlim_t> addressSpace; // soft RLIMIT_AS for the child
    std::optional<rlim_t> data;         // soft RLIMIT_DATA for the child
    std::optional<rlim_t> stack;        // soft RLIMIT_STACK for the child
    std::optional<rlim_t> files;        // soft RLIMIT_NOFILE for the child
    std::chrono::seconds patience{60};  // how long it may run before it is killed
    std::string signalAfter;            // once standard output holds this text,
    int signal = 0;                     // this signal is sent
};

struct Outcome
{
    int exitCode = -1; // -1 when a signal ended the process
    int signal = 0;
    bool dumpedCore = false;
    std::string out;
    std::string err;
};

std::vector<std::string> Environment(const Launch& launch)
{
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::size_t eq = entry.find('=');
        if (eq != std::string::npos)
            vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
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

std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Runs the program as described, with default signal actions (a test runner may have
// inherited ignored ones), collects its output and waits for it, a minute at most unless
// told otherwise.
Outcome Start(const Launch& launch)
{
    std::vector<std::string> argStrings = {launch.program};
    argStrings.insert(argStrings.end(), launch.args.begin(), launch.args.end());
    std::vector<std::string> envStrings = Environment(launch);
    std::vector<char*> argv = Pointers(argStrings);
    std::vector<char*> envp = Pointers(envStrings);

    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    if (pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (launch.out == Stdout::Pipe || launch.out == Stdout::ReaderGone) {
        if (pipe2(outPipe, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        if (launch.out == Stdout::ReaderGone) {
            close(outPipe[0]); // no one will ever read
            outPipe[0] = -1;
        }
    }
    int fileOut = -1;
    if (launch.out == Stdout::DiskFull)
        fileOut = open("/dev/full", O_WRONLY | O_CLOEXEC);
    else if (launch.out == Stdout::File)
        fileOut = open(launch.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        for (int s : {SIGINT, SIGHUP, SIGPIPE, SIGQUIT, SIGTERM})
            signal(s, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (launch.out == Stdout::Closed)
            close(STDOUT_FILENO);
        else
            dup2(fileOut >= 0 ? fileOut : outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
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
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (fileOut >= 0)
        close(fileOut);
    if (outPipe[1] >= 0)
        close(outPipe[1]);
    close(errPipe[1]);

    Outcome outcome;
    bool signalled = false;
    const auto deadline = std::chrono::steady_clock::now() + launch.patience;
    std::vector<std::pair<int, std::string*>> open = {{errPipe[0], &outcome.err}};
    if (outPipe[0] >= 0)
        open.push_back({outPipe[0], &outcome.out});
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
        poll(fds.data(), fds.size(), 100);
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
        const std::string& sofar =
            launch.out == Stdout::File ? (outcome.out = ReadFile(launch.outFile)) : outcome.out;
        if (launch.signal != 0 && !signalled &&
            sofar.find(launch.signalAfter) != std::string::npos) {
            kill(pid, launch.signal);
            signalled = true;
        }
    }
    for (const auto& [fd, text] : open)
        close(fd);
    if (launch.out == Stdout::File)
        outcome.out = ReadFile(launch.outFile);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        outcome.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
        outcome.dumpedCore = WCOREDUMP(status);
    }
    return outcome;
}

// In a server's child process before its exec: ends with the test, says nothing.
void QuietServerChild()
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
}

// A private X server on a free display (Xvfb picks the number), ended with the test. As
// xvfb-run starts it, it resets whenever its last client leaves, which the program's
// start-up has to live with.
class XServer
{
public:
    XServer()
    {
        int numberPipe[2];
        if (pipe(numberPipe) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            QuietServerChild();
            dup2(numberPipe[1], 3);
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0",
                   "640x480x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(numberPipe[1]);
        pollfd fd = {numberPipe[0], POLLIN, 0};
        std::string number;
        for (char c; poll(&fd, 1, 20'000) > 0 && read(numberPipe[0], &c, 1) == 1 && c != '\n';)
            number += c;
        close(numberPipe[0]);
        if (!number.empty())
            display_ = ":" + number;
    }
    ~XServer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Empty when the server did not start.
    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// A headless Wayland compositor (weston) of the test's own, its socket "wayland-0" (the
// name clients try when WAYLAND_DISPLAY is unset) in the given runtime folder. It logs the
// protocol, so that the test can read what the program asked of it. Ended with the test.
class WaylandServer
{
public:
    explicit WaylandServer(const fs::path& runtimeDir) : log_(runtimeDir / "weston.log")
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
        for (int i = 0; i < 400 && !ready_ && pid_ > 0; ++i) {
            ready_ = Accepts(socket);
            if (!ready_ && waitpid(pid_, nullptr, WNOHANG) == pid_)
                pid_ = -1; // it could not start
            else if (!ready_)
                std::this_thread::sleep_for(50ms);
        }
    }
    ~WaylandServer() { Stop(); }
    WaylandServer(const WaylandServer&) = delete;
    WaylandServer& operator=(const WaylandServer&) = delete;

    bool Ready() const { return ready_; }

    // Ends the compositor, so that its log is complete, and returns the log.
    std::string StopAndReadLog()
    {
        Stop();
        return ReadFile(log_);
    }

private:
    static bool Accepts(const std::string& path)
    {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool connected =
            connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        return connected;
    }
    void Stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    fs::path log_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

// What a compositor's protocol log tells of the toplevel window that a client gave this
// application id: its title, and whether a picture (a buffer) was ever committed to it.
struct Toplevel
{
    bool found = false;
    std::string title;
    bool shown = false;
};

// The requests in a compositor's protocol log, with the client that made each: a line
// "[time][proto] client 0x55e1 rq xdg_toplevel@14.set_title("...")" gives
// {"0x55e1", "xdg_toplevel@14.set_title("...")"}.
std::vector<std::pair<std::string, std::string>> Requests(const std::string& log)
{
    std::vector<std::pair<std::string, std::string>> requests;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t client = line.find("] client ");
        const std::size_t rq = line.find(" rq ", client);
        if (client != std::string::npos && rq != std::string::npos)
            requests.emplace_back(line.substr(client + 9, rq - client - 9), line.substr(rq + 4));
    }
    return requests;
}

// The object a request is made on: "xdg_toplevel@14" of "xdg_toplevel@14.set_title(...)".
std::string Object(const std::string& request)
{
    return request.substr(0, request.find('.'));
}

Toplevel FindToplevel(const std::string& log, const std::string& appId)
{
    const auto requests = Requests(log);
    const auto named = std::find_if(requests.begin(), requests.end(), [&](const auto& r) {
        return r.second.ends_with(".set_app_id(\"" + appId + "\")");
    });
    if (named == requests.end())
        return {};
    const std::string& client = named->first;
    const std::string toplevel = Object(named->second);
    Toplevel t;
    t.found = true;
    std::map<std::string, std::string> surfaceOf; // xdg_surface@N -> wl_surface@M
    std::string surface;
    bool attached = false;
    for (const auto& [by, request] : requests) {
        if (by != client)
            continue;
        const std::string title = toplevel + ".set_title(\"";
        if (request.starts_with(title))
            t.title = request.substr(title.size(), request.size() - title.size() - 2);
        const std::size_t newXdg = request.find(".get_xdg_surface(new id ");
        if (newXdg != std::string::npos) {
            const std::string args = request.substr(newXdg + 24);
            surfaceOf[args.substr(0, args.find(','))] =
                args.substr(args.find(", ") + 2, args.find(')') - args.find(", ") - 2);
        }
        if (request.ends_with(".get_toplevel(new id " + toplevel + ")"))
            surface = surfaceOf[Object(request)];
        if (!surface.empty() && request.starts_with(surface + ".attach(wl_buffer@"))
            attached = true;
        if (attached && request == surface + ".commit()")
            t.shown = true;
    }
    return t;
}

class Process : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "luapad-process-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    // The driver with these scripts, each in its own file; "$DIR" in a script names the
    // test's scratch folder. Offscreen, unless a display is given.
    Launch Driver(const std::vector<std::string>& scripts, const std::string& display = {})
    {
        Launch launch;
        for (std::size_t i = 0; i < scripts.size(); ++i) {
            std::string text = scripts[i];
            for (std::size_t at; (at = text.find("$DIR")) != std::string::npos;)
                text.replace(at, 4, dir.string());
            const fs::path file = dir / ("script" + std::to_string(i) + ".lua");
            std::ofstream(file, std::ios::binary) << text;
            launch.args.push_back(file.string());
        }
        launch.env["XDG_RUNTIME_DIR"] = dir.string(); // keeps Qt from warning about it
        if (display.empty()) {
            launch.env["QT_QPA_PLATFORM"] = "offscreen";
        } else {
            launch.env["QT_QPA_PLATFORM"] = std::nullopt;
            launch.env["DISPLAY"] = display;
        }
        return launch;
    }

    fs::path dir;
};

// Writes to the scratch folder whether the script could write to standard output (the
// write goes straight through, so that its failure is seen at once), and what the
// program's descriptor 1 refers to: were its number left free, the next file opened would
// take it (the X connection, a file of the toolkit's or of the script) and receive what
// scripts print.
const char* const stdoutProbe = "local f = assert(io.open('$DIR/probe', 'w'))\n"
                                "io.stdout:setvbuf('no')\n"
                                "local written = io.stdout:write('probe\\n') ~= nil\n"
                                "io.stdout:setvbuf('line')\n"
                                "f:write(tostring(written))\n"
                                "f:close()\n"
                                "local link = io.popen('readlink /proc/$PPID/fd/1')\n"
                                "assert(io.open('$DIR/fd1', 'w')):write(link:read('*a'))\n"
                                "link:close()";

struct StdoutCase
{
    const char* name;
    Stdout out;
    const char* written; // what the probe finds
    const char* fd1;     // how the link of descriptor 1 starts
};

class ProcessStdout : public Process, public testing::WithParamInterface<StdoutCase>
{
};

// Under X, where a closed standard output once let the X connection take its number.
TEST_P(ProcessStdout, ScriptsWritesFailQuietlyAndTheWindowWorksOn)
{
    XServer x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
    Launch launch = Driver({"print('first') io.write(string.rep('x', 100000), '\\n')", stdoutProbe,
                            "local f = io.open('$DIR/last', 'w') f:close()"},
                           x.Display());
    launch.out = GetParam().out;

    const Outcome o = Start(launch);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(ReadFile(dir / "probe"), GetParam().written);
    EXPECT_EQ(ReadFile(dir / "fd1").rfind(GetParam().fd1, 0), 0u) << ReadFile(dir / "fd1");
    EXPECT_TRUE(fs::exists(dir / "last")) << "the run after the failed writes did not happen";
    EXPECT_EQ(o.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ProcessStdout,
    testing::Values(StdoutCase{"Pipe", Stdout::Pipe, "true", "pipe:"},
                    StdoutCase{"Closed", Stdout::Closed, "false", "/dev/null"},
                    StdoutCase{"DiskFull", Stdout::DiskFull, "false", "/dev/full"},
                    StdoutCase{"ReaderGone", Stdout::ReaderGone, "false", "pipe:"}),
    [](const testing::TestParamInfo<StdoutCase>& info) { return info.param.name; });

struct DisplayCase
{
    const char* name;
    std::map<std::string, std::optional<std::string>> env;
    const char* says; // what the line tells of the cause
    std::vector<std::string> args = {};
};

class ProcessDisplay : public Process, public testing::WithParamInterface<DisplayCase>
{
};

TEST_P(ProcessDisplay, EndsWithOneLineAndExitCodeOne)
{
    Launch launch;
    launch.program = LUAPAD_PROGRAM;
    launch.args = GetParam().args;
    launch.env = {{"QT_QPA_PLATFORM", std::nullopt},
                  {"WAYLAND_DISPLAY", std::nullopt},
                  {"XDG_SESSION_TYPE", std::nullopt},
                  {"XDG_RUNTIME_DIR", dir.string()}};
    for (const auto& [name, value] : GetParam().env)
        launch.env[name] = value;
    const Outcome o = Start(launch);
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_FALSE(o.dumpedCore);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.rfind(std::string(LUAPAD_PROGRAM) + ": ", 0), 0u) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_EQ(o.err.back(), '\n');
    EXPECT_NE(o.err.find(GetParam().says), std::string::npos) << o.err;
}

// An unset DISPLAY and one with no server behind it are also tried end to end (e2e/).
INSTANTIATE_TEST_SUITE_P(
    Displays, ProcessDisplay,
    testing::Values(DisplayCase{"DisplayEmpty", {{"DISPLAY", ""}}, "cannot open display"},
                    DisplayCase{"XChosenNoDisplay",
                                {{"DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", "xcb"}},
                                "cannot open display"},
                    DisplayCase{"XChosenInAWaylandSession",
                                {{"DISPLAY", std::nullopt},
                                 {"QT_QPA_PLATFORM", "xcb"},
                                 {"WAYLAND_DISPLAY", "wayland-0"}},
                                "cannot open display"},
                    DisplayCase{"MissingPlatform",
                                {{"DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", "nosuchplatform"}},
                                "nosuchplatform"},
                    DisplayCase{
                        "DeadWaylandSocket",
                        {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", "luapad-no-such-socket"}},
                        "wl_display"},
                    DisplayCase{"DeadWaylandSession",
                                {{"DISPLAY", std::nullopt}, {"XDG_SESSION_TYPE", "wayland"}},
                                "wl_display"},
                    // The framebuffer's platform starts without a screen when there is no
                    // framebuffer to open, and the toolkit only aborts on the first window.
                    DisplayCase{"NoFramebuffer",
                                {{"DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", "linuxfb"}},
                                "framebuffer"},
                    DisplayCase{"NoFramebufferWithX",
                                {{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "linuxfb"}},
                                "framebuffer"},
                    // The toolkit first warns of the runtime folder, unset as under sudo, or not
                    // private: the line is still the platform's.
                    DisplayCase{"NoFramebufferNoRuntimeFolder",
                                {{"DISPLAY", std::nullopt}, {"XDG_RUNTIME_DIR", std::nullopt}},
                                "framebuffer",
                                {"-platform", "linuxfb"}},
                    DisplayCase{"NoFramebufferSharedRuntimeFolder",
                                {{"DISPLAY", std::nullopt}, {"XDG_RUNTIME_DIR", "/tmp"}},
                                "framebuffer",
                                {"-platform", "linuxfb"}}),
    [](const testing::TestParamInfo<DisplayCase>& info) { return info.param.name; });

struct WaylandCase
{
    const char* name;
    std::map<std::string, std::optional<std::string>> env;
};

class ProcessWayland : public Process, public testing::WithParamInterface<WaylandCase>
{
};

// A Wayland desktop without X: the window shows, with its caption and the launcher's
// application id, and a run prints. The compositor, not the program, places the window.
TEST_P(ProcessWayland, WindowShowsAndRunsWithoutX)
{
    WaylandServer wayland(dir);
    ASSERT_TRUE(wayland.Ready()) << "weston did not start";
    Launch launch = Driver({"print('run on ' .. 'wayland')"});
    launch.env["QT_QPA_PLATFORM"] = std::nullopt;
    launch.env["DISPLAY"] = std::nullopt;
    for (const auto& [name, value] : GetParam().env)
        launch.env[name] = value;

    const Outcome o = Start(launch);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.out, "run on wayland\n");
    const Toplevel window = FindToplevel(wayland.StopAndReadLog(), "luapad");
    ASSERT_TRUE(window.found) << "no window with the application id luapad\n" << o.err;
    EXPECT_EQ(window.title, mainWindowCaption);
    EXPECT_TRUE(window.shown) << "the window never had a picture committed";
}

// A session is Wayland's when WAYLAND_DISPLAY is set, or when the session manager says
// so (the socket is then "wayland-0").
INSTANTIATE_TEST_SUITE_P(Sessions, ProcessWayland,
                         testing::Values(WaylandCase{"WaylandDisplaySet",
                                                     {{"WAYLAND_DISPLAY", "wayland-0"},
                                                      {"XDG_SESSION_TYPE", std::nullopt}}},
                                         WaylandCase{"SessionTypeWayland",
                                                     {{"WAYLAND_DISPLAY", std::nullopt},
                                                      {"XDG_SESSION_TYPE", "wayland"}}}),
                         [](const testing::TestParamInfo<WaylandCase>& info) {
                             return info.param.name;
                         });

// A Wayland session whose compositor is gone, with X still there: the toolkit says why
// Wayland failed (its messages while starting are passed on once it has started) and the
// window runs on X.
TEST_F(Process, FallsBackToXWhenTheWaylandSocketIsDead)
{
    XServer x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
    Launch launch = Driver({"print('run on ' .. 'x')"}, x.Display());
    launch.env["WAYLAND_DISPLAY"] = "luapad-no-such-socket";
    const Outcome o = Start(launch);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.out, "run on x\n");
    EXPECT_NE(o.err.find("wl_display"), std::string::npos) << o.err;
}

class ProcessSignal : public Process, public testing::WithParamInterface<int>
{
};

// A signal that ends the program while it is idle: at once, and what finished runs wrote to
// files, through the default output or a file of their own, is there.
TEST_P(ProcessSignal, EndsTheProgramAtOnceWithWhatFinishedRunsWrote)
{
    Launch launch = Driver({"io.output('$DIR/default') io.write('saved\\n')\n"
                            "kept = assert(io.open('$DIR/own', 'w')) kept:write('kept\\n')",
                            "print('ready')"});
    launch.args.insert(launch.args.begin(), "--stay");
    launch.signalAfter = "ready\n"; // printed by the run after the one that wrote
    launch.signal = GetParam();
    const auto start = std::chrono::steady_clock::now();
    const Outcome o = Start(launch);
    EXPECT_EQ(o.signal, GetParam()) << "exit code " << o.exitCode << "\n" << o.err;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_EQ(ReadFile(dir / "default"), "saved\n");
    EXPECT_EQ(ReadFile(dir / "own"), "kept\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, ProcessSignal, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

class ProcessLines : public Process, public testing::WithParamInterface<Stdout>
{
};

// A line printed is out, in the pipe or the file, while the run that printed it goes on:
// the script never ends, and the test kills the program once it has read the line.
TEST_P(ProcessLines, EachPrintedLineLeavesBeforeTheRunEnds)
{
    Launch launch = Driver({"print('first') while true do end"});
    launch.out = GetParam();
    launch.outFile = (dir / "out").string();
    launch.signalAfter = "first\n";
    launch.signal = SIGKILL;
    const Outcome o = Start(launch);
    EXPECT_EQ(o.signal, SIGKILL) << o.err;
    EXPECT_EQ(o.out, "first\n");
}

INSTANTIATE_TEST_SUITE_P(Streams, ProcessLines, testing::Values(Stdout::Pipe, Stdout::File),
                         [](const testing::TestParamInfo<Stdout>& info) {
                             return info.param == Stdout::Pipe ? "Pipe" : "File";
                         });

TEST_F(Process, OsExitEndsWithItsCodeAndEverythingWritten)
{
    const Outcome o = Start(Driver({"print('before') io.write('unterminated')\n"
                                    "local f = assert(io.open('$DIR/file', 'w')) f:write('held')\n"
                                    "os.exit(3)",
                                    "print('never')"}));
    EXPECT_EQ(o.exitCode, 3) << o.err;
    EXPECT_EQ(o.out, "before\nunterminated");
    EXPECT_EQ(ReadFile(dir / "file"), "held");
}

TEST_F(Process, DefaultOutputFileIsCompleteOnceTheWindowIsClosed)
{
    const Outcome o =
        Start(Driver({"io.output('$DIR/file') io.write('first\\n', string.rep('x', 100000), '\\n')",
                      "io.write('second\\n')"}));
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(ReadFile(dir / "file"), "first\n" + std::string(100000, 'x') + "\nsecond\n");
}

TEST_F(Process, FailingFinaliserAtCloseIsSilent)
{
    const Outcome o = Start(Driver({"keep = newproxy(true)\n"
                                    "getmetatable(keep).__gc = function() error('in gc') end\n"
                                    "print('set')"}));
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.out, "set\n");
    EXPECT_EQ(o.err, "");
}

// Patterns under a stack limit: the matcher may go as deep as the stack has room for where
// it runs, and no deeper.
struct StackCase
{
    const char* name;
    rlim_t stack;
    std::vector<std::string> scripts;
    const char* printed;
};

class ProcessStack : public Process, public testing::WithParamInterface<StackCase>
{
};

TEST_P(ProcessStack, PatternDepthFollowsTheStackWhereTheMatcherRuns)
{
    Launch launch = Driver(GetParam().scripts);
    launch.stack = GetParam().stack;
    const Outcome o = Start(launch);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.out, GetParam().printed);
}

// Nests `k` string.gsub callbacks, some 9 KiB of stack each, and calls `f` in the deepest.
const char* const nestCallbacks =
    "function nest(k, f) if k == 0 then return f() end local r "
    "string.gsub('x', 'x', function() r = nest(k - 1, f) end) return r end\n"
    // The message of an error, without where it was raised.
    "function message(e) return (tostring(e):gsub('^[^:]*:%d+: ', '')) end\n";

INSTANTIATE_TEST_SUITE_P(
    Patterns, ProcessStack,
    testing::Values(
        // Under `ulimit -s 256` a pattern of 4990 levels would overflow the stack in the
        // matcher: it is refused, and one that fits is matched.
        StackCase{"SmallStack",
                  rlim_t{256} << 10,
                  {"print(pcall(string.find, string.rep('a', 4990), string.rep('a?', 4990)))",
                   "print(string.find(string.rep('a', 800), string.rep('a?', 800) .. '$'))"},
                  "false\tpattern too complex\n1\t800\n"},
        // A stack with less room than a pattern that may raise keeps back: such a pattern
        // is refused beyond the shallowest, and a well-formed one is matched.
        StackCase{"StackBelowTheReserveForErrors",
                  rlim_t{2} << 20,
                  {"print(pcall(string.find, string.rep('a', 5000), string.rep('a*', 5000) .. "
                   "'%'))",
                   "print(string.find(string.rep('a', 5000), string.rep('a*', 5000)))"},
                  "false\tpattern too complex\n1\t5000\n"},
        // An iterator made at the top with the deepest pattern allowed there, called from
        // under 190 callbacks: checked where it runs.
        StackCase{
            "GmatchIteratorCalledDeeper",
            rlim_t{6} << 20,
            {nestCallbacks,
             "local lo, hi = 100, 200000\n"
             "while lo < hi do local n = math.floor((lo + hi + 1) / 2)\n"
             "  if pcall(string.gmatch, '', string.rep('a*', n)) then lo = n else hi = n - 1 end\n"
             "end\n"
             "local it = string.gmatch(string.rep('a', lo), string.rep('a*', lo))\n"
             "local ok, e = pcall(nest, 190, it) print(ok, message(e))\n"
             "print(#it() == lo)"},
            "false\tpattern too complex\ntrue\n"},
        // A malformed pattern raises its error at the matcher's deepest level, where the
        // script's error handler then runs and nests callbacks to Lua's limit of C calls.
        StackCase{"ErrorHandlerAtTheMatchersDeepest",
                  rlim_t{6} << 20,
                  {nestCallbacks,
                   "local n, levels\n"
                   "local function run() return string.find(string.rep('a', n), "
                   "string.rep('a*', n) .. '%') end\n"
                   "local function handler(e) if levels then nest(levels, error) end return "
                   "message(e) end\n"
                   "local lo, hi = 100, 200000\n"
                   "while lo < hi do n = math.floor((lo + hi + 1) / 2)\n"
                   "  local _, e = xpcall(run, handler)\n"
                   "  if e == 'pattern too complex' then hi = n - 1 else lo = n end\n"
                   "end\n"
                   "n, levels = lo, 250 print(xpcall(run, handler))"},
                  "false\terror in error handling\n"}),
    [](const testing::TestParamInfo<StackCase>& info) { return info.param.name; });

// What a program started by a script sees as its address-space limit.
const char* const childLimit =
    "local p = io.popen(\"sed -n 's/^Max address space *\\\\([^ ]*\\\\).*/\\\\1/p' "
    "/proc/self/limits\")\n"
    "print(p:read('*l')) p:close()";

struct ChildLimitCase
{
    const char* name;
    std::optional<rlim_t> given; // the limit luapad is started with
    const char* seen;
};

class ProcessChildLimit : public Process, public testing::WithParamInterface<ChildLimitCase>
{
};

// The Lua heap has its own cap: the process's limit is not lowered, and programs that
// scripts start get the room the user gave.
TEST_P(ProcessChildLimit, ChildProgramsGetTheLimitLuapadWasGiven)
{
    if (addressSanitizer && GetParam().given != RLIM_INFINITY)
        GTEST_SKIP() << "the sanitizer build cannot run under an address-space limit";
    Launch launch = Driver({childLimit});
    launch.addressSpace = GetParam().given;
    const Outcome o = Start(launch);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.out, std::string(GetParam().seen) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Limits, ProcessChildLimit,
                         testing::Values(ChildLimitCase{"None", RLIM_INFINITY, "unlimited"},
                                         ChildLimitCase{"ThreeGiB", rlim_t{3} << 30, "3221225472"}),
                         [](const testing::TestParamInfo<ChildLimitCase>& info) {
                             return info.param.name;
                         });

class ProcessSmallLimit : public Process, public testing::WithParamInterface<rlim_t>
{
};

// Under X, where the toolkit's start-up needs the most: below what it needs the program
// says so in one line and ends with exit code 1, never hanging or crashing.
TEST_P(ProcessSmallLimit, StartUpEndsWithOneLine)
{
    if (addressSanitizer)
        GTEST_SKIP() << "the sanitizer build cannot run under an address-space limit";
    XServer x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
    Launch launch = Driver({"print('ran')"}, x.Display());
    launch.program = LUAPAD_PROGRAM;
    launch.args.clear();
    launch.addressSpace = GetParam();
    const Outcome o = Start(launch);
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.out, "");
    const std::string line = std::string(LUAPAD_PROGRAM) + ": cannot start with " +
                             std::to_string(GetParam() >> 20) +
                             " MiB of address space (ulimit), it needs 256 MiB\n";
    EXPECT_EQ(o.err, line);
}

INSTANTIATE_TEST_SUITE_P(AddressSpace, ProcessSmallLimit,
                         testing::Values(rlim_t{90'000} << 10, rlim_t{100'000} << 10,
                                         rlim_t{110'000} << 10),
                         [](const testing::TestParamInfo<rlim_t>& info) {
                             return std::to_string(info.param >> 10) + "KiB";
                         });

// Fills the heap with a global until it is refused, and prints what it held then, in KiB;
// with `holdingEveryDescriptor`, while the script holds every file descriptor.
std::string FillAndPrintTheHeap(bool holdingEveryDescriptor)
{
    const std::string fill = "pcall(function() tree = {} local n = tree "
                             "for i = 1, 1e10 do n.next = {i} n = n.next end end)\n"
                             "local held = collectgarbage('count') tree = nil collectgarbage()\n";
    if (!holdingEveryDescriptor)
        return fill + "print(string.format('%d', held))";
    return "local files = {} repeat local f = io.open('/dev/null') files[#files + 1] = f "
           "until not f\n" +
           fill + "for _, f in ipairs(files) do f:close() end\nprint(string.format('%d', held))";
}

// The heap's cap is read when the heap first reaches 8 MiB. A script that holds every
// descriptor then keeps it from being read, and the heap at 8 MiB: it never gets the room
// that what the process maps, taken for nothing, would give.
TEST_F(Process, HeapIsRefusedNoLaterWhileAScriptHoldsEveryDescriptor)
{
    if (addressSanitizer)
        GTEST_SKIP() << "the sanitizer build cannot run under an address-space limit";
    XServer x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
    Launch launch = Driver({FillAndPrintTheHeap(true), FillAndPrintTheHeap(false)}, x.Display());
    launch.addressSpace = rlim_t{1'000'000} << 10;
    launch.files = 128;
    launch.patience = 240s;
    const Outcome o = Start(launch);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    std::istringstream lines(o.out);
    long holdingEveryDescriptor = 0, freely = 0;
    ASSERT_TRUE(lines >> holdingEveryDescriptor >> freely) << o.out;
    EXPECT_LE(holdingEveryDescriptor, 8 * 1024);
    EXPECT_GT(freely, 2 * 8 * 1024);
}

class ProcessWindowSize : public Process, public testing::WithParamInterface<const char*>
{
};

// Under X on a 640x480 screen, with 1,000,000 KiB of address space: a window asked for
// larger than the screen, whose picture alone (4 bytes a pixel) would take 1.6 GB, is shown
// as large as the limit allows. It runs a script and closes, the toolkit silent, where it
// once painted without a picture and crashed.
TEST_P(ProcessWindowSize, WindowAskedForBeyondTheScreenShowsAndRuns)
{
    if (addressSanitizer)
        GTEST_SKIP() << "the sanitizer build cannot run under an address-space limit";
    XServer x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
    Launch launch = Driver({"print('ran')"}, x.Display());
    launch.args.insert(launch.args.end(), {"--", GetParam(), "20000x20000"});
    launch.addressSpace = rlim_t{1'000'000} << 10;
    const Outcome o = Start(launch);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.out, "ran\n");
    EXPECT_EQ(o.err, "");
}

INSTANTIATE_TEST_SUITE_P(Options, ProcessWindowSize,
                         testing::Values("-geometry", "-qwindowgeometry"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param + 1);
                         });

} // namespace
