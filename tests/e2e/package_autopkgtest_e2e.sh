#!/usr/bin/env bash
# The package's own tests (debian/tests/control), as Debian's CI runs them: autopkgtest on
# the build package_build.sh left in OUT_DIR/one (the source package and the binaries), on
# this machine (the null testbed). As root, or with sudo that asks no password; it installs
# luapad and what the tests depend on, and luapad is purged again.
#   package_autopkgtest_e2e.sh OUT_DIR VERSION
set -euo pipefail
PKG=${1:?output directory of package_build.sh}
VERSION=${2:?version}
CHANGES=$PKG/one/luapad_${VERSION}_$(dpkg --print-architecture).changes
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -f "$CHANGES" ] || fail "no $(basename "$CHANGES") among: $(ls "$PKG/one")"

. "$(dirname "$0")/may_install.sh"
may_install autopkgtest
WORK=$(mktemp -d)
# The apt that autopkgtest runs waits for a package manager already at work (another
# test's install, an upgrade in the background) rather than failing at once.
{
    [ ! -f /etc/apt/apt.conf ] || echo '#include "/etc/apt/apt.conf";'
    echo 'DPkg::Lock::Timeout "600";'
} >"$WORK/apt.conf"
trap '"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive APT_CONFIG="$WORK/apt.conf" \
    apt-get -y -qq purge luapad >/dev/null 2>&1 || true; rm -rf "$WORK"' EXIT
status=0
"${sudo[@]}" env APT_CONFIG="$WORK/apt.conf" autopkgtest --output-dir "$WORK/out" \
    "$CHANGES" -- null >"$WORK/log" 2>&1 || status=$?
cat "$WORK/out/summary" 2>/dev/null || true
# 0: every test passed (2 would be one skipped, 4 one failed, 8 none run).
[ "$status" -eq 0 ] || { cat "$WORK/log" >&2; fail "autopkgtest: exit $status"; }
for test in command-line run-button; do
    grep -q "^$test  *PASS" "$WORK/out/summary" || fail "$test did not pass"
done
echo "package autopkgtest e2e passed"
