// Standard output as a console program's: what scripts print is not held back; and the
// program's own lines on standard error.
#pragma once

#include <string>

// A standard stream that is closed keeps its number, so that no file opened later takes
// it over, and reads or writes on it go on failing. When standard output is a pipe or a
// file, each line is written as it ends rather than when a buffer fills. A reader of that
// pipe going away makes writes fail (EPIPE) instead of ending the process. Interrupt and
// hang-up keep their default action.
void SetUpConsole();

// Every line the program itself writes on standard error: the program's name as it was
// started, a colon and `text`. Standard output is flushed first, so the line comes after
// what scripts wrote before it.
void SayError(const std::string& text);
