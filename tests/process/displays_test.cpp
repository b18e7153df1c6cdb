// The program without a display it can use, which it says in one line, and on a Wayland
// desktop, with or without X beside it.
#include "tests/default_script.h"
#include "tests/process/process_fixture.h"
#include "tests/process/protocol_log.h"
#include "tests/process/servers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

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
    launch.program = luapadProgram;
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
    EXPECT_EQ(o.err.rfind(std::string(luapadProgram) + ": ", 0), 0u) << o.err;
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
    TraceStacksThroughSystemLibraries(launch); // Mesa's EGL driver (tests/lsan.supp)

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

} // namespace
