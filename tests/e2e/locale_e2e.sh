#!/usr/bin/env bash
# Under a German locale with Turkish character rules, scripts typed into the window see
# numbers, string order, dates and case as the stand-alone lua5.1 interpreter shows them
# (the "C" locale) until they call os.setlocale themselves.
. "$(dirname "$0")/lib.sh"
LUAPAD_ENV=(-u LC_ALL -u LANGUAGE "LOCPATH=${LUAPAD_LOCALES:?directory of the compiled locales}"
    LANG=de_DE.UTF-8 LC_CTYPE=tr_TR.UTF-8 TZ=UTC)

cat >"$WORK/script.lua" <<'LUA'
print(0.5, 1e15/7, tonumber("2.5"), "2.5" * 2, string.format("%.2f|%5.1f", 3.25, -0.5))
print("a" < "B", "\195\164" < "z", "Z" < "a", string.upper("i"), string.lower("I"))
print(os.date("%c", 86400), os.date("%x %X %p %A %B", 86400))
print(os.setlocale(nil, "numeric"), os.setlocale(nil, "collate"), os.setlocale(nil, "time"))
print(os.setlocale(nil, "monetary"), os.setlocale("", "numeric"), 0.5)
LUA
expected=$(env "${LUAPAD_ENV[@]}" lua5.1 "$WORK/script.lua")
# The interpreter's own view, so that the comparison below cannot pass on a missing locale.
[ "$(head -n1 <<<"$expected")" = $'0.5\t1.4285714285714e+14\t2.5\t5\t3.25| -0.5' ] &&
    [ "$(tail -n1 <<<"$expected")" = $'C\tde_DE.UTF-8\t0,5' ] ||
    fail "lua5.1 does not show the C locale and then German numbers: $expected"

start_x
start_luapad
wait_window
clear_memo
while IFS= read -r line; do
    xdotool type --delay 5 "$line"
    xdotool key Return
done <"$WORK/script.lua"
click_run
wait_lines 5
[ "$(cat "$OUT")" = "$expected" ] || fail "output differs from lua5.1's:"$'\n'"$expected"

close_window
echo "locale e2e passed"
