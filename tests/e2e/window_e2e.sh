#!/usr/bin/env bash
# The real program under a real X server: the window comes up centred with its caption,
# clicks run the script, typed text runs, Alt+F4 ends it with exit code 0.
. "$(dirname "$0")/lib.sh"
SHOT=${1:-$WORK/luapad.png}

start_x
start_luapad
wait_window

[ "$(xdotool getwindowname "$WIN")" = "$CAPTION" ] || fail "caption"

# Centred to the pixel: openbox tells the frame's size before the window is mapped, so the
# frame, title bar included, is placed in the middle of the screen from the start
# (on a machine so busy that openbox answers late, by one move once it has framed it).
xprop -root _NET_SUPPORTED | grep -q _NET_REQUEST_FRAME_EXTENTS ||
    fail "openbox does not offer frame extents before mapping"
wait_for frame_centred || { frame_centred; fail "$PLACE"; }
window_geometry
[ "$WIDTH $HEIGHT" = "$CLIENT_WIDTH $CLIENT_HEIGHT" ] || fail "client size ${WIDTH}x${HEIGHT}"
((TOP > BOTTOM)) || fail "no title bar in the frame extents: $LEFT $RIGHT $TOP $BOTTOM"
first_place="$X $Y"

expected=$DEFAULT_OUTPUT
click_run
wait_lines "$DEFAULT_LINES"
[ "$(cat "$OUT")" = "$expected" ] || fail "first click output"
click_run
wait_lines $((2 * DEFAULT_LINES))
[ "$(cat "$OUT")" = "$expected"$'\n'"$expected" ] || fail "second click output"

screenshot "$SHOT"
[ "$X $Y" = "$first_place" ] || fail "the window moved after it was shown: $first_place, then $X $Y"

# Type a new script into the memo and run it.
clear_memo
xdotool type --delay 5 "x = 6 * 7"
xdotool key Return
xdotool type --delay 5 "print('typed', x)"
click_run
wait_lines $((2 * DEFAULT_LINES + 1))
[ "$(tail -n1 "$OUT")" = $'typed\t42' ] || fail "typed text output"

close_window
[ ! -s "$ERR" ] || fail "unexpected standard error"

# With no window manager the frame is unknown, and the client area is centred as before.
kill "$WM_PID"
wait "$WM_PID" 2>/dev/null || true
rm "$WORK/pipe"
start_luapad
wait_for xdotool search --onlyvisible --pid "$APP_PID" --name . || fail "no window without a manager"
WIN=$(xdotool search --onlyvisible --pid "$APP_PID" --name . | head -n1)
read -r X Y < <(xwininfo -id "$WIN" | awk '/Absolute upper-left/ {p = p $4 " "} END {print p}')
[ "$X $Y" = "$CENTRED_CLIENT" ] || fail "without a manager at $X,$Y"
echo "window e2e passed"
