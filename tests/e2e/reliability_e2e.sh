#!/usr/bin/env bash
# The real program, typed into under a real X server, in the cases where the process itself
# is at stake: standard output closed (luapad >&-), a script's own os.exit, and a script's
# output file that has to be complete once the window is closed.
. "$(dirname "$0")/lib.sh"

start_x

# Starts luapad with standard output as given ("closed" or a file) and waits for its window.
launch() {
    if [ "$1" = closed ]; then
        "$LUAPAD" >&- 2>"$ERR" &
    else
        "$LUAPAD" >"$1" 2>"$ERR" &
    fi
    APP_PID=$!
    wait_window
}

# Replaces the memo's text by typing $1, then presses Run.
run_typed() {
    click_at 100 100
    xdotool key ctrl+a BackSpace
    xdotool type --delay 5 "$1"
    click_run
}

# Standard output closed: what the script prints must not reach whatever took its number
# (the X connection, or a file the script opened), and the window goes on running scripts.
launch closed
run_typed "local f = io.open('$WORK/data', 'w') print('stray') f:write('data') f:close()"
wait_for test -s "$WORK/data" || fail "the script did not run with standard output closed"
[ "$(cat "$WORK/data")" = data ] || fail "print went into the script's file: $(cat "$WORK/data")"
run_typed "print(string.rep('x', 5000)) io.open('$WORK/again', 'w'):close()"
wait_for test -e "$WORK/again" || fail "the window stopped working after writes to a closed stdout"
xdotool key alt+F4
wait_exit
[ "$STATUS" -eq 0 ] || fail "exit code $STATUS with standard output closed"
[ ! -s "$ERR" ] || fail "unexpected standard error"

# os.exit ends the program with the script's code, and what the script wrote is flushed.
launch "$OUT"
run_typed "print('bye') io.write('unterminated') os.exit(3)"
wait_exit
[ "$STATUS" -eq 3 ] || fail "exit code $STATUS after os.exit(3)"
[ "$(cat "$OUT")" = $'bye\nunterminated' ] || fail "output before os.exit lost"

# A script's default output file is complete once the window is closed.
launch "$OUT"
run_typed "io.output('$WORK/file') io.write('first ', string.rep('y', 3))"
run_typed "io.write(' second') io.open('$WORK/second', 'w'):close()"
wait_for test -e "$WORK/second" || fail "the second run did not happen"
xdotool key alt+F4
wait_exit
[ "$STATUS" -eq 0 ] || fail "exit code $STATUS after Alt+F4"
[ "$(cat "$WORK/file")" = "first yyy second" ] || fail "output file: '$(cat "$WORK/file")'"
echo "reliability e2e passed"
