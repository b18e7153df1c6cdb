#!/usr/bin/env bash
# Installs the Debian packages a command needs, by profile:
#
#   bash scripts/setup.sh run      build and start luapad (what scripts/run.sh installs)
#   bash scripts/setup.sh xvfb     start it without a display, under xvfb-run
#   bash scripts/setup.sh package  build the Debian package and check it as a packager does
#   bash scripts/setup.sh test     build and run every test, fuzz targets included
#   bash scripts/setup.sh bench    build and run the benchmarks
#   bash scripts/setup.sh phases   time the start-up phase by phase (scripts/startup_phases.sh)
#   bash scripts/setup.sh roots    make the Debian roots the tests also run in, of any
#                                  release and architecture (scripts/test_release.sh)
#
# Every profile includes "run"; several may be given; none means all of them. Installs only
# what is missing, so a second run does nothing. With LUAPAD_CROSS_ARCH naming a Debian
# architecture (arm64, say), it also installs what building for that architecture with
# Debian's cross toolchain and running the tests under qemu-user need (scripts/test.sh).
set -euo pipefail

# What building luapad needs is what its package declares, debian/control's Build-Depends
# (the first of any alternatives, without versions), less debhelper's, which only the
# package build wants, and those only its tests want (marked <!nocheck>, which the test
# profile has); beside it the compiler and make, which Debian's packages take for
# granted (build-essential). To run: the Wayland platform plugin, so luapad runs natively
# on Wayland desktops, and a font with Hangul for the window's caption and button.
build_depends() {
    sed -n '/^Build-Depends:/,/^[A-Za-z-]*:/p' "$(dirname "$0")/../debian/control" |
        sed '/^Build-Depends:/!{/^[A-Za-z-]*:/d}; s/^Build-Depends://' | tr ',' '\n' |
        grep -v '<!nocheck>' |
        sed 's/|.*//; s/([^)]*)//; s/\[[^]]*\]//; s/<[^>]*>//g; s/[[:space:]]//g' |
        grep -v '^$\|^debhelper'
}
mapfile -t run < <(build_depends)
run+=(g++ make qt6-wayland fonts-nanum)
# xvfb-run needs xauth, which Xvfb only recommends.
xvfb=(xvfb xauth)
# GoogleTest; clang's libFuzzer for the fuzz targets (libclang-rt-dev follows the release's
# default clang: 14 on Debian 12, 19 on Debian 13); the X server, window managers
# (openbox; fluxbox and icewm, which tell a window's frame differently) and X tools the
# end-to-end tests drive the program with (xlogo, from x11-apps, is their probe window)
# and take its screenshot with.
# The end-to-end tests also paste with xclip, compare scripts' locale with the stock
# interpreter's under locales they compile, type Hangul through IBus and read the window
# over AT-SPI, each on a session bus of its own. weston is the headless Wayland
# compositor they also run the program under; the launcher and the AppStream metadata
# are checked with their validators. clang-format checks the layout of the sources git
# lists. Google Benchmark and libX11, so that the normal stage compiles the benchmarks too.
test=(git libgtest-dev clang clang-format libclang-rt-dev xvfb openbox fluxbox icewm xdotool
    x11-utils x11-apps netpbm xclip lua5.1 locales dbus-daemon ibus ibus-hangul at-spi2-core
    gir1.2-atspi-2.0 python3-gi weston desktop-file-utils appstream libbenchmark-dev libx11-dev)
# dpkg-buildpackage (which wants build-essential) with debhelper, which brings dpkg-dev and
# file; GoogleTest, for the tests the package build runs; then the checks: lintian,
# hardening-check (devscripts), the launcher's and the AppStream metadata's validators, and
# autopkgtest, which runs the package's own tests (debian/tests/control) with what they
# depend on: xvfb-run (xvfb, and xauth, which it needs) and xdotool.
package=(build-essential debhelper libgtest-dev lintian devscripts desktop-file-utils appstream
    autopkgtest xvfb xauth xdotool)
