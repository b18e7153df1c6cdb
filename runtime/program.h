// The program's run time: console, application object, top-level errors and halt.
#pragma once

#include <functional>

// True for a console program: startup errors go to standard error, not to a message box.
extern bool IsConsole;

// Runs `mainBlock` with a QApplication and the global Application in place, then halts:
// the application destroys what it owns and the result is the process's exit code.
// 0 after an orderly end; 1, after one line on standard error, when the memory limits leave
// the toolkit too little room to start, when there is no display to connect to, or when the
// toolkit sends a fatal message while it starts; 1 also when an exception escapes
// `mainBlock` (reported on standard error with its class), and when the display is lost
// while it runs (one line; the process ends there, on the main thread, after the halt).
int RunProgram(int& argc, char** argv, const std::function<void()>& mainBlock);
