#!/usr/bin/env bash
# The window over AT-SPI, the desktop's accessibility bus: a frame with the caption, also
# while minimized, the script box named and described in Korean, and the button, whose
# press action runs the script. Run it under its own session bus: dbus-run-session -- bash atspi_e2e.sh.
. "$(dirname "$0")/lib.sh"
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "no session bus"
LUAPAD_ENV=(QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1)

start_x
# Debian's python3, which has the GObject bindings of the AT-SPI client library. As on a
# desktop, the accessibility bus and its registry run before the program starts.
/usr/bin/python3 "$(dirname "$0")/atspi_e2e.py" --start-bus || fail "no accessibility bus"
start_luapad
wait_window
/usr/bin/python3 "$(dirname "$0")/atspi_e2e.py" || fail "AT-SPI"
wait_lines "$DEFAULT_LINES"
[ "$(cat "$OUT")" = "$DEFAULT_OUTPUT" ] || fail "output of the press"

# A screen reader lists windows by name, minimized ones too.
xdotool windowminimize "$WIN"
wait_for iconic || fail "the window was not minimized"
/usr/bin/python3 "$(dirname "$0")/atspi_e2e.py" --minimized || fail "AT-SPI, minimized"
xdotool windowactivate "$WIN"
wait_for focused || fail "window not focused again"

close_window
echo "AT-SPI e2e passed"
