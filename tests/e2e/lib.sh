# Shared steps for end-to-end tests: a real X server (Xvfb) with a small window manager
# (openbox), the real program with its standard output on a pipe, xdotool for input.
# Source it from a test script; everything it starts is stopped when the script exits.
set -euo pipefail

LUAPAD=${LUAPAD:?path to the luapad executable}
WORK=$(mktemp -d)
XVFB_PID=
WM_PID=
APP_PID=
READER_PID=
OUT=$WORK/stdout.txt
ERR=$WORK/stderr.txt

cleanup() {
    local pid
    for pid in $APP_PID $READER_PID $WM_PID $XVFB_PID; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    echo "--- stdout of luapad:" >&2
    cat "$OUT" >&2 2>/dev/null || true
    echo "--- stderr of luapad:" >&2
    cat "$ERR" >&2 2>/dev/null || true
    exit 1
}

# Polls `$@` every 50 ms until it succeeds; fails after $timeout seconds (default 10).
wait_for() {
    local timeout=${timeout:-10} i
    for ((i = 0; i < timeout * 20; i++)); do
        if "$@" >/dev/null 2>&1; then return 0; fi
        sleep 0.05
    done
    return 1
}

# Starts Xvfb on a free display (it picks the number) and openbox on it.
start_x() {
    local fd_file=$WORK/display
    Xvfb -displayfd 3 -screen 0 "${SCREEN_SIZE:-1280x1024x24}" -nolisten tcp 3>"$fd_file" \
        >/dev/null 2>&1 &
    XVFB_PID=$!
    wait_for test -s "$fd_file" || fail "Xvfb did not start"
    export DISPLAY=":$(head -n1 "$fd_file")"
    openbox >/dev/null 2>&1 &
    WM_PID=$!
    wait_for sh -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'" ||
        fail "openbox did not start"
    export XDG_RUNTIME_DIR=$WORK/runtime
    mkdir -m 700 -p "$XDG_RUNTIME_DIR"
}

# Starts luapad with its standard output on a pipe read into $OUT, and the environment
# changes in the array LUAPAD_ENV (NAME=value words, as env takes them) if set.
start_luapad() {
    mkfifo "$WORK/pipe"
    cat "$WORK/pipe" >"$OUT" &
    READER_PID=$!
    env ${LUAPAD_ENV[@]+"${LUAPAD_ENV[@]}"} "$LUAPAD" >"$WORK/pipe" 2>"$ERR" &
    APP_PID=$!
}

# Waits for the main window and sets WIN to its id.
wait_window() {
    wait_for xdotool search --onlyvisible --pid "$APP_PID" --name . || fail "no window"
    WIN=$(xdotool search --onlyvisible --pid "$APP_PID" --name . | head -n1)
    # the window manager has framed it once it publishes the frame's extents
    wait_for sh -c "xprop -id $WIN _NET_FRAME_EXTENTS | grep -q =" || fail "window not framed"
}

# Clicks at x,y in the window's client area.
click_at() {
    xdotool mousemove --window "$WIN" "$1" "$2" click 1
}

click_run() { click_at 328 20; } # the middle of Button1

# Waits until $OUT holds at least $1 lines.
wait_lines() {
    wait_for sh -c "[ \$(wc -l <'$OUT') -ge $1 ]" || fail "expected $1 lines of output"
}

# Waits for luapad to end and sets STATUS to its exit code.
wait_exit() {
    local i
    for ((i = 0; i < 200; i++)); do
        kill -0 "$APP_PID" 2>/dev/null || break
        sleep 0.05
    done
    kill -0 "$APP_PID" 2>/dev/null && fail "luapad did not end"
    STATUS=0
    wait "$APP_PID" || STATUS=$?
    APP_PID=
}

# Sets X Y (client area on screen), WIDTH HEIGHT, and the frame's LEFT RIGHT TOP BOTTOM.
window_geometry() {
    local info
    info=$(xwininfo -id "$WIN")
    X=$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")
    Y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")
    WIDTH=$(awk '/Width:/ {print $2}' <<<"$info")
    HEIGHT=$(awk '/Height:/ {print $2}' <<<"$info")
    read -r LEFT RIGHT TOP BOTTOM < <(xprop -id "$WIN" _NET_FRAME_EXTENTS | tr -d ',' |
        awk -F' = ' '{print $2}')
}

# Saves a PNG of the window with its frame.
screenshot() {
    window_geometry
    xwd -root -silent | xwdtopnm 2>/dev/null |
        pnmcut $((X - LEFT)) $((Y - TOP)) $((WIDTH + LEFT + RIGHT)) $((HEIGHT + TOP + BOTTOM)) |
        pnmtopng >"$1"
}
