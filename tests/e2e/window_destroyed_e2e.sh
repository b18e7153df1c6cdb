#!/usr/bin/env bash
# The main window destroyed by another client (XDestroyWindow, as `xdotool windowclose`
# does) under each window manager named (openbox, fluxbox, icewm) and with none: luapad
# ends as a close ends it, exit code 0, with all it printed and nothing on standard error,
# never left running without a window.
. "$(dirname "$0")/lib.sh"
[ $# -gt 0 ] || set -- openbox fluxbox icewm

# Waits for luapad's main window (by its caption: a manager may show windows of its own)
# and sets WIN.
wait_main_window() {
    wait_for until_up_or_gone "$APP_PID" main_window || true
    main_window || fail "$1: no window"
    WIN=$(xdotool search --all --onlyvisible --pid "$APP_PID" --name "$CAPTION" | head -n1)
}
main_window() {
    xdotool search --all --onlyvisible --pid "$APP_PID" --name "$CAPTION" >/dev/null 2>&1
}

# Runs the default script, destroys the window from outside and checks the end.
run_and_destroy() {
    start_luapad
    wait_main_window "$1"
    click_run
    wait_lines "$DEFAULT_LINES"
    xdotool windowclose "$WIN"
    wait_exit
    [ "$STATUS" -eq 0 ] || fail "$1: exit code $STATUS after the window was destroyed"
    [ "$(cat "$OUT")" = "$DEFAULT_OUTPUT" ] || fail "$1: output"
    [ ! -s "$ERR" ] || fail "$1: unexpected standard error"
    rm -f "$WORK/pipe"
    echo "$1: ended"
}

start_xvfb
export XDG_RUNTIME_DIR=$WORK/runtime
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
run_and_destroy "no manager"
for wm in "$@"; do
    start_wm "$wm"
    run_and_destroy "$wm"
    kill -KILL "$WM_PID" # fluxbox may deadlock on SIGTERM
    wait "$WM_PID" 2>/dev/null || true
    WM_PID=
done
echo "window destroyed e2e passed"
