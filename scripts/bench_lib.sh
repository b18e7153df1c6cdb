# What scripts/bench.sh and scripts/startup_phases.sh share; sourced by both, from the
# checkout's top folder.

build=build-bench

# Builds the given targets in build-bench with the benchmarks' flags (RelWithDebInfo, the
# references in the same tree).
build_bench() {
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUAPAD_BENCH=ON \
        -DLUAPAD_TESTS=OFF >/dev/null
    cmake --build "$build" -j "$(nproc)" --target "$@" >/dev/null
}

# Starts a fresh Xvfb with no window manager (one would reparent the window and add its own
# time) and makes it this shell's display, with a runtime folder under $work. Sets xvfb_pid.
start_xvfb() {
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.05; done
    [[ -s $work/display ]] || { echo "Xvfb did not start" >&2; exit 1; }
    export DISPLAY=":$(head -n1 "$work/display")"
    export XDG_RUNTIME_DIR=$work/runtime
    mkdir -m 700 "$XDG_RUNTIME_DIR"
}

median() { # numbers on standard input, one a line
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
