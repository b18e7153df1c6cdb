// Whether the window system can be reached before the toolkit tries (and aborts).
#pragma once

#include <string>

// Empty when the X display can be opened, or when another platform than X was chosen
// (QT_QPA_PLATFORM); otherwise one line telling what is wrong.
std::string DisplayProblem();
