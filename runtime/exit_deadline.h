// A bound on the time the process takes to come down once its work is done.
#pragma once

// Once armed, ends the process with the exit code it was going to have if it is still
// coming down when the time is up; disarmed when destroyed. It is armed as the loop ends,
// before the window is destroyed: what waits on the display from there can wait forever.
// The window's destruction waits on replies of the X server (one that stops answering
// holds it), and Qt 6.4's Wayland client, now and then, waits forever while it destroys
// its display for its event thread, which waits on a read of the display that will never
// come. A terminal would then stay blocked after the window closed. The script's state is
// closed and every stream flushed before the window goes, so that nothing written is lost.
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
