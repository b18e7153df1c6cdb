#!/usr/bin/env bash
# Korean typed through an input method (IBus with its Hangul engine) under a Korean locale:
# the keys g k s r m f in Hangul mode make "한글", and a script printing it prints it. Run it
# under its own session bus: dbus-run-session -- bash ime_e2e.sh.
. "$(dirname "$0")/lib.sh"
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "no session bus"
LUAPAD_ENV=(-u LC_ALL "LOCPATH=${LUAPAD_LOCALES:?directory of the compiled locales}"
    LANG=ko_KR.UTF-8 QT_IM_MODULE=ibus)
IBUS_PID=
trap '[ -z "$IBUS_PID" ] || kill "$IBUS_PID" 2>/dev/null; cleanup' EXIT

start_x
export XDG_CONFIG_HOME=$WORK/config XDG_CACHE_HOME=$WORK/cache
ibus-daemon --panel=disable --emoji-extension=disable --cache=none >"$WORK/ibus.log" 2>&1 &
IBUS_PID=$!
wait_for ibus address || fail "ibus-daemon did not start"
wait_for sh -c 'ibus list-engine | grep -qw hangul' || fail "no Hangul engine"
ibus engine hangul
wait_for sh -c '[ "$(ibus engine)" = hangul ]' || fail "the Hangul engine is not active"
LUAPAD_ENV+=("IBUS_ADDRESS=$(ibus address)")

start_luapad
wait_window
clear_memo
xdotool type --delay 20 'print("'
xdotool key --delay 50 Hangul # into Hangul mode
xdotool type --delay 50 gksrmf
xdotool key --delay 50 Hangul # back, which commits the syllables being composed
xdotool type --delay 20 '")'
click_run
wait_lines 1
[ "$(cat "$OUT")" = "한글" ] || fail "typed Hangul did not arrive"

close_window
echo "input method e2e passed"
