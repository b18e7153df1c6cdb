// The program's run time: exit codes, the report of an exception that escapes startup,
// and the halt that destroys the main form. Each case runs in a child process, since a
// process has one QApplication.
#include "forms/tapplication.h"
#include "runtime/program.h"
#include "test_form.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <cstdlib>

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
                "^Exception EResNotFound: Resource TMISSINGFORM not found\n$");
}

TEST(Program, ForeignExceptionIsReportedWithItsType)
{
    EXPECT_EXIT(RunAndExit([] { throw std::runtime_error("odd"); }), testing::ExitedWithCode(1),
                "^Exception std::runtime_error: odd\n$");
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

} // namespace
