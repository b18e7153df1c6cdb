// Where the toolkit will show windows, and why X could not be reached when it failed there.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Reads an environment variable as std::getenv does: null when it is not set.
using EnvironmentLookup = std::function<const char*(const char*)>;

// The process's own environment.
const char* ProcessEnvironment(const char* name);

// The program's command line as given, the program's name first.
using Arguments = std::vector<std::string>;

// Whether the toolkit will start on X with nothing to fall back to. It tries the platforms
// that the option -platform lists, else QT_QPA_PLATFORM, when set; else Wayland first and
// X after in a Wayland session (WAYLAND_DISPLAY set, or XDG_SESSION_TYPE "wayland"), and
// X alone elsewhere.
bool OnlyXWillDo(const Arguments& args, const EnvironmentLookup& lookup);

// The X display the toolkit connects to: the option -display, else DISPLAY; empty for none.
std::string XDisplayName(const Arguments& args, const EnvironmentLookup& lookup);

// One line saying why the X display cannot be opened: none is named, or the one named
// turns the connection away. Empty when it can be opened after all.
std::string XDisplayProblem(const std::string& display);
