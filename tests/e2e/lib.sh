# shellcheck shell=bash
# Shared steps for end-to-end tests: a real X server (Xvfb) with a small window manager
# (openbox), the real program with its standard output on a pipe, xdotool for input.
# Source it from a test script; everything it starts is stopped when the script exits.
set -euo pipefail

LUAPAD=${LUAPAD:?path to the luapad executable}
WINDOW_FACT=${WINDOW_FACT:?path to window_fact, which tells what the window should be}
E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
WORK=$(mktemp -d)
XVFB_PID=
WM_PID=
APP_PID=
READER_PID=
OUT=$WORK/stdout.txt
ERR=$WORK/stderr.txt

cleanup() {
    local pid
    # A window manager may deadlock in its own SIGTERM handler (fluxbox does, now and then).
    [ -z "$WM_PID" ] || kill -KILL "$WM_PID" 2>/dev/null || true
    for pid in $APP_PID $READER_PID $XVFB_PID; do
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

# How long, in seconds, one step may take before a test gives up on it: a window shown, a
# line printed, the program ended. A sanitizer build on a machine busy with other builds
# and X servers runs many times slower than alone; a wait polls and ends as soon as what it
# waits for has happened, so the bound costs nothing when all goes well. The C++ tests have
# theirs in tests/patience.h.
PATIENCE=120
export PATIENCE # atspi_e2e.py waits as long

# Ends the test as skipped (exit code 77) unless a memory limit, `ulimit -S $1 $2`, holds for
# a program here. qemu-user applies none that a program sets, and one set before it starts
# holds qemu's own memory too, where a mapping may spin rather than fail, deaf to all but
# SIGKILL: memory_limit_probe, a program of the build's architecture, tells, and is given
# 30 s (where it holds, it answers at once).
skip_unless_the_limit_holds() {
    local probe=${MEMORY_LIMIT_PROBE:?path to memory_limit_probe, which tells whether a limit holds}
    (ulimit -S "$1" "$2" && exec timeout -s KILL 30 "$probe" "$2") 2>/dev/null && return
    echo "skipped: the limit (ulimit $1 $2) does not hold for a program here"
    exit 77
}

# Polls `$@` every 50 ms until it succeeds; fails after $timeout seconds ($PATIENCE unless
# set).
wait_for() {
    local deadline=$((SECONDS + ${timeout:-$PATIENCE}))
    until "$@" >/dev/null 2>&1; do
        ((SECONDS < deadline)) || return 1
        sleep 0.05
    done
}

# The virtual screen's size, in pixels.
SCREEN_WIDTH=1280
SCREEN_HEIGHT=1024

# Starts Xvfb on a free display (it picks the number) and sets DISPLAY. It keeps running
# when its last client leaves (-noreset): a reset then races with the next client's
# connection, such as the window manager's.
start_xvfb() {
    start_server Xvfb XVFB_PID "$PATIENCE" test -s "$WORK/display"
    DISPLAY=":$(head -n1 "$WORK/display")"
    export DISPLAY
}

launch_Xvfb() {
    : >"$WORK/display"
    Xvfb -displayfd 3 -noreset -screen 0 "${SCREEN_WIDTH}x${SCREEN_HEIGHT}x24" -nolisten tcp \
        3>"$WORK/display" >>"$WORK/Xvfb.log" 2>&1 &
    XVFB_PID=$!
}

# Starts a window manager on $DISPLAY (openbox unless named: fluxbox, icewm) and waits
# until it frames new windows.
start_wm() {
    start_server "${1:-openbox}" WM_PID "$PATIENCE" wm_ready
}

launch_openbox() {
    openbox --sm-disable --config-file "$E2E_DIR/openbox-rc.xml" >>"$WORK/openbox.log" 2>&1 &
    WM_PID=$!
}

# fluxbox and icewm write their settings under $HOME on their first start: a home of the
# test's own keeps the user's out of it.
launch_fluxbox() {
    mkdir -p "$WORK/home"
    HOME=$WORK/home fluxbox >>"$WORK/fluxbox.log" 2>&1 &
    WM_PID=$!
}

launch_icewm() {
    mkdir -p "$WORK/home"
    HOME=$WORK/home icewm >>"$WORK/icewm.log" 2>&1 &
    WM_PID=$!
}

# Runs `launch_$1`, which starts a server and sets the variable named $2 to its pid, then
# waits until `${@:4}` succeeds, $3 seconds at most in all: a slow start is waited for. One
# that ends before is started again (it lost a race with a neighbour, say), three at most.
start_server() {
    local name=$1 deadline=$((SECONDS + $3)) attempt
    local -n server_pid=$2
    shift 3
    for attempt in 1 2 3; do
        "launch_$name"
        if timeout=$((deadline - SECONDS)) wait_for until_up_or_gone "$server_pid" "$@" &&
            ! gone "$server_pid"; then
            return 0
        fi
        gone "$server_pid" || break
        wait "$server_pid" 2>/dev/null || true
        echo "($name start $attempt ended)" >>"$WORK/$name.log"
        ((SECONDS < deadline)) || break
    done
    cat "$WORK/$name.log" >&2
    fail "$name did not start"
}

# Succeeds once `${@:2}` does, or once process $1 has ended (the caller tells which).
until_up_or_gone() {
    gone "$1" || "${@:2}"
}

# Whether the window manager frames a new window. openbox announces itself on the root
# window well before it has finished starting, and a window mapped in between can stay
# unmapped for good: so a probe window is opened, and opened again if it is not framed.
wm_ready() {
    local probe ready=0
    xlogo -name luapad-e2e-probe >/dev/null 2>&1 &
    probe=$!
    timeout=$((PATIENCE / 4)) wait_for until_up_or_gone "$WM_PID" probe_framed && probe_framed ||
        ready=1
    kill "$probe" 2>/dev/null || true
    wait "$probe" 2>/dev/null || true
    return $ready
}

probe_framed() {
    local id
    id=$(xdotool search --classname luapad-e2e-probe 2>/dev/null | head -n1)
    [ -n "$id" ] && xprop -id "$id" _NET_FRAME_EXTENTS 2>/dev/null | grep -q =
}

# Starts Xvfb and openbox on it.
start_x() {
    start_xvfb
    start_wm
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

# Waits for the main window and sets WIN to its id: shown, framed by the window manager,
# and holding the keyboard focus, so that what is typed next reaches it.
wait_window() {
    wait_for until_up_or_gone "$APP_PID" app_window || true
    app_window || fail "no window"
    WIN=$(xdotool search --onlyvisible --pid "$APP_PID" --name . | head -n1)
    wait_for framed || fail "window not framed"
    wait_for focused || fail "window not focused"
}

app_window() {
    xdotool search --onlyvisible --pid "$APP_PID" --name . >/dev/null 2>&1
}

# The window manager publishes the frame's extents once it has framed the window.
framed() {
    xprop -id "$WIN" _NET_FRAME_EXTENTS 2>/dev/null | grep -q =
}

# Whether the window manager has minimized the window.
iconic() {
    xprop -id "$WIN" WM_STATE 2>/dev/null | grep -q "window state: Iconic"
}

focused() {
    local active
    active=$(xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | awk '{print $NF}')
    [[ $active == 0x* ]] && ((active == WIN))
}

# Clicks at x,y in the window's client area, with button $3 (1, the left, unless named).
click_at() {
    xdotool mousemove --window "$WIN" "$1" "$2" click "${3:-1}"
}

# What the window should be, as the tests define it (window_fact): its caption, what its
# default script prints (without the last newline) and in how many lines, the size of its
# client area and the controls' places in it.
CAPTION=$("$WINDOW_FACT" caption)
DEFAULT_OUTPUT=$("$WINDOW_FACT" default_output)
DEFAULT_LINES=$(wc -l <<<"$DEFAULT_OUTPUT")
facts=$("$WINDOW_FACT" client_size)
read -r CLIENT_WIDTH CLIENT_HEIGHT <<<"$facts"
facts=$("$WINDOW_FACT" memo)
read -r MEMO_LEFT MEMO_TOP MEMO_WIDTH MEMO_HEIGHT <<<"$facts"
facts=$("$WINDOW_FACT" button)
read -r BUTTON_LEFT BUTTON_TOP BUTTON_WIDTH BUTTON_HEIGHT <<<"$facts"
unset facts

click_run() { # the middle of Button1
    click_at $((BUTTON_LEFT + BUTTON_WIDTH / 2)) $((BUTTON_TOP + BUTTON_HEIGHT / 2))
}

# Clicks into the middle of the memo, with button $1 (the left unless named).
click_memo() {
    click_at $((MEMO_LEFT + MEMO_WIDTH / 2)) $((MEMO_TOP + MEMO_HEIGHT / 2)) "${1:-1}"
}

# Empties the memo: a click into it, then all of its text selected and deleted.
clear_memo() {
    click_memo
    xdotool key ctrl+a BackSpace
}

# Waits until $OUT holds at least $1 lines.
wait_lines() {
    wait_for has_lines "$1" || fail "expected $1 lines of output"
}

has_lines() {
    (($(wc -l <"$OUT") >= $1))
}

# Waits for luapad to end and sets STATUS to its exit code.
wait_exit() {
    wait_for gone "$APP_PID" || fail "luapad did not end"
    STATUS=0
    wait "$APP_PID" || STATUS=$?
    APP_PID=
}

gone() {
    ! kill -0 "$1" 2>/dev/null
}

# Closes the window with Alt+F4; luapad must then end with exit code 0.
close_window() {
    xdotool key alt+F4
    wait_exit
    [ "$STATUS" -eq 0 ] || fail "exit code $STATUS after Alt+F4"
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

# Whether the frame of window $WIN is in the middle of the screen; sets PLACE.
frame_centred() {
    window_geometry
    PLACE="frame at $((X - LEFT)),$((Y - TOP)) with extents $LEFT $RIGHT $TOP $BOTTOM"
    [ -n "$LEFT" ] &&
        (((X - LEFT) == (SCREEN_WIDTH - (WIDTH + LEFT + RIGHT)) / 2)) &&
        (((Y - TOP) == (SCREEN_HEIGHT - (HEIGHT + TOP + BOTTOM)) / 2))
}

# Where the client area of a window is placed, "X Y" on the screen, when the frame is
# unknown: in the middle of the screen.
CENTRED_CLIENT="$(((SCREEN_WIDTH - CLIENT_WIDTH) / 2)) $(((SCREEN_HEIGHT - CLIENT_HEIGHT) / 2))"

# Saves a PNG of the window with its frame.
screenshot() {
    window_geometry
    xwd -root -silent | xwdtopnm 2>/dev/null |
        pnmcut $((X - LEFT)) $((Y - TOP)) $((WIDTH + LEFT + RIGHT)) $((HEIGHT + TOP + BOTTOM)) |
        pnmtopng >"$1"
}