# Google Benchmark and libX11 for the benchmarks; the stock interpreter they measure
# against; the tools scripts/bench.sh times, counts and reads results with; and the
# session bus it runs under, as on a desktop.
bench=(libbenchmark-dev libx11-dev xvfb lua5.1 hyperfine jq valgrind dbus-daemon)
# perf, which sets the probes the start-up's phases are timed with and records them.
phases=(linux-perf)
# debootstrap, which makes a minimal Debian root; qemu-user, which runs the programs of
# another architecture, registered with binfmt_misc by binfmt-support.
roots=(debootstrap qemu-user-static binfmt-support)

profiles=("$@")
[[ ${#profiles[@]} -gt 0 ]] || profiles=(run xvfb package test bench phases roots)
packages=("${run[@]}")
for profile in "${profiles[@]}"; do
    case $profile in
    run) ;;
    xvfb) packages+=("${xvfb[@]}") ;;
    package) packages+=("${package[@]}") ;;
    test) packages+=("${test[@]}") ;;
    bench) packages+=("${bench[@]}") ;;
    phases) packages+=("${phases[@]}") ;;
    roots) packages+=("${roots[@]}") ;;
    *)
        echo "setup.sh: unknown profile '$profile' (run, xvfb, package, test, bench, phases or roots)" >&2
        exit 2
        ;;
    esac
done

# Building for another architecture: its cross compiler, and that architecture's build of
# each library the program and its tests are built against (the -dev packages the build
# needs, GoogleTest's) beside this machine's, whose tools (the toolkit's code generators
# among them) the build runs; its pkgconf, which finds its libraries; its Wayland platform,
# which the program loads. Installed after this machine's own packages: Debian unstable's
# Python, configured once the toolkit's build tools are there for two architectures, fails
# in their hooks (they ask dpkg for a package's files by a name both copies share).
cross_arch=${LUAPAD_CROSS_ARCH:-}
cross=()
if [[ -n $cross_arch ]]; then
    for p in "${run[@]}" libgtest-dev; do
        [[ $p != *-dev ]] || cross+=("$p:$cross_arch")
    done
    cross+=("crossbuild-essential-$cross_arch" "pkgconf:$cross_arch" "qt6-wayland:$cross_arch")
fi

# The packages of those named that are not installed; a name without an architecture stands
# for each architecture's copy installed.
missing() {
    local p status
    for p in $(printf '%s\n' "$@" | sort -u); do
        status=$(dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | sort -u || true)
        [[ $status == "install ok installed" ]] || echo "$p"
    done
}
mapfile -t missing < <(missing "${packages[@]}")
mapfile -t missing_cross < <(missing "${cross[@]}")
[[ ${#missing[@]} -eq 0 && ${#missing_cross[@]} -eq 0 ]] && exit 0

# As root, or through sudo, which would drop a variable set before it; an upgrade running
# in the background holds dpkg's lock for a while, so apt waits for it.
as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo)
apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)
echo "Installing: ${missing[*]} ${missing_cross[*]}"
if [[ -n $cross_arch ]] && ! dpkg --print-foreign-architectures | grep -qx "$cross_arch"; then
    "${as_root[@]}" dpkg --add-architecture "$cross_arch"
fi
"${apt[@]}" update -qq
# A package the mirror lists but cannot give (another architecture's build of it not there
# yet) ends the set-up with exit code 75, so that a caller can tell it from a fault of ours.
install() {
    local log status=0
    log=$(mktemp)
    "${apt[@]}" install -y -qq --no-install-recommends "$@" >/dev/null 2>"$log" || status=$?
    cat "$log" >&2
    if ((status != 0)) && grep -q '^E: Failed to fetch' "$log"; then
        rm -f "$log"
        echo "setup.sh: the package mirror could not give every package named" >&2
        exit 75
    fi
    rm -f "$log"
    return "$status"
}
[[ ${#missing[@]} -eq 0 ]] || install "${missing[@]}"
[[ ${#missing_cross[@]} -eq 0 ]] || install "${missing_cross[@]}"
