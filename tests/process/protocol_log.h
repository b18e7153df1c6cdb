// What a Wayland compositor's protocol log (weston's "proto" scope) tells of a client's
// window.
#pragma once

#include <string>

// The toplevel window that a client gave this application id: its title, and whether a
// picture (a buffer) was ever committed to it.
struct Toplevel
{
    bool found = false;
    std::string title;
    bool shown = false;
};

Toplevel FindToplevel(const std::string& log, const std::string& appId);
