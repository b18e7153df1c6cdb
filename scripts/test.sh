#!/usr/bin/env bash
# Installs what is missing, checks that the C++ sources follow .clang-format, then builds
# and runs every test twice: a normal build and an address + undefined-behaviour sanitizer
# build; then runs each fuzz target briefly (LUAPAD_FUZZ_SECONDS, 20 by default). Builds
# are incremental. Stages may be named to run only those, in this order:
#   bash scripts/test.sh [layout] [normal] [sanitizer] [fuzz]
# LUAPAD_TEST_TIERS, a CTest label expression (unit|window, say), runs only those tiers.
# LUAPAD_CROSS_ARCH, a Debian architecture (arm64, say), builds the normal build for it
# with Debian's cross toolchain; its tests then run under qemu-user through binfmt_misc
# (scripts/test_release.sh sets this up).
set -euo pipefail
cd "$(dirname "$0")/.."

all_stages="layout normal sanitizer fuzz"
for stage in "$@"; do
    [[ " $all_stages " == *" $stage "* ]] ||
        { echo "test.sh: unknown stage '$stage' ($all_stages)" >&2; exit 2; }
done
stages=" ${*:-$all_stages} "
wanted() { [[ $stages == *" $1 "* ]]; }
cross_arch=${LUAPAD_CROSS_ARCH:-}
if [[ -n $cross_arch ]] && { wanted sanitizer || wanted fuzz; }; then
    echo "test.sh: the sanitizer and fuzz stages build for this machine's architecture only" >&2
    exit 2
fi

# Each stage's time, as it ends.
stage_start=$SECONDS
took() { echo "== $1: $((SECONDS - stage_start)) s"; stage_start=$SECONDS; }

bash scripts/setup.sh test package
took set-up
jobs=$(nproc)

# Builds and runs the tests of one build tree; the build's and the tests' times each end
# with their line, a failed run's too.
run_suite() { # source-dir, build-dir, extra cmake options...
    local src=$1 dir=$2 status=0
    shift 2
    cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    took "build in $dir"
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 300 \
        ${LUAPAD_TEST_TIERS:+-L "$LUAPAD_TEST_TIERS"} || status=$?
    took "tests in $dir"
    return "$status"
}

# The build for another architecture: its cross compiler and pkg-config, as debhelper
# passes them; the toolkit's code generators are this machine's (QT_HOST_PATH). Its
# programs must run here, through qemu-user, since the build runs the test programs to
# list their tests.
normal_build=build
cross_options=()
if [[ -n $cross_arch ]]; then
    triplet=$(dpkg-architecture -a "$cross_arch" -q DEB_HOST_GNU_TYPE 2>/dev/null)
    normal_build=build-$cross_arch
    cross_options=(-DCMAKE_SYSTEM_NAME=Linux
        -DCMAKE_SYSTEM_PROCESSOR="$(dpkg-architecture -a "$cross_arch" -q DEB_HOST_GNU_CPU 2>/dev/null)"
        -DCMAKE_C_COMPILER="$triplet-gcc" -DCMAKE_CXX_COMPILER="$triplet-g++"
        -DPKG_CONFIG_EXECUTABLE="/usr/bin/$triplet-pkg-config" -DQT_HOST_PATH=/usr)
    probe=$(mktemp -d)
    echo 'int main(void) { return 0; }' >"$probe/probe.c"
    "$triplet-gcc" "$probe/probe.c" -o "$probe/probe"
    "$probe/probe" 2>/dev/null ||
        { echo "test.sh: $cross_arch programs do not run here (qemu-user through binfmt_misc)" >&2; exit 1; }
    rm -rf "$probe"
    # Compiled locales are in the byte order of the machine they were made for: a program of
    # the other order cannot read this machine's C.UTF-8, and the toolkit then warns of a
    # locale that is not UTF-8. Its tests get one compiled in its own order.
    endian=$(dpkg-architecture -a "$cross_arch" -q DEB_HOST_ARCH_ENDIAN 2>/dev/null)
    if [[ $endian != "$(dpkg-architecture -q DEB_HOST_ARCH_ENDIAN 2>/dev/null)" ]]; then
        export LOCPATH=$PWD/$normal_build/locale
        mkdir -p "$LOCPATH"
        localedef "--$endian-endian" -i C -f UTF-8 "$LOCPATH/C.UTF-8"
    fi
fi

if wanted layout; then
    echo "== layout of the C++ sources (.clang-format)"
    git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
    took layout
fi
if wanted normal; then
    echo "== normal build (a warning fails it)"
    # The benchmarks are compiled here too, so a change cannot break them unseen, wherever
    # their libraries are installed for the build's architecture; scripts/bench.sh runs them.
    bench_arch=${cross_arch:-$(dpkg --print-architecture)}
    installed() { dpkg-query -W -f='${Status}' "$1:$bench_arch" 2>/dev/null | grep -q 'ok installed'; }
    bench_option=(-DLUAPAD_BENCH=OFF)
    if installed libbenchmark-dev && installed libx11-dev; then bench_option=(-DLUAPAD_BENCH=ON); fi
    run_suite . "$normal_build" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "${bench_option[@]}" \
        "${cross_options[@]}"
fi
if wanted sanitizer; then
    echo "== sanitizer build"
    # Locals on the sanitizer's own stack, as GCC 14's default has it, so code that measures
    # the thread's stack is tested under it on every release.
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
    run_suite . build-asan -DLUAPAD_SANITIZE=ON
fi
if wanted fuzz; then
    echo "== fuzz targets (${LUAPAD_FUZZ_SECONDS:-20} s each)"
    run_suite . build-fuzz -DLUAPAD_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
        -DLUAPAD_FUZZ_SECONDS="${LUAPAD_FUZZ_SECONDS:-20}"
fi
