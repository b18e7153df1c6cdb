// Redirects the process's real standard output (fd 1) into a temporary file
// for the lifetime of the object, so tests see exactly what Lua's print wrote.
//
// GoogleTest writes a failure's reason to standard output as the failure happens: while a
// capture held fd 1 it would land in the captured text, and the log would show that a test
// failed but not why. The first capture therefore wraps GoogleTest's printer, once for the
// process, so that it reports each result to the standard output the process had before
// any capture, whatever fd 1 is at that moment.
#pragma once

#include <cstdio>
#include <string>

class StdoutCapture
{
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Everything written to fd 1 since construction, or since the last Clear.
    std::string Text();
    // Forgets what was written so far.
    void Clear();

private:
    std::FILE* file_;
    int savedFd_;
};
