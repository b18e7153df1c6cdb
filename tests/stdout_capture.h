// Redirects the process's real standard output (fd 1) into a temporary file
// for the lifetime of the object, so tests see exactly what Lua's print wrote.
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
