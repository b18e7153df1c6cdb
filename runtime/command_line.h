// The options the program answers itself, before anything touches a display.
#pragma once

#include <optional>

// When the command line asks for --help or --version, prints the usage or the version on
// standard output and gives the exit code: 0, or 1 when the text could not be written
// (a reader that left the pipe early is not such a failure: 0).
// Otherwise nothing: every other argument is left for the toolkit (-platform, -display...).
std::optional<int> AnswerInformationOption(int argc, char** argv);
