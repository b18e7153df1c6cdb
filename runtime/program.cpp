#include "runtime/program.h"

#include "forms/exceptions.h"
#include "forms/tapplication.h"
#include "runtime/console.h"
#include "runtime/display.h"
#include "runtime/script_locale.h"
#include "runtime/startup_memory.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

bool IsConsole = false;

namespace {

const char* programName = "luapad";
QtMessageHandler otherMessages = nullptr;

// The one line said when the program cannot start its window system.
void SayCannotStart(const char* what)
{
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", programName, what);
    std::fflush(stderr);
}

// Qt aborts, leaving a core dump, when it cannot start a platform (QT_QPA_PLATFORM naming
// one that is missing or has no server). While the application object is being made, a
// fatal message ends the program as a missing display does: one line, exit code 1.
void StartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        otherMessages(type, context, message);
        return;
    }
    SayCannotStart(message.section(QLatin1Char('\n'), 0, 0).toLocal8Bit().constData());
    std::_Exit(1);
}

void ReportStartupError(const std::exception& e)
{
    if (!IsConsole) {
        ShowException(e);
        return;
    }
    std::fflush(stdout);
    std::fprintf(stderr, "Exception %s: %s\n", ExceptionClassName(e).c_str(), e.what());
}

} // namespace

int RunProgram(int& argc, char** argv, const std::function<void()>& mainBlock)
{
    SetUpConsole();
    if (argc > 0)
        programName = argv[0];
    if (const std::string problem = StartupMemoryProblem(); !problem.empty()) {
        SayCannotStart(problem.c_str());
        return 1;
    }
    std::optional<DisplayProbe> display(std::in_place);
    if (!display->Problem().empty()) {
        SayCannotStart(display->Problem().c_str());
        return 1;
    }
    otherMessages = qInstallMessageHandler(StartupMessage);
    QApplication qt(argc, argv);
    qInstallMessageHandler(otherMessages);
    GiveScriptsTheCLocale();
    display.reset(); // the toolkit has its own connection now
    TApplication app;
    Application = &app;
    const int exitCode = RunReporting(mainBlock, ReportStartupError) ? 0 : 1;
    app.DestroyComponents(); // the main form, and all that it holds, goes first
    Application = nullptr;
    std::fflush(nullptr);
    return exitCode;
}
