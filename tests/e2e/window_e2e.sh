#!/usr/bin/env bash
# The real program under a real X server: the window comes up centred with its caption,
# clicks run the script, typed text runs, Alt+F4 ends it with exit code 0.
. "$(dirname "$0")/lib.sh"
SHOT=${1:-$WORK/luapad.png}

start_x
start_luapad
wait_window

[ "$(xdotool getwindowname "$WIN")" = "01. 루아 초기화 및 설정" ] || fail "caption"

# Centred: the frame's middle is the screen's middle, within the frame's own thickness.
window_geometry
[ "$WIDTH" -eq 379 ] && [ "$HEIGHT" -eq 316 ] || fail "client size ${WIDTH}x${HEIGHT}"
frame_cx=$((X - LEFT + (WIDTH + LEFT + RIGHT) / 2))
frame_cy=$((Y - TOP + (HEIGHT + TOP + BOTTOM) / 2))
((frame_cx >= 640 - 2 && frame_cx <= 640 + 2)) || fail "not centred across: $frame_cx"
((frame_cy >= 512 - TOP && frame_cy <= 512 + TOP)) || fail "not centred down: $frame_cy"

expected=$'0\n11\n222\n3333\n44444\n555555\n6666666\n77777777\n888888888\n9999999999'
click_run
wait_lines 10
[ "$(cat "$OUT")" = "$expected" ] || fail "first click output"
click_run
wait_lines 20
[ "$(cat "$OUT")" = "$expected"$'\n'"$expected" ] || fail "second click output"

screenshot "$SHOT"

# Type a new script into the memo and run it.
click_at 100 100
xdotool key ctrl+a BackSpace
xdotool type --delay 5 "x = 6 * 7"
xdotool key Return
xdotool type --delay 5 "print('typed', x)"
click_run
wait_lines 21
[ "$(tail -n1 "$OUT")" = $'typed\t42' ] || fail "typed text output"

xdotool key alt+F4
wait_exit
[ "$STATUS" -eq 0 ] || fail "exit code $STATUS after Alt+F4"
[ ! -s "$ERR" ] || fail "unexpected standard error"
echo "window e2e passed"
