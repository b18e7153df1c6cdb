#!/usr/bin/env bash
# Where luapad's start-up time goes, phase by phase, against the bare window of the bench:
# probes (uprobes) on points both programs pass on their way to the map, each start-up
# timed from its exec. The phases between the same two points run the same toolkit code in
# both programs, so a difference there is luapad's own work (or noise: compare the
# phases that should agree, such as the toolkit's application object, to see how much).
# Not a benchmark and not a test: a tool for finding what to take off the path to the map.
# Needs root and perf; builds what it runs in build-bench, as scripts/bench.sh does.
#
#   PAIRS=N  start-ups of each program, taken in turn (default 100)
set -euo pipefail
self=$(realpath "${BASH_SOURCE[0]}")
cd "$(dirname "$self")/.."

bash scripts/setup.sh bench phases
if [[ -z ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then
    exec dbus-run-session -- bash "$self" "$@"
fi
PAIRS=${PAIRS:-100}

source scripts/bench_lib.sh
build_bench luapad bare_window map_launcher
luapad=$PWD/$build/ui/luapad
bare=$PWD/$build/bench/bare_window

group=startupphases
work=$(mktemp -d)
xvfb_pid=
cleanup() {
    perf probe -q -d "$group:*" 2>/dev/null || true
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# probe FILE SYMBOL EVENT [return]: a probe at the symbol's address (the toolkit's libraries
# carry no other symbol table than the dynamic one, which perf probe does not search).
probe() {
    local address
    address=$(nm -D --defined-only "$1" 2>/dev/null | awk -v s="$2" '!a && ($3 == s || index($3, s "@") == 1) {a = $1} END {print a}')
    [[ -n $address ]] || address=$(nm --defined-only "$1" | awk -v s="$2" '!a && $3 == s {a = $1} END {print a}')
    [[ -n $address ]] || { echo "startup_phases: no $2 in $1" >&2; exit 1; }
    perf probe -q -x "$1" --add "$group:$3=$(printf '0x%x' "$((16#$address))")${4:+%return}"
}
libdir=$(dirname "$(ldd "$bare" | awk '/libQt6Widgets/ {print $3}')")
widgets=$(readlink -f "$libdir/libQt6Widgets.so.6")
xcb=$(readlink -f "$(ldd "$luapad" | awk '/libxcb.so/ {print $3}')")
probe "$luapad" main main_luapad
probe "$bare" main main_bare
probe "$widgets" _ZN12QApplicationC1ERiPPci app_made return
probe "$widgets" _ZN14QPlainTextEditC1EP7QWidget edit_begun
probe "$widgets" _ZN14QPlainTextEditC1EP7QWidget edit_made return
probe "$widgets" _ZN14QPlainTextEdit12setPlainTextERK7QString text_set return
probe "$luapad" _Z14CreateLuaStatev lua_begun
probe "$luapad" _Z14CreateLuaStatev lua_made return
probe "$xcb" xcb_map_window mapped

start_xvfb

# Both programs in turn, PAIRS times, after one start of each to warm the caches.
launches='for i in $(seq "$0"); do for p in "$1" "$2"; do "$3" --settle 20 -- "$p"; done; done'
bash -c "$launches" 1 "$luapad" "$bare" "$build/bench/map_launcher" >/dev/null
perf record -q -a -o "$work/perf.data" -e "$group:*" -e sched:sched_process_exec -- \
    bash -c "$launches" "$PAIRS" "$luapad" "$bare" "$build/bench/map_launcher" >/dev/null 2>&1

# Each start-up's first passage at each point, in ms from its exec; then each phase's
# median for each program.
perf script -i "$work/perf.data" -F comm,pid,time,event 2>/dev/null | awk '
    $1 != "luapad" && $1 != "bare_window" { next }
    { t = $3 + 0; e = $4; sub(/:$/, "", e); sub(/^.*:/, "", e); sub(/(_luapad|_bare|__return)$/, "", e) }
    e == "sched_process_exec" { exec[$2] = t; prog[$2] = $1; next }
    ($2 in exec) && !(($2, e) in at) { at[$2, e] = t }
    END {
        n = split("main app_made edit_begun edit_made text_set mapped", p, " ")
        for (pid in exec) {
            if (!((pid, "mapped") in at)) continue
            prev = exec[pid]; name = "exec"
            for (i = 1; i <= n; i++) {
                if (!((pid, p[i]) in at)) break
                printf "%s %02d %s->%s %.3f\n", prog[pid], i, name, p[i], (at[pid, p[i]] - prev) * 1e3
                prev = at[pid, p[i]]; name = p[i]
            }
            printf "%s %02d total %.3f\n", prog[pid], 99, (at[pid, "mapped"] - exec[pid]) * 1e3
            if ((pid, "lua_made") in at)
                printf "%s %02d (Lua state, within text_set->mapped) %.3f\n", prog[pid], 98,
                    (at[pid, "lua_made"] - at[pid, "lua_begun"]) * 1e3
        }
    }' >"$work/phases"

phase_median() { # program, phase number: the median of its values, or nothing
    local values
    values=$(awk -v p="$1" -v k="$2" '$1 == p && $2 == k {print $NF}' "$work/phases")
    [[ -z $values ]] || median <<<"$values" | awk '{printf "%.2f", $1}'
}
printf '%-48s %8s %8s %8s\n' "phase, ms (medians of $PAIRS start-ups each)" luapad bare difference
for k in $(awk '{print $2}' "$work/phases" | sort -u); do
    label=$(awk -v k="$k" '$2 == k {$1 = $2 = $NF = ""; print; exit}' "$work/phases" | xargs)
    l=$(phase_median luapad "$k") b=$(phase_median bare_window "$k")
    printf '%-48s %8s %8s %8s\n' "$label" "$l" "${b:--}" \
        "$([[ -n $b ]] && awk -v a="$l" -v b="$b" 'BEGIN {printf "%+.2f", a - b}')"
done
