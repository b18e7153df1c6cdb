// Display servers of a test's own: an X server and a headless Wayland compositor, each
// started on its own display and ended with the test.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

// A private X server on a free display (Xvfb picks the number). As xvfb-run starts it, it
// resets whenever its last client leaves, which the program's start-up has to live with.
class XServer
{
public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Empty when the server did not start.
    const std::string& Display() const { return display_; }
    // The server's process, for a test to stop or kill it.
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// A headless Wayland compositor (weston), its socket "wayland-0" (the name clients try when
// WAYLAND_DISPLAY is unset) in the given runtime folder. It logs the protocol, so that the
// test can read what the program asked of it (process/protocol_log.h).
class WaylandServer
{
public:
    explicit WaylandServer(const std::filesystem::path& runtimeDir);
    ~WaylandServer();
    WaylandServer(const WaylandServer&) = delete;
    WaylandServer& operator=(const WaylandServer&) = delete;

    bool Ready() const { return ready_; }
    // The compositor's process, for a test to kill it.
    pid_t Pid() const { return pid_; }

    // Ends the compositor, so that its log is complete, and returns the log.
    std::string StopAndReadLog();

private:
    void Stop();

    std::filesystem::path log_;
    pid_t pid_ = -1;
    bool ready_ = false;
};
