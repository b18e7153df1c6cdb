#!/usr/bin/env bash
# Without a display to connect to: one line on standard error, exit code 1, no core dump;
# --help and --version answer all the same, with exit code 0.
#   no_display_e2e.sh VERSION
set -uo pipefail
LUAPAD=${LUAPAD:?}
VERSION=${1:?version}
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

nodisplay=(env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE -u QT_QPA_PLATFORM)
answer() { # expected exit code, expected standard output (a glob), arguments
    local code=$1 expected=$2 out status
    shift 2
    out=$("${nodisplay[@]}" "$LUAPAD" "$@" 2>"$ERRFILE")
    status=$?
    [ "$status" -eq "$code" ] || { echo "FAIL $*: exit $status" >&2; exit 1; }
    # shellcheck disable=SC2053
    [[ $out == $expected ]] || { echo "FAIL $*: prints '$out'" >&2; exit 1; }
}
ERRFILE=$(mktemp)
trap 'rm -f "$ERRFILE"' EXIT
answer 0 "luapad $VERSION" --version
answer 0 "Usage: luapad *--help*--version*" --help
answer 0 "luapad $VERSION" -platform xcb --version # the toolkit's options may come first
# Output that cannot be written is an error, not a silent success.
"${nodisplay[@]}" "$LUAPAD" --version >/dev/full 2>/dev/null &&
    { echo "FAIL --version >/dev/full: exit 0" >&2; exit 1; }
echo "no-display e2e passed"
