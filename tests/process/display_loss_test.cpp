// The display going away under a live window: the compositor or the X server killed, while
// a script runs or while the program is idle, and an X server that stops answering while
// the window is being closed.
#include "tests/process/process_fixture.h"
#include "tests/process/servers.h"
#include "tests/read_file.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;

// A finaliser that writes at the script state's close, without a newline, so that only a
// close and a flush put it out.
const char* const finaliser = "keep = newproxy(true)\n"
                              "getmetatable(keep).__gc = function() io.write('finalised') end";

// Prints its cue, then keeps the main thread in Lua for two to three seconds before its
// last writes: the server is killed on the cue, while the script runs.
const char* const busyScript = "print('cue')\n"
                               "local t = os.time() while os.time() - t < 3 do end\n"
                               "io.write('last\\n')\n"
                               "assert(io.open('$DIR/last', 'w')):close()";

const char* const idleScript = "print('cue')";

struct LossCase
{
    const char* name;
    bool wayland;
    const char* script;
};

class ProcessDisplayLoss : public Process, public testing::WithParamInterface<LossCase>
{
};

// The program ends as an orderly halt would, once the running script has returned: all it
// wrote is out, its state closed, one line on standard error and exit code 1.
TEST_P(ProcessDisplayLoss, EndsAfterTheRunningScriptWithOneLine)
{
    std::optional<XServer> x;
    std::optional<WaylandServer> wayland;
    Launch launch;
    if (GetParam().wayland) {
        wayland.emplace(dir);
        ASSERT_TRUE(wayland->Ready()) << "weston did not start";
        launch = Driver({finaliser, GetParam().script});
        launch.env["QT_QPA_PLATFORM"] = "wayland";
        launch.env["WAYLAND_DISPLAY"] = "wayland-0";
        launch.env["DISPLAY"] = std::nullopt;
        launch.signalled = wayland->Pid();
    } else {
        x.emplace();
        ASSERT_FALSE(x->Display().empty()) << "Xvfb did not start";
        launch = Driver({finaliser, GetParam().script}, x->Display());
        launch.env["QT_QPA_PLATFORM"] = "xcb";
        launch.signalled = x->Pid();
    }
    launch.args.insert(launch.args.begin(), "--stay");
    launch.signalAfter = "cue\n";
    launch.signal = SIGKILL;

    const Outcome o = Start(launch);
    EXPECT_EQ(o.exitCode, 1) << o.err;
    const bool busy = GetParam().script == busyScript;
    EXPECT_EQ(o.out, busy ? "cue\nlast\nfinalised" : "cue\nfinalised");
    if (busy) {
        EXPECT_TRUE(std::filesystem::exists(dir / "last")) << "the script was cut short";
    }
    EXPECT_EQ(o.err.rfind(std::string(luapadDriver) + ": lost the display: ", 0), 0u) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
}

INSTANTIATE_TEST_SUITE_P(Servers, ProcessDisplayLoss,
                         testing::Values(LossCase{"WaylandWhileARunGoesOn", true, busyScript},
                                         LossCase{"WaylandWhileIdle", true, idleScript},
                                         LossCase{"X11WhileARunGoesOn", false, busyScript},
                                         LossCase{"X11WhileIdle", false, idleScript}),
                         [](const testing::TestParamInfo<LossCase>& info) {
                             return info.param.name;
                         });

struct StopCase
{
    const char* name;
    const char* script; // "stopped()" tells whether the X server is stopped
    const char* out;
};

class ProcessServerStopped : public Process, public testing::WithParamInterface<StopCase>
{
};

// The X server stopped (SIGSTOP) on the cue: what waits on its replies from there (the
// window hidden, then destroyed) would wait for good. The exit deadline ends the process
// with the close's exit code, and everything written until then is out, an unterminated
// line too. Each script waits until the server is stopped, bounded, so that the close goes
// on only then.
TEST_P(ProcessServerStopped, CannotHoldTheExit)
{
    XServer x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
    const std::string stopped = "local function stopped()\n"
                                "  local f = assert(io.open('/proc/" +
                                std::to_string(x.Pid()) +
                                "/stat'))\n"
                                "  local state = f:read('*a'):match('^%d+ %b() (%a)')\n"
                                "  f:close()\n"
                                "  return state == 'T'\n"
                                "end\n";
    Launch launch = Driver({stopped + GetParam().script}, x.Display());
    launch.env["QT_QPA_PLATFORM"] = "xcb";
    launch.signalAfter = "cue\n";
    launch.signal = SIGSTOP;
    launch.signalled = x.Pid();

    const Outcome o = Start(launch);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.out, GetParam().out);
}

// Before the close, the run waits half a minute at most: the close's first step, hiding
// the window, waits on the server. During the close, in a finaliser, which runs under the
// deadline, two seconds at most: the window's destruction waits on the server (a machine
// too busy to stop it by then has the close end normally).
INSTANTIATE_TEST_SUITE_P(
    Closes, ProcessServerStopped,
    testing::Values(StopCase{"BeforeTheClose",
                             "print('cue') io.write('unterminated')\n"
                             "local t = os.time()\n"
                             "while not stopped() and os.time() - t < 30 do end",
                             "cue\nunterminated"},
                    StopCase{"DuringTheClose",
                             "keep = newproxy(true)\n"
                             "getmetatable(keep).__gc = function()\n"
                             "  print('cue')\n"
                             "  local t = os.time()\n"
                             "  while not stopped() and os.time() - t < 2 do end\n"
                             "  io.write('finalised')\n"
                             "end",
                             "cue\nfinalised"}),
    [](const testing::TestParamInfo<StopCase>& info) { return info.param.name; });

} // namespace
