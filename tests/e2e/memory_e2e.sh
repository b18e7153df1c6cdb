#!/usr/bin/env bash
# The window under a memory limit (`ulimit` option and value in $1 and $2, as `-v 262144`),
# the toolkit's start-up included: scripts beyond memory and another coroutine grown with
# the heap full fail with Lua's memory error; then, with the heap held at its cap, a click
# into the box, typing, a paste of $3 MB, a resize and a run that frees the heap all work,
# and the text in the box is kept.
. "$(dirname "$0")/lib.sh"
SCRIPT_CASE=${SCRIPT_CASE:?path to script_case, which gives the texts of the script cases}

limit_option=$1 limit_kib=$2 paste_mb=$3
skip_unless_the_limit_holds "$limit_option" "$limit_kib"
start_x
ulimit -S "$limit_option" "$limit_kib"
start_luapad
ulimit -S "$limit_option" unlimited
wait_window
lines=0

replace_text() {
    clear_memo
    xdotool type --delay 5 "$1"
}

# Runs the memo's text and waits for the line it prints, $1; all of them are checked at the
# end.
printed=
run_expect() {
    click_run
    lines=$((lines + 1))
    printed+=$1$'\n'
    wait_for sh -c "[ \$(wc -l <'$OUT') -ge $lines ] || ! kill -0 $APP_PID" ||
        fail "expected $lines lines of output"
    kill -0 "$APP_PID" 2>/dev/null || fail "luapad died: $2"
    [ "$(tail -n 1 "$OUT")" = "$1" ] || fail "output after $2"
}

# Makes xclip the owner of the clipboard, holding the file $1; sets clipboard_owner.
copy_file() {
    xclip -quiet -selection clipboard -i "$1" >/dev/null 2>&1 &
    clipboard_owner=$!
    wait_for sh -c "[ \$(xclip -o -selection clipboard | wc -c) -eq $(wc -c <"$1") ]" ||
        fail "xclip did not copy"
}

# Pastes the script case named $1 in place of the box's text, and runs it: it prints a line.
run_case() {
    "$SCRIPT_CASE" "$1" >"$WORK/case.lua"
    copy_file "$WORK/case.lua"
    clear_memo
    xdotool key ctrl+v
    run_expect "$("$SCRIPT_CASE" -p "$1")" "$1"
    kill "$clipboard_owner"
}

run_case StringRepBeyondMemory
run_case ResumeWithManyArgumentsHeapFull
run_case GetinfoLinesOfAnotherCoroutineHeapFull

# A global that holds the heap at its cap.
replace_text "$("$SCRIPT_CASE" FillHeapWithGlobal)"
click_run
replace_text "print(collectgarbage('count') > 8 * 1024)"
run_expect true "the heap filled"

# A click into the box and typing; then a paste at the end of the text: comment lines.
head -c $((paste_mb << 20)) < <(yes -- "-- $(printf "%077d" 0)") >"$WORK/paste.lua"
copy_file "$WORK/paste.lua"
replace_text "print('typed')"
xdotool key Return ctrl+v
run_expect typed "a paste of $paste_mb MB"
kill "$clipboard_owner"

# A resize, and a run that frees the heap.
xdotool windowsize "$WIN" 500 400
replace_text "$("$SCRIPT_CASE" FreeHeapGlobal)"
run_expect "$("$SCRIPT_CASE" -p FreeHeapGlobal)" "the freeing run"
close_window
[ "$(cat "$OUT")" = "${printed%$'\n'}" ] || fail "more output than each run's line"
grep -q "event was dropped" "$ERR" && echo "(an event met no memory, and was dropped)"
echo "memory e2e passed ($limit_option $limit_kib, $paste_mb MB pasted)"
