#!/usr/bin/env bash
# Single lines of a few sizes around what the memory limit lets the box lay out, pasted
# under an address-space limit with Ctrl+A Ctrl+V, the middle button and the context menu:
# each one either arrives (a run prints what it prints) or is refused with a message box
# and the box's text kept (a run prints what it printed before); luapad lives on and takes
# events after either. The smallest must arrive and the largest be refused; each that
# arrived then takes a typed character.
#
#   long_paste_e2e.sh LIMIT_KIB SIZE_KIB...   (sizes from the smallest to the largest)
. "$(dirname "$0")/lib.sh"
limit_kib=$1
shift
sizes=("$@")

skip_unless_the_limit_holds -v "$limit_kib"
start_x
ulimit -S -v "$limit_kib"
start_luapad
ulimit -S -v unlimited
wait_window
lines=0

windows() { xdotool search --onlyvisible --pid "$APP_PID" --name . 2>/dev/null | wc -l; }
box_shown() { (($(windows) > 1)); }
alive() { kill -0 "$APP_PID" 2>/dev/null || fail "luapad died: $1"; }

# Waits for the next line of output and sets PRINTED to it.
next_line() {
    lines=$((lines + 1))
    wait_for sh -c "[ \$(wc -l <'$OUT') -ge $lines ] || ! kill -0 $APP_PID" ||
        fail "expected $lines lines of output ($1)"
    alive "$1"
    PRINTED=$(sed -n "${lines}p" "$OUT")
}

replace_text() {
    clear_memo
    xdotool type --delay 5 "$1"
}

# Owns selection $1 (clipboard or primary) with a line of $2 KiB that begins with the Lua
# code $3 and ends in a comment.
copy_line() {
    [ -z "${OWNER:-}" ] || kill "$OWNER" 2>/dev/null || true
    { printf '%s --' "$3"; head -c $(($2 * 1024 - ${#3} - 3)) /dev/zero | tr '\0' x; } \
        >"$WORK/line.lua"
    xclip -quiet -selection "$1" -i "$WORK/line.lua" >/dev/null 2>&1 &
    OWNER=$!
    timeout=60 wait_for sh -c "[ \$(xclip -o -selection $1 | wc -c) -eq $(($2 * 1024)) ]" ||
        fail "xclip did not copy"
}

# After a paste: a run, which prints "pasted" or, when the paste was refused and its
# message box dismissed, "kept" (a click on Run while the box is shown does not reach it,
# so Run is clicked again after the box). Sets OUTCOME to pasted or refused.
dismiss_box() {
    xdotool key Return
    timeout=60 wait_for sh -c "[ \$(xdotool search --onlyvisible --pid $APP_PID --name . | wc -l) -le 1 ]" ||
        fail "the message box stays after the refused $1"
}
# A space typed at the start of the text a paste has just brought: it runs as before, or
# the key is refused with a message box where the memory left cannot lay the line out
# again.
type_into_line() {
    click_memo # the focus is on Run, clicked last
    xdotool key ctrl+Home space
    click_run
    wait_for line_or_box || fail "neither output nor a message box after typing"
    if box_shown; then
        echo "(typing into the $1 was refused)"
        dismiss_box "typing"
        has_lines $((lines + 1)) || click_run
    fi
    next_line "typing into the $1"
    [ "$PRINTED" = pasted ] || fail "typing into the $1: $PRINTED"
}
line_or_box() { has_lines $((lines + 1)) || box_shown || ! kill -0 "$APP_PID"; }
outcome() {
    local box=0
    click_run
    wait_for line_or_box || fail "neither output nor a message box after $1"
    alive "$1"
    if box_shown; then
        box=1
        dismiss_box "$1"
        has_lines $((lines + 1)) || click_run
    fi
    next_line "$1"
    if [ "$PRINTED" = kept ]; then
        if ((box == 0)); then
            timeout=60 wait_for box_shown || fail "no message box after the refused $1"
            dismiss_box "$1"
        fi
        alive "$1"
        OUTCOME=refused
    else
        [ "$PRINTED" = pasted ] || fail "output after $1: $PRINTED"
        ((box == 0)) || fail "a message box after $1, which arrived"
        OUTCOME=pasted
        type_into_line "$1"
    fi
    # The window takes events after either: a new text typed and run.
    replace_text "print('kept')"
    click_run
    next_line "typing after $1"
    [ "$PRINTED" = kept ] || fail "typing after $1 did not take"
}

replace_text "print('kept')"
first=${sizes[0]} last=${sizes[-1]}
for kib in "${sizes[@]}"; do
    copy_line clipboard "$kib" "print('pasted')"
    click_memo
    xdotool key ctrl+a ctrl+v
    outcome "Ctrl+A Ctrl+V of $kib KiB"
    echo "$kib KiB under $limit_kib KiB: $OUTCOME"
    [ "$kib" != "$first" ] || [ "$OUTCOME" = pasted ] || fail "$kib KiB was refused"
    [ "$kib" != "$last" ] || [ "$OUTCOME" = refused ] || fail "$kib KiB was pasted"
done

# The middle button and the context menu's Paste, into the empty first line of a text
# whose second prints whether the first was pasted: the smallest size arrives, the largest
# is refused.
first_line=("$((MEMO_LEFT + 10))" "$((MEMO_TOP + 8))")
expected() { [ "$1" = "$first" ] && echo pasted || echo refused; }
empty_line_first() { # selecting all makes luapad the owner of the primary selection
    replace_text 'print(pasted and "pasted" or "kept")'
    xdotool key Home Return
}
for kib in "$first" "$last"; do
    empty_line_first
    copy_line primary "$kib" "local pasted = true"
    click_at "${first_line[@]}" 2
    outcome "middle click of $kib KiB"
    [ "$OUTCOME" = "$(expected "$kib")" ] || fail "middle click of $kib KiB: $OUTCOME"
    empty_line_first
    copy_line clipboard "$kib" "local pasted = true"
    xdotool key ctrl+Home
    click_at "${first_line[@]}" 3
    timeout=30 wait_for box_shown || fail "no context menu"
    xdotool key p # the menu's Paste
    outcome "context menu Paste of $kib KiB"
    [ "$OUTCOME" = "$(expected "$kib")" ] || fail "context menu Paste of $kib KiB: $OUTCOME"
done

kill "$OWNER"
grep -q "event was dropped" "$ERR" && fail "an event was dropped"
close_window
echo "long paste e2e passed ($limit_kib KiB)"
