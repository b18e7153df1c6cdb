#!/usr/bin/env bash
# Without a display to connect to: one line on standard error, exit code 1, no core dump.
set -uo pipefail
LUAPAD=${LUAPAD:?}
check() { # label, then the environment change as `env` arguments
    local label=$1 err status lines
    shift
    err=$(env "$@" "$LUAPAD" 2>&1 >/dev/null)
    status=$?
    lines=$(printf '%s\n' "$err" | wc -l)
    [ "$status" -eq 1 ] || { echo "FAIL $label: exit $status" >&2; exit 1; }
    [ "$lines" -eq 1 ] || { echo "FAIL $label: $lines lines: $err" >&2; exit 1; }
    case $err in *display*) ;; *) echo "FAIL $label: says '$err'" >&2; exit 1 ;; esac
    echo "$label: $err"
}
check "no DISPLAY" -u DISPLAY -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE -u QT_QPA_PLATFORM
check "dead DISPLAY" -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE DISPLAY=:987
echo "no-display e2e passed"
