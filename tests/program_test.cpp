// The program's run time: when it insists on X, exit codes, the report of an exception
// that escapes startup, and the halt that destroys the main form. Each case that starts
// the program runs in a child process, since a process has one QApplication.
#include "forms/tapplication.h"
#include "runtime/exit_deadline.h"
#include "runtime/program.h"
#include "tests/test_form.h"
#include "x11/display.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace {

struct TMissingForm : TTestForm
{
    explicit TMissingForm(TComponent* AOwner) : TTestForm(AOwner, "TMissingForm") {}
};

struct TLoggedForm : TTestForm
{
    explicit TLoggedForm(TComponent* AOwner) : TTestForm(AOwner) {}
    ~TLoggedForm() override
    {
        std::fprintf(stderr, "destroyed %s\n", isVisible() ? "shown" : "hidden");
    }
};

EnvironmentLookup Lookup(const std::map<std::string, std::string>& env)
{
    return [env](const char* name) -> const char* {
        const auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    };
}

[[noreturn]] void RunAndExit(const std::function<void()>& mainBlock)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "luapad";
    char* argv[] = {name, nullptr};
    IsConsole = true;
    std::exit(RunProgram(argc, argv, mainBlock));
}

TEST(Program, ExceptionEscapingStartupIsReportedWithExitCode1)
{
    EXPECT_EXIT(RunAndExit([] {
                    TMissingForm* form = nullptr;
                    Application->CreateForm(form);
                    Application->Run();
                }),
                testing::ExitedWithCode(1),
                "^[^:]*program_test: exception EResNotFound: Resource TMISSINGFORM not found\n$");
}

TEST(Program, ForeignExceptionIsReportedWithItsType)
{
    EXPECT_EXIT(RunAndExit([] { throw std::runtime_error("odd"); }), testing::ExitedWithCode(1),
                "^[^:]*program_test: exception std::runtime_error: odd\n$");
}

TEST(Program, ExceptionOfNoStandardTypeIsReportedAsUnknown)
{
    EXPECT_EXIT(RunAndExit([] { throw 42; }), testing::ExitedWithCode(1),
                "^[^:]*program_test: exception std::runtime_error: Unknown exception\n$");
}

// An object whose every event throws what `raise` throws, as a toolkit handler may.
class ThrowingObject : public QObject
{
public:
    explicit ThrowingObject(std::function<void()> raise) : raise_(std::move(raise)) {}
    bool event(QEvent*) override
    {
        raise_();
        return true;
    }

private:
    std::function<void()> raise_;
};

