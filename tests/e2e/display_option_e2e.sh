#!/usr/bin/env bash
# The toolkit's own options name the display: luapad starts where -display points, with
# DISPLAY unset or naming a display that does not exist, as the toolkit itself would.
. "$(dirname "$0")/lib.sh"

start_xvfb
export XDG_RUNTIME_DIR=$WORK/runtime
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
display=$DISPLAY

shows_window() { # label, the environment change as `env` arguments, `--`, luapad's arguments
    local label=$1 changes=()
    shift
    while [ "$1" != -- ]; do changes+=("$1") && shift; done
    shift
    env "${changes[@]}" "$LUAPAD" "$@" >/dev/null 2>"$ERR" &
    APP_PID=$!
    wait_for until_up_or_gone "$APP_PID" \
        env DISPLAY="$display" xdotool search --onlyvisible --pid "$APP_PID" --name . ||
        true
    gone "$APP_PID" && fail "$label: luapad ended"
    DISPLAY=$display xdotool search --onlyvisible --pid "$APP_PID" --name . >/dev/null ||
        fail "$label: no window"
    kill "$APP_PID"
    wait "$APP_PID" 2>/dev/null || true
    APP_PID=
    echo "$label: window shown"
}
shows_window "DISPLAY unset" -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -- -display "$display"
shows_window "DISPLAY dead" -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:987 -- -display "$display"
shows_window "-platform before QT_QPA_PLATFORM" DISPLAY="$display" QT_QPA_PLATFORM=offscreen -- \
    -platform xcb
echo "display option e2e passed"
