#!/usr/bin/env bash
# Under each window manager named (openbox, fluxbox, icewm): the window's frame ends
# centred on the screen, whether the manager tells the frame's size before the window is
# mapped (openbox, icewm) or only once it has framed it (fluxbox lists the request and
# never answers). Then the manager is killed, leaving its properties on the root window
# for a manager that is gone: the window comes up with its client area centred, as with
# no manager at all.
. "$(dirname "$0")/lib.sh"
[ $# -gt 0 ] || set -- openbox fluxbox icewm

# Waits for luapad's main window (by its caption; a manager may show windows of its own)
# and sets WIN.
wait_main_window() {
    wait_for until_up_or_gone "$APP_PID" main_window || true
    main_window || fail "$1: no window"
    WIN=$(xdotool search --onlyvisible --pid "$APP_PID" --name "$CAPTION" | head -n1)
}
main_window() {
    xdotool search --onlyvisible --pid "$APP_PID" --name "$CAPTION" >/dev/null 2>&1
}

stop_luapad() {
    kill "$APP_PID"
    wait "$APP_PID" 2>/dev/null || true
    APP_PID=
    rm -f "$WORK/pipe"
}

start_xvfb
export XDG_RUNTIME_DIR=$WORK/runtime
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
for wm in "$@"; do
    start_wm "$wm"
    start_luapad
    wait_main_window "$wm"
    wait_for frame_centred || { frame_centred; fail "$wm: $PLACE"; }
    window_geometry
    [ "$WIDTH $HEIGHT" = "$CLIENT_WIDTH $CLIENT_HEIGHT" ] ||
        fail "$wm: client size ${WIDTH}x${HEIGHT}"
    ((TOP > 0)) || fail "$wm: no frame: $LEFT $RIGHT $TOP $BOTTOM"
    echo "$wm: $PLACE"
    stop_luapad
    last_wm=$wm
    kill -KILL "$WM_PID" # fluxbox may deadlock on SIGTERM
    wait "$WM_PID" 2>/dev/null || true
done

# A manager killed outright leaves _NET_SUPPORTED and _NET_SUPPORTING_WM_CHECK on the root.
start_wm "$last_wm"
kill -KILL "$WM_PID"
wait "$WM_PID" 2>/dev/null || true
WM_PID=
xprop -root _NET_SUPPORTED | grep -q _NET_REQUEST_FRAME_EXTENTS ||
    fail "$last_wm left no stale _NET_SUPPORTED behind"
start_luapad
wait_main_window "stale manager"
read -r X Y < <(xwininfo -id "$WIN" | awk '/Absolute upper-left/ {p = p $4 " "} END {print p}')
[ "$X $Y" = "$CENTRED_CLIENT" ] || fail "with a stale manager's properties at $X,$Y"
echo "window managers e2e passed"
