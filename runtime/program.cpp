#include "runtime/program.h"

#include "forms/exception_report.h"
#include "forms/exceptions.h"
#include "forms/tapplication.h"
#include "memory_budget/memory_budget.h"
#include "runtime/command_line.h"
#include "runtime/console.h"
#include "runtime/display_loss.h"
#include "runtime/exit_deadline.h"
#include "runtime/guarded_application.h"
#include "runtime/script_locale.h"
#include "x11/display.h"

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

bool IsConsole = false;

namespace {

// The name of the program's launcher (luapad.desktop) and of its icon. Wayland compositors
// find a window's launcher, and so its icon, by this application id (X11 desktops use the
// window's class, the binary's name, and the icon the window carries).
const char* const applicationId = "luapad";
// How long the program may take to come down once the loop has ended (ExitDeadline): the
// window's close, the script's finalisers and the toolkit's teardown take milliseconds, a
// busy machine's sanitizer build a second or so.
const unsigned teardownSeconds = 5;
QtMessageHandler otherMessages = nullptr;
// What the end for a lost display (EndForLostDisplay) needs of RunProgram, which it does
// not return to: the deadline, and whether the halt has begun.
struct Halting
{
    ExitDeadline* deadline = nullptr;
    bool begun = false;
};
Halting halting;

// A message of the toolkit's, kept with copies of its context to be passed on later.
struct HeldMessage
{
    QtMsgType type;
    std::string file, function, category;
    int line;
    QString text;
};
// What is known while the application object is being made (RunProgram's): the command
// line as given (the toolkit takes its own options out of argv) and what it has said.
struct ToolkitStart
{
    Arguments args;
    std::vector<HeldMessage> held;
};
ToolkitStart* starting = nullptr;

std::string OrEmpty(const char* s)
{
    return s != nullptr ? s : "";
}

const char* OrNull(const std::string& s)
{
    return s.empty() ? nullptr : s.c_str();
}

// Whether a message the toolkit said while starting may tell why its platform failed. What
// it says of the desktop's standard folders (XDG_RUNTIME_DIR not set, as under sudo, or not
// the user's) does not, though it comes first.
bool MayTellWhyThePlatformFailed(const HeldMessage& message)
{
    return !message.text.startsWith(QLatin1String("QStandardPaths: "));
}

// Ends the program when the toolkit cannot start: one line, exit code 1. Where it had X
// alone to try and X cannot be reached, the line says so; otherwise it is the toolkit's
// first message that may tell of its platform, which names the cause (no Wayland socket,
// no plugin, no framebuffer), or `last` when it said none before.
[[noreturn]] void CannotStart(const QString& last)
{
    const ToolkitStart& s = *starting;
    std::string line;
    if (OnlyXWillDo(s.args, ProcessEnvironment))
        line = XDisplayProblem(XDisplayName(s.args, ProcessEnvironment));
    if (line.empty()) {
        const auto first = std::find_if(s.held.begin(), s.held.end(), MayTellWhyThePlatformFailed);
        const QString& cause = first != s.held.end() ? first->text : last;
        line = cause.section(QLatin1Char('\n'), 0, 0).toLocal8Bit().constData();
    }
    SayError(line);
    std::_Exit(1);
}

// Qt aborts, leaving a core dump, when it cannot start a platform (QT_QPA_PLATFORM naming
// one that is missing, or no server behind any platform it tries), after a warning for
// each platform tried. While the application object is being made, its messages are held;
// a fatal one ends the program (CannotStart).
void StartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg)
        CannotStart(message);
    starting->held.push_back({type, OrEmpty(context.file), OrEmpty(context.function),
                              OrEmpty(context.category), context.line, message});
}

// Makes the toolkit's application object; a failure to start ends the program (above).
// So does a platform that starts without a screen (the framebuffer's, with no framebuffer
// to open): the toolkit would abort on the first window. Messages held meanwhile are
// passed on once it has started. Nothing here waits on the display before the toolkit
// connects: X is only probed, for the line to say, once the toolkit has failed.
void StartToolkit(std::optional<GuardedApplication>& qt, int& argc, char** argv)
{
    ToolkitStart start{Arguments(argv, argv + argc), {}};
    starting = &start;
    otherMessages = qInstallMessageHandler(StartupMessage);
    QGuiApplication::setDesktopFileName(QString::fromLatin1(applicationId));
    qt.emplace(argc, argv);
    if (QGuiApplication::primaryScreen() == nullptr)
        CannotStart(QStringLiteral("no screens available"));
    qInstallMessageHandler(otherMessages);
    starting = nullptr;
    for (const HeldMessage& m : start.held) {
        const QMessageLogContext context(OrNull(m.file), m.line, OrNull(m.function),
                                         OrNull(m.category));
        otherMessages(m.type, context, m.text);
    }
}

void ReportStartupError(const std::exception& e)
{
    if (!IsConsole) {
        ShowException(e);
        return;
    }
    SayError("exception " + ExceptionClassName(e) + ": " + e.what());
}

// The end of the program once the loop is over, under the deadline from its first step:
// every stream is flushed, the main form, and all that it holds, goes (the window hidden,
// the script's state closed, its finalisers run, its files flushed and closed, the window
// destroyed), then every stream is flushed again. A display that stops answering can hold
// the window's hiding and destruction (the toolkit waits on replies there), so the process
// is ended, with `exitCode`, should this take too long; a finaliser that runs on past it
// is ended too.
void Halt(TApplication& app, int exitCode)
{
    halting.deadline->Arm(teardownSeconds, exitCode);
    halting.begun = true;
    std::fflush(nullptr); // before the window is hidden, which waits on the display too
    app.DestroyComponents();
    Application = nullptr;
    std::fflush(nullptr);
}

// The connection to the display broke (DisplayLossWatch): one line, the halt, exit code 1.
// Runs on the main thread between events, so a script that was running has returned. The
// toolkit is not taken down, as it would wait on threads of its that are held.
[[noreturn]] void EndForLostDisplay(const std::string& toolkitLine)
{
    SayError("lost the display: " + toolkitLine);
    if (!std::exchange(halting.begun, true) && Application != nullptr)
        Halt(*Application, 1);
    std::fflush(nullptr);
    std::_Exit(1);
}

} // namespace

int RunProgram(int& argc, char** argv, const std::function<void()>& mainBlock)
{
    SetUpConsole();
    if (const std::optional<int> answered = AnswerInformationOption(argc, argv))
        return *answered;
    const MemoryLimits limits = ReadResourceLimits();
    if (const std::string problem = StartupMemoryProblem(limits); !problem.empty()) {
        SayError(problem);
        return 1;
    }
    KeepMallocArenasToOne(limits);
    ExitDeadline teardown; // outlives the toolkit, whose teardown it bounds
    halting = {&teardown, false};
    std::optional<GuardedApplication> qt;
    StartToolkit(qt, argc, argv);
    const DisplayLossWatch lossWatch(EndForLostDisplay);
    GiveScriptsTheCLocale();
    TApplication app;
    Application = &app;
    const int exitCode = RunReporting(mainBlock, ReportStartupError) ? 0 : 1;
    Halt(app, exitCode);
    return exitCode;
}
