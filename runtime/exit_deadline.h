// A bound on the time the process takes to come down once its work is done.
#pragma once

// Once armed, ends the process with the exit code it was going to have if it is still
// coming down when the time is up; disarmed when destroyed. Everything a user sees is done
// by the time it is armed (the window gone, every stream flushed), and what is left, the
// toolkit's teardown, can deadlock: Qt 6.4's Wayland client, now and then, waits forever
// while it destroys its display for its event thread, which waits on a read of the
// display that will never come. A terminal would then stay blocked after the window closed.
class ExitDeadline
{
public:
    ExitDeadline() = default;
    ~ExitDeadline();
    ExitDeadline(const ExitDeadline&) = delete;
    ExitDeadline& operator=(const ExitDeadline&) = delete;

    void Arm(unsigned seconds, int exitCode);

private:
    bool armed_ = false;
};
