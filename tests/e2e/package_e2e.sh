#!/usr/bin/env bash
# The Debian package the build makes: luapad_<version>_amd64.deb, holding under /usr what
# `cmake --install` installs, depending on the libraries the binary links (dpkg-shlibdeps'
# versions) and on what it loads unlinked; the program unpacked from it starts under Xvfb
# and runs its script.
#   package_e2e.sh BUILD_DIR VERSION
. "$(dirname "$0")/lib.sh"
BUILD=${1:?build directory}
VERSION=${2:?version}

cpack --config "$BUILD/CPackConfig.cmake" -B "$WORK/package" >"$WORK/cpack.log" 2>&1 ||
    { cat "$WORK/cpack.log" >&2; fail "cpack"; }
DEB=$WORK/package/luapad_${VERSION}_amd64.deb
[ -f "$DEB" ] || fail "no $(basename "$DEB") among: $(ls "$WORK/package")"

fields=$(dpkg-deb -f "$DEB" Package Version Architecture)
[ "$fields" = $'Package: luapad\nVersion: '"$VERSION"$'\nArchitecture: amd64' ] ||
    fail "control fields: $fields"

# Exactly what an install puts under a prefix, the prefix being /usr.
cmake --install "$BUILD" --prefix "$WORK/installed" >/dev/null
installed=$(cd "$WORK/installed" && find . -type f | sed 's|^\.|./usr|' | sort)
packaged=$(dpkg-deb -c "$DEB" | awk '$1 !~ /^d/ {print $6}' | sort)
[ "$packaged" = "$installed" ] || fail "package holds:"$'\n'"$packaged"

# Libraries with the versions dpkg-shlibdeps found in the binary; the Wayland platform and
# the window's fonts, which nothing links, named by the build.
depends=", $(dpkg-deb -f "$DEB" Depends),"
for needed in 'libc6 (>= ' 'libqt6core6 (>= ' 'libqt6gui6 (>= ' 'libqt6widgets6 (>= ' \
    'liblua5.1-0,' 'libxcb1,' 'qt6-wayland,' 'fonts-nanum,'; do
    [[ $depends == *", $needed"* ]] || fail "Depends lacks '$needed':$depends"
done

dpkg-deb -x "$DEB" "$WORK/root"
LUAPAD=$WORK/root/usr/bin/luapad
start_x
start_luapad
wait_window
[ "$(xdotool getwindowname "$WIN")" = "$CAPTION" ] || fail "caption"
click_run
wait_lines 10
[ "$(tail -n10 "$OUT")" = "$DEFAULT_OUTPUT" ] || fail "output"
close_window
echo "package e2e passed"
