/*
 * Runs the main block between setup and teardown and gives the exit code: 0 when the block
 * returns, 1 when it throws or a display problem is found. QApplication is made before
 * TApplication and so outlives it.
 */
#include "program.h"

#include "console.h"
#include "display.h"
#include "event_guard.h"
#include "exceptions.h"
#include "tapplication.h"

#include <QApplication>

#include <cstdio>
#include <string>

bool IsConsole = false;

namespace {

void ReportStartupError(const std::exception& e)
{
    if (!IsConsole) {
        ShowException(e);
        return;
    }
    // Puts buffered output ahead of the error message.
    std::fflush(stdout);
    std::fprintf(stderr, "Exception %s: %s\n", ExceptionClassName(e).c_str(), e.what());
}

int RunMainBlock(const std::function<void()>& mainBlock)
{
    try {
        mainBlock();
        return 0;
    } catch (const std::exception& e) {
        ReportStartupError(e);
    } catch (...) {
        ReportStartupError(std::runtime_error("Unknown exception"));
    }
    return 1;
}

} // namespace

int RunProgram(int& argc, char** argv, const std::function<void()>& mainBlock)
{
    SetUpConsole();
    // Must come before QApplication, whose constructor ends the process when no platform plugin
    // can start.
    if (const std::string problem = DisplayProblem(); !problem.empty()) {
        std::fprintf(stderr, "%s: %s\n", argc > 0 ? argv[0] : "luapad", problem.c_str());
        return 1;
    }
    QApplication qt(argc, argv);
    TApplication app;
    Application = &app;
    const int exitCode = RunMainBlock(mainBlock);
    app.DestroyComponents(); // the main form, and all that it holds, goes first
    Application = nullptr;
    std::fflush(nullptr);
    return exitCode;
}
