// Whether the window system can be reached before the toolkit tries (and aborts).
#pragma once

#include <string>

// Empty when the X display can be opened, or when another platform than X was chosen
// (QT_QPA_PLATFORM); otherwise one line telling what is wrong. A successful probe keeps
// its connection open until CloseDisplayProbe: an X server whose last client leaves
// resets itself and turns connections away meanwhile (Xvfb, as xvfb-run starts it), so
// the toolkit connecting just after the probe left would fail now and then.
std::string DisplayProblem();

// Closes the probe's connection; call it once the toolkit has connected.
void CloseDisplayProbe();
