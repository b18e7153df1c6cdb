// Standard output as a console program's: what scripts print is not held back.
#pragma once

// A standard stream that is closed keeps its number, so that no file opened later takes
// it over, and reads or writes on it go on failing. When standard output is a pipe or a
// file, each line is written as it ends rather than when a buffer fills. A reader of that
// pipe going away makes writes fail (EPIPE) instead of ending the process. Interrupt and
// hang-up keep their default action.
void SetUpConsole();
