#!/usr/bin/env bash
# `cmake --install` into a scratch prefix: the program, its launcher, its AppStream
# metadata, its manual page, its licence and its icon (SVG, and PNGs of the size their folder names), nothing else; the
# metadata valid in the installed tree (which also finds the launcher it names).
set -euo pipefail
BUILD=${1:?build directory}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
ROOT=$WORK/root
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$BUILD" --prefix "$ROOT" >/dev/null

sizes=(16 22 24 32 48 64 128 256)
expected=(bin/luapad share/applications/luapad.desktop share/metainfo/luapad.metainfo.xml
    share/icons/hicolor/scalable/apps/luapad.svg share/man/man1/luapad.1
    share/doc/luapad/copyright)
for size in "${sizes[@]}"; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/luapad.png")
done
found=$(cd "$ROOT" && find . -type f | sed 's|^\./||' | sort)
[ "$found" = "$(printf '%s\n' "${expected[@]}" | sort)" ] || fail "installed files:"$'\n'"$found"

for size in "${sizes[@]}"; do
    pngtopnm "$ROOT/share/icons/hicolor/${size}x${size}/apps/luapad.png" >"$WORK/icon.pnm"
    info=$(pnmfile "$WORK/icon.pnm")
    case $info in *", $size by $size "*) ;; *) fail "${size}x${size} icon is $info" ;; esac
done

# The findings appstream.sh names (no domain for a reverse-domain id, no homepage) are
# shown, not failed.
. "$(dirname "$0")/appstream.sh"
desktop-file-validate "$ROOT/share/applications/luapad.desktop" || fail "launcher"
appstreamcli validate-tree --no-net "$(appstream_accepted)" "$ROOT" || fail "AppStream metadata"
echo "install e2e passed"
