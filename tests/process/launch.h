// Starts a program as a test needs it: its standard output a pipe, a file, closed or
// failing, its environment changed, under resource limits, a signal sent on cue; and waits
// for it, collecting what it wrote.
#pragma once

#include "tests/patience.h"

#include <sys/resource.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The programs under test, as built.
extern const char* const luapadDriver;  // luapad's start-up and window, the button pressed
extern const char* const luapadProgram; // luapad itself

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
    std::string program = luapadDriver;
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env; // nullopt: removed
    Stdout out = Stdout::Pipe;
    std::string outFile;                          // for Stdout::File
    std::optional<rlim_t> addressSpace;           // soft RLIMIT_AS for the child
    std::optional<rlim_t> data;                   // soft RLIMIT_DATA for the child
    std::optional<rlim_t> stack;                  // soft RLIMIT_STACK for the child
    std::optional<rlim_t> files;                  // soft RLIMIT_NOFILE for the child
    std::chrono::seconds patience = testPatience; // how long it may run before it is killed
    std::string signalAfter;                      // once standard output holds this text,
    int signal = 0;                               // this signal is sent
    pid_t signalled = 0;                          // to this process (0: the program)
};

struct Outcome
{
    int exitCode = -1; // -1 when a signal ended the process
    int signal = 0;
    bool dumpedCore = false;
    std::string out;
    std::string err;
};

// Runs the program as described, with default signal actions (a test runner may have
// inherited ignored ones), collects its output and waits for it, as long as its patience
// allows.
Outcome Start(const Launch& launch);

// In sanitizer builds, has every allocation of the program traced by the slow unwinder,
// which walks through system libraries built without frame pointers (the default unwinder
// stops at their first frame), so that tests/lsan.supp can tell what such a library leaks
// by a function or library further down. It makes the program several times slower, so
// only the tests that meet such a leak ask for it. Elsewhere it does nothing.
void TraceStacksThroughSystemLibraries(Launch& launch);
