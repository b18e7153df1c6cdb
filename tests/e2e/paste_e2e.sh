#!/usr/bin/env bash
# Pasting into the memo with Ctrl+V, Shift+Insert and a middle click: with nothing copied,
# or the program that copied gone, nothing is inserted and luapad lives on; with text
# copied, the text arrives, and only the text where richer formats are offered first; what
# runs is what the box shows, and a copy from the box offers plain text alone.
#
#   paste_e2e.sh CLIPBOARD_OWNER
. "$(dirname "$0")/lib.sh"
CLIPBOARD_OWNER=$1

start_x
start_luapad
wait_window
lines=0

# Runs the memo's text and checks it printed exactly $1; $2 says what came before.
run_expect() {
    local expected=$1 n
    n=$(wc -l <<<"$expected")
    click_run 2>/dev/null || { kill -0 "$APP_PID" 2>/dev/null || fail "luapad died after $2"; }
    lines=$((lines + n))
    wait_for sh -c "[ \$(wc -l <'$OUT') -ge $lines ] || ! kill -0 $APP_PID" ||
        fail "expected $lines lines of output"
    kill -0 "$APP_PID" 2>/dev/null || fail "luapad died after $2"
    [ "$(tail -n "$n" "$OUT")" = "$expected" ] || fail "output after $2"
}

# Each gesture at the end of the text (a click below the last line puts the caret there:
# near the memo's bottom, below the default script), then a run that shows the text is as
# it was.
below_text=("$((MEMO_LEFT + MEMO_WIDTH / 2))" "$((MEMO_TOP + MEMO_HEIGHT - 20))")
paste_all_ways() {
    click_at "${below_text[@]}"
    xdotool key ctrl+v
    run_expect "$2" "Ctrl+V ($1)"
    xdotool key shift+Insert
    run_expect "$2" "Shift+Insert ($1)"
    click_at "${below_text[@]}" 2
    run_expect "$2" "middle click ($1)"
}

# Copies $2 into selection $1 (clipboard or primary) with xclip, which owns it until it is
# killed or another program takes the selection; sets OWNER to its process.
copy() {
    printf '%s' "$2" | xclip -quiet -selection "$1" -i >/dev/null 2>&1 &
    OWNER=$!
    wait_for sh -c "[ \"\$(xclip -o -selection $1)\" = \"$2\" ]" || fail "xclip did not copy to $1"
}

replace_text() {
    clear_memo
    xdotool type --delay 5 "$1"
}

# Nothing copied in this X session yet.
xclip -o -selection clipboard >/dev/null 2>&1 && fail "the clipboard is not empty"
paste_all_ways "nothing copied" "$DEFAULT_OUTPUT"

# Copied text arrives, from the clipboard and from the primary selection.
replace_text ""
copy clipboard "print('from the clipboard')"
clipboard_owner=$OWNER
xdotool key ctrl+v
run_expect "from the clipboard" "Ctrl+V (text copied)"
replace_text "" # selecting all makes luapad the owner of the primary selection
copy primary "print('from the selection')"
click_memo 2
run_expect "from the selection" "middle click (text selected)"

# The programs that copied have ended: the selections have no owner again.
replace_text "print('kept')"
copy primary "print('gone')"
kill "$OWNER" "$clipboard_owner"
for selection in clipboard primary; do
    wait_for sh -c "! xclip -o -selection $selection" || fail "$selection still owned"
done
paste_all_ways "owner gone" "kept"

# A clipboard that offers a Markdown table, then HTML, before its text: the text arrives,
# and a run prints what the two lines it shows print.
clipboard_offers_first() { xclip -o -selection clipboard -t TARGETS | head -n 3 | grep -q "$1"; }
clipboard_holds() { [ "$(xclip -o -selection clipboard)" = "$1" ]; }
replace_text ""
printf '| print("A") |\n|---|\n| print("B") |\n' >"$WORK/markdown"
printf '<table><tr><td>print("A")</td></tr><tr><td><img src="/dev/zero"></td></tr></table>' \
    >"$WORK/html"
shown=$'print("A")\nprint("B")'
printf '%s' "$shown" >"$WORK/text"
"$CLIPBOARD_OWNER" text/markdown "$WORK/markdown" text/html "$WORK/html" \
    text/plain "$WORK/text" >"$WORK/owner.out" 2>/dev/null &
OWNER=$!
wait_for grep -q owned "$WORK/owner.out" || fail "the clipboard owner did not start"
wait_for clipboard_offers_first markdown || fail "the clipboard does not offer Markdown first"
xdotool key ctrl+v
run_expect $'A\nB' "Ctrl+V (Markdown and HTML offered first)"

# A clipboard that offers one text target alone, read as what it is: a charset named in
# either case, UTF8_STRING, TEXT answered in UTF-8 (as xclip and many programs answer it),
# COMPOUND_TEXT with Latin-1 and a UTF-8 segment, STRING in Latin-1.
kill "$OWNER"
utf8=$'print("\u00fcn\u00ef \ud55c")'
compound=$'print("\xfcn\xef \e%G\xed\x95\x9c\e%@")'
latin1=$'print("\xfcn\xef")'
alone=("text/plain;charset=utf-8" "text/plain;charset=UTF-8" UTF8_STRING TEXT COMPOUND_TEXT STRING)
bytes=("$utf8" "$utf8" "$utf8" "$utf8" "$compound" "$latin1")
for i in "${!alone[@]}"; do
    replace_text ""
    printf '%s' "${bytes[i]}" >"$WORK/target"
    xclip -quiet -selection clipboard -t "${alone[i]}" -i "$WORK/target" >/dev/null 2>&1 &
    OWNER=$!
    wait_for sh -c "xclip -o -selection clipboard -t TARGETS | grep -qxF '${alone[i]}'" ||
        fail "xclip does not offer ${alone[i]}"
    xdotool key ctrl+v
    expected=$'\u00fcn\u00ef \ud55c'
    [ "${alone[i]}" != STRING ] || expected=$'\u00fcn\u00ef'
    run_expect "$expected" "Ctrl+V (${alone[i]} alone)"
    kill "$OWNER"
done
"$CLIPBOARD_OWNER" text/plain "$WORK/text" >"$WORK/owner.out" 2>/dev/null &
OWNER=$!
wait_for grep -q owned "$WORK/owner.out" || fail "the clipboard owner did not start"
replace_text ""
xdotool key ctrl+v

# Copied back from the box: the two lines as they show, and in no format but text.
click_memo
xdotool key ctrl+a ctrl+c
wait_for clipboard_holds "$shown" || fail "the box does not copy the two lines it shows"
kill "$OWNER"
targets=$(xclip -o -selection clipboard -t TARGETS)
if grep -Eiq 'html|markdown|opendocument|rtf' <<<"$targets"; then
    fail "the box offers rich text: $targets"
fi

close_window
echo "paste e2e passed"
