#!/usr/bin/env bash
# The Debian package as a packager checks it: lintian, every tag it gives decided (the
# source package too), the control fields, the hardening of the binary, the launcher and
# the AppStream metadata it ships, --help and --version without a display; then, as root
# (or with sudo that asks no password), installed with apt, started under Xvfb, run, and
# purged with nothing left behind.
#   package_e2e.sh OUT_DIR VERSION    (OUT_DIR as package_build.sh left it)
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/appstream.sh"
PKG=${1:?output directory of package_build.sh}
VERSION=${2:?version}
ARCH=$(dpkg --print-architecture)
DEB=$PKG/one/luapad_${VERSION}_${ARCH}.deb
CHANGES=$PKG/one/luapad_${VERSION}_${ARCH}.changes
[ -f "$DEB" ] || fail "no $(basename "$DEB") among: $(ls "$PKG/one")"

# The source package, both binary packages and the build's record, with every tag lintian
# has, pedantic ones included. A tag fails the test unless it is one of these, each decided
# for its reason; the releases' lintians know different tags, so each gives some of them.
accepted=(
    # Standards-Version is unstable's policy (4.7.4); the lintian of Debian 12 and 13 knows
    # policy up to 4.6.2 and 4.7.2.
    newer-standards-version
    # Unstable's lintian: Priority: optional is the default from policy 4.7.3 and dpkg
    # 1.22.13 on, but the lintian of Debian 12 and 13 asks for the field (recommended-field).
    redundant-priority-optional-field
    # Unstable's lintian: Rules-Requires-Root: no is the default from dpkg 1.22.13 on; the
    # dpkg of Debian 12 would run the binary targets as root (fakeroot) without it.
    redundant-rules-requires-root-no-field
    # Unstable's lintian: compat 14 is stable only from debhelper 14 on; in Debian 12 and
    # 13 it is experimental, its behaviour still changing. 13 builds alike on all three.
    package-uses-old-debhelper-compat-version
    # Debian 13's and later lintian: tells only that `appstreamcli validate-tree` failed on
    # the package, never which finding, so it would let every AppStream fault to come
    # through. The same validation runs below, failing on every finding but those of
    # appstream.sh (no domain for a reverse-domain id, no homepage).
    appstream-metadata-validation-failed
)
lintian --pedantic --display-info --fail-on none "$CHANGES" >"$WORK/lintian.txt" 2>&1 ||
    { cat "$WORK/lintian.txt" >&2; fail "lintian could not check the package"; }
sed 's/^/lintian: /' "$WORK/lintian.txt"
# Tag lines read "W: luapad source: tag details" or "W: luapad: tag details"; overridden
# tags (O:) and explanations (N:) pass.
undecided=$(sed -n 's/^[EWIPXC]: [^:]*: \([^ ]*\).*/\1/p' "$WORK/lintian.txt" | sort -u |
    grep -vxF -f <(printf '%s\n' "${accepted[@]}") || true)
[ -z "$undecided" ] || fail "lintian tags not decided: $undecided"

fields=$(dpkg-deb -f "$DEB" Package Version Architecture)
[ "$fields" = $'Package: luapad\nVersion: '"$VERSION"$'\nArchitecture: '"$ARCH" ] ||
    fail "control fields: $fields"
# The libraries with the versions dpkg-shlibdeps found in the binary; the window's Korean
# font, which nothing links, with an alternative; the Wayland platform only recommended.
# Where the releases differ, each spelling is given: Debian 13 renamed the toolkit's core
# library for the 64-bit time_t transition, and its Lua library asks for a minimum version
# where Debian 12's asks for none.
depends=", $(dpkg-deb -f "$DEB" Depends),"
depends_on() { # spelling...: one of them starts an entry of Depends
    local spelling
    for spelling in "$@"; do
        [[ $depends == *", $spelling"* ]] && return 0
    done
    fail "Depends lacks '$1':$depends"
}
depends_on 'libc6 (>= '
depends_on 'libqt6core6 (>= ' 'libqt6core6t64 (>= '
depends_on 'libqt6gui6 (>= '
depends_on 'libqt6widgets6 (>= '
depends_on 'liblua5.1-0,' 'liblua5.1-0 (>= '
depends_on 'libxcb1 (>= '
depends_on 'fonts-nanum | fonts-noto-cjk,'
[[ $depends != *qt6-wayland* ]] || fail "Depends names qt6-wayland:$depends"
[ "$(dpkg-deb -f "$DEB" Recommends)" = qt6-wayland ] || fail "Recommends"

dpkg-deb -x "$DEB" "$WORK/root"
# Every line but control-flow protection, which the C start files of Debian 12 and 13
# (built without it) take from every program linked with them; and branch protection,
# which only AArch64 has, where hardening-check knows it (from Debian 13 on).
hardening=(hardening-check --nocfprotection)
if [[ $(hardening-check --help 2>&1) == *--nobranchprotection* ]]; then
    hardening+=(--nobranchprotection)
fi
"${hardening[@]}" "$WORK/root/usr/bin/luapad" || fail "hardening-check"
desktop-file-validate "$WORK/root/usr/share/applications/luapad.desktop" || fail "launcher"
# The package's files as lintian validates them, the findings of appstream.sh shown as info.
appstreamcli validate-tree --pedantic --no-net "$(appstream_accepted)" "$WORK/root" ||
    fail "AppStream metadata"
grep -q "<release version=\"$VERSION\" date=\"[0-9-]*\"/>" \
    "$WORK/root/usr/share/metainfo/luapad.metainfo.xml" || fail "no release $VERSION"

# Answers without a display, and with nothing but the C library's locale.
nodisplay=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE)
answers() {
    local help
    [ "$("${nodisplay[@]}" "$1" --version)" = "luapad $VERSION" ] || fail "$1 --version"
    help=$("${nodisplay[@]}" "$1" --help) || fail "$1 --help: exit $?"
    [[ $help == "Usage: luapad "* ]] || fail "$1 --help: $help"
}
answers "$WORK/root/usr/bin/luapad"

. "$(dirname "$0")/may_install.sh"
may_install install
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -qq)
"${apt[@]}" --no-install-recommends install "$DEB" >"$WORK/apt.log" 2>&1 ||
    { cat "$WORK/apt.log" >&2; fail "install"; }
trap '"${apt[@]}" purge luapad >/dev/null 2>&1 || true; cleanup' EXIT
files=$(dpkg-query -L luapad)

answers /usr/bin/luapad
LUAPAD=/usr/bin/luapad
start_x
start_luapad
wait_window
[ "$(xdotool getwindowname "$WIN")" = "$CAPTION" ] || fail "caption"
click_run
wait_lines "$DEFAULT_LINES"
[ "$(tail -n "$DEFAULT_LINES" "$OUT")" = "$DEFAULT_OUTPUT" ] || fail "output"
close_window

"${apt[@]}" purge luapad >"$WORK/apt.log" 2>&1 || { cat "$WORK/apt.log" >&2; fail "purge"; }
! dpkg-query -W -f='${Status}' luapad 2>/dev/null | grep -q installed || fail "still installed"
# The package's files, and its own folders (doc/luapad), are gone.
left=
while read -r f; do
    if [ -f "$f" ] || [ -L "$f" ] || { [ -d "$f" ] && [[ $f == */luapad ]]; }; then
        left+=$f$'\n'
    fi
done <<<"$files"
[ -z "$left" ] || fail "left behind after purge:"$'\n'"$left"
echo "package e2e passed"