// Whether an exception thrown in an event handler reaches a catch around the toolkit's
// delivery of the event: it must unwind through the toolkit's own frames, which some
// architectures' builds of it cannot (armhf's, where it ends the process instead). Tried
// in a child, with no application object of the program's.
bool ExceptionsPassThroughTheToolkit()
{
    const pid_t pid = fork();
    if (pid == 0) {
        std::signal(SIGABRT, SIG_DFL);
        try {
            ThrowingObject object([] { throw 1; });
            QEvent event(QEvent::User);
            QCoreApplication::sendEvent(&object, &event);
        } catch (int) {
            _exit(0);
        }
        _exit(1);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// The toolkit's own handlers are guarded: the event is dropped with one line, and the
// program goes on to end as it would have.
TEST(Program, ExceptionOutOfAToolkitEventDropsTheEventWithOneLine)
{
    if (!ExceptionsPassThroughTheToolkit())
        GTEST_SKIP() << "an exception cannot unwind through the toolkit's frames on this "
                        "architecture's build of it";
    const auto sendThrowing = [](std::function<void()> raise) {
        return [raise] {
            ThrowingObject object(raise);
            QEvent event(QEvent::User);
            QCoreApplication::sendEvent(&object, &event);
        };
    };
    EXPECT_EXIT(RunAndExit(sendThrowing([] { throw std::runtime_error("odd"); })),
                testing::ExitedWithCode(0), "^[^:]*program_test: an event was dropped: odd\n$");
    EXPECT_EXIT(RunAndExit(sendThrowing([] { throw 42; })), testing::ExitedWithCode(0),
                "^[^:]*program_test: an event was dropped: unknown exception\n$");
}

TEST(Program, ClosingTheMainFormHaltsWithExitCode0AfterDestroyingIt)
{
    EXPECT_EXIT(RunAndExit([] {
                    TLoggedForm* form = nullptr;
                    Application->CreateForm(form);
                    QTimer::singleShot(0, [form] { form->close(); });
                    Application->Run();
                    std::fprintf(stderr, "loop ended\n");
                }),
                testing::ExitedWithCode(0), "^loop ended\ndestroyed hidden\n$");
}

// The toolkit's teardown, past the window's end, hangs (as Qt's Wayland client can): the
// process still ends, with its exit code, once the deadline has passed.
TEST(Program, HaltEndsWithExitCode0WhenTheToolkitsTeardownHangs)
{
    EXPECT_EXIT(RunAndExit([] {
                    qAddPostRoutine([] {
                        std::fprintf(stderr, "toolkit coming down\n");
                        for (;;)
                            pause();
                    });
                    TLoggedForm* form = nullptr;
                    Application->CreateForm(form);
                    QTimer::singleShot(0, [form] { form->close(); });
                    Application->Run();
                }),
                testing::ExitedWithCode(0), "^destroyed hidden\ntoolkit coming down\n$");
}

TEST(ExitDeadline, EndsWithTheGivenCodeOnceArmedAndDisarmsWhenDestroyed)
{
    EXPECT_EXIT(
        {
            ExitDeadline deadline;
            deadline.Arm(1, 3);
            for (;;)
                pause();
        },
        testing::ExitedWithCode(3), "");
    EXPECT_EXIT(
        {
            {
                ExitDeadline deadline;
                deadline.Arm(60, 3);
            }
            std::_Exit(alarm(0) == 0 ? 0 : 4);
        },
        testing::ExitedWithCode(0), "");
}

// Where the toolkit starts on X with no other platform to try, the program says why X
// cannot be reached when it fails; elsewhere the toolkit's own message says why. The
// command line's -platform comes before QT_QPA_PLATFORM, as the toolkit takes them.
TEST(Display, XIsRequiredOnlyWhereTheToolkitHasNothingElse)
{
    struct Case
    {
        std::map<std::string, std::string> env; // unset when absent
        Arguments args;
        bool onlyX;
    };
    const Case cases[] = {
        {{}, {}, true},
        {{{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}}, {}, true},
        {{{"QT_QPA_PLATFORM", ""}, {"XDG_SESSION_TYPE", "tty"}}, {}, true},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, {}, false},
        {{{"WAYLAND_DISPLAY", ""}}, {}, false},
        {{{"XDG_SESSION_TYPE", "wayland"}}, {}, false},
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_TYPE", "x11"}}, {}, false},
        {{{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "wayland-0"}}, {}, true},
        {{{"QT_QPA_PLATFORM", "xcb:nograb"}}, {}, true},
        {{{"QT_QPA_PLATFORM", "xcb;xcb:nograb"}}, {}, true},
        {{{"QT_QPA_PLATFORM", "wayland"}}, {}, false},
        {{{"QT_QPA_PLATFORM", "xcb;wayland"}}, {}, false},
        {{{"QT_QPA_PLATFORM", "offscreen"}}, {}, false},
        {{}, {"-platform", "offscreen"}, false},
        {{}, {"--platform", "wayland"}, false},
        {{{"QT_QPA_PLATFORM", "xcb"}}, {"-platform", "offscreen"}, false},
        {{{"QT_QPA_PLATFORM", "offscreen"}}, {"-platform", "xcb"}, true},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, {"-platform", "offscreen", "-platform", "xcb"}, true},
        {{}, {"script.lua", "-platform"}, true}, // no value: not an option
    };
    for (const Case& c : cases) {
        std::string described;
        for (const auto& [name, value] : c.env)
            described += name + "=" + value + " ";
        for (const std::string& arg : c.args)
            described += arg + " ";
        SCOPED_TRACE(described);
        Arguments args{"luapad"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(OnlyXWillDo(args, Lookup(c.env)), c.onlyX);
    }
}

// The display the toolkit connects to: -display before DISPLAY, the last one given.
TEST(Display, TheCommandLineNamesTheDisplayBeforeTheEnvironment)
{
    const std::map<std::string, std::string> display{{"DISPLAY", ":1"}};
    EXPECT_EQ(XDisplayName({"luapad"}, Lookup(display)), ":1");
    EXPECT_EQ(XDisplayName({"luapad"}, Lookup({})), "");
    EXPECT_EQ(XDisplayName({"luapad", "-display", ":77"}, Lookup(display)), ":77");
    EXPECT_EQ(XDisplayName({"luapad", "--display", ":77"}, Lookup({})), ":77");
    EXPECT_EQ(XDisplayName({"luapad", "-display", ":7", "-display", ":8"}, Lookup({})), ":8");
    EXPECT_EQ(XDisplayName({"luapad", "-display"}, Lookup(display)), ":1");
}

} // namespace
