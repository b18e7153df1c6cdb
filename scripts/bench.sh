#!/usr/bin/env bash
# Installs what is missing, builds luapad with its benchmarks and prints one table: each
# figure is a median over repeated runs, next to its reference measured in this same run.
# These machines are shared and noisy, so the ratios are what counts, not the times.
# Takes a few minutes. Nothing here is a test; no figure fails the run.
#
#   RUNS=N     start-ups per program for the start and memory figures (default 61)
#   ROUNDS=N   rounds of one run per command for the engine figure (default 41)
#   REPS=N     repetitions of each in-process click figure (default 11)
#   MEMRUNS=N  processes for the 10,000-click memory figure (default 3)
#   LONGREPS=N repetitions of the slow 1 MB-line figures (default 3)
set -euo pipefail
self=$(realpath "${BASH_SOURCE[0]}")
cd "$(dirname "$self")/.."

bash scripts/setup.sh bench
# Everything below runs with a session bus, as on a desktop: without one, every Qt program
# (luapad and its references alike) waits on a D-Bus autolaunch at start-up.
if [[ -z ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then
    exec dbus-run-session -- bash "$self" "$@"
fi

RUNS=${RUNS:-61}
ROUNDS=${ROUNDS:-41}
REPS=${REPS:-11}
MEMRUNS=${MEMRUNS:-3}
LONGREPS=${LONGREPS:-3}

source scripts/bench_lib.sh
build_bench luapad bare_window map_launcher run_engine click_driver click_bench

work=$(mktemp -d)
xvfb_pid=
cleanup() {
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# The median of the ratios of runs taken side by side (line i of one file against line i of
# the other): a slow spell of this shared machine, which lasts seconds, then moves both
# runs of a pair instead of the median of one program alone.
paired_ratio() {
    paste -d' ' "$1" "$2" | awk '{ printf "%.6f\n", $1 / $2 }' | median | awk '{ printf "%.3f", $1 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
fmt() { awk -v v="$1" -v d="${2:-1}" 'BEGIN { printf "%.*f", d, v }'; }
mib() { awk -v kb="$1" 'BEGIN { printf "%.1f MiB", kb / 1024 }'; }
verdict() { # value, limit: "meets" when value <= limit
    awk -v v="$1" -v l="$2" 'BEGIN { print (v <= l) ? "meets" : "**misses**" }'
}

# --- Start to window mapped, and idle memory: a fresh X server, the two programs
# alternating.
start_xvfb

echo "start-up and memory: $RUNS runs each" >&2
launch() { # name, program; a launch that fails (the machine is shared) is tried again once
    "$build/bench/map_launcher" --settle 1000 -- "$2" >"$work/one" ||
        "$build/bench/map_launcher" --settle 1000 -- "$2" >"$work/one"
    tr ' ' '\n' <"$work/one" >"$work/one.lines" && mv "$work/one.lines" "$work/one"
    sed -n 's/^map_ms=//p' "$work/one" >>"$work/$1.map"
    sed -n 's/^rss_kb=//p' "$work/one" >>"$work/$1.rss"
}
for ((i = 0; i < RUNS; i++)); do
    if ((i % 2)); then
        launch bare "$build/bench/bare_window"
        launch luapad "$build/ui/luapad"
    else
        launch luapad "$build/ui/luapad"
        launch bare "$build/bench/bare_window"
    fi
done
# The same figure in instructions, which no neighbour on the machine can move: callgrind
# counts from the program's first instruction to its call that maps the window.
instructions_to_map() { # program; prints the count
    local out=$work/map.callgrind
    rm -f "$out".*
    valgrind --tool=callgrind --dump-before=xcb_map_window --callgrind-out-file="$out.%p" \
        "$1" >/dev/null 2>&1 &
    local pid=$!
    for _ in $(seq 600); do compgen -G "$out.*.1" >/dev/null && break; sleep 0.1; done
    sleep 0.5 # the dump is being written
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null || true
    sed -n 's/^totals: //p' "$out".*.1
}
ir_map_luapad=$(instructions_to_map "$build/ui/luapad")
ir_map_bare=$(instructions_to_map "$build/bench/bare_window")
r_ir_map=$(awk -v a="$ir_map_luapad" -v b="$ir_map_bare" 'BEGIN { printf "%.3f", a / b }')
kill "$xvfb_pid" && wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=
map_luapad=$(median <"$work/luapad.map")
map_bare=$(median <"$work/bare.map")
rss_luapad=$(median <"$work/luapad.rss")
rss_bare=$(median <"$work/bare.rss")
r_map=$(paired_ratio "$work/luapad.map" "$work/bare.map")
r_rss=$(paired_ratio "$work/luapad.rss" "$work/bare.rss")

# --- A CPU-bound script: the engine against the stock interpreter, whole commands. Each
# round times one run of each, the order alternating.
echo "engine: $ROUNDS rounds" >&2
cpu=bench/lua/cpu.lua
lua51=(lua5.1 "$cpu")
engine=("$build/bench/run_engine" "$cpu")
hyperfine -N --style none --warmup 2 --runs 1 "${lua51[*]}" "${engine[*]}" >/dev/null 2>&1
for ((r = 0; r < ROUNDS; r++)); do
    if ((r % 2)); then order=("${engine[*]}" "${lua51[*]}"); else order=("${lua51[*]}" "${engine[*]}"); fi
    hyperfine -N --style none --runs 1 --export-json "$work/cpu.json" "${order[@]}" \
        >/dev/null 2>>"$work/hyperfine.log"
    jq --arg c "${lua51[*]}" '.results[] | select(.command == $c) | .times[0]' \
        "$work/cpu.json" >>"$work/cpu.lua51"
    jq --arg c "${engine[*]}" '.results[] | select(.command == $c) | .times[0]' \
        "$work/cpu.json" >>"$work/cpu.engine"
done
cpu_engine=$(median <"$work/cpu.engine")
cpu_lua51=$(median <"$work/cpu.lua51")
r_cpu=$(paired_ratio "$work/cpu.engine" "$work/cpu.lua51")
# A cross-check that no neighbour on the machine can move: instructions executed.
instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
        sed -n 's/.*Collected : //p'
}
ir_lua51=$(instructions "${lua51[@]}")
ir_engine=$(instructions "${engine[@]}")
r_ir=$(ratio "$ir_engine" "$ir_lua51")

# --- Clicks, in process on the offscreen platform; repetitions interleaved at random.
echo "clicks: $REPS repetitions" >&2
"$build/bench/click_bench" --benchmark_filter='DefaultScript|Click_BigScript|MillionLines|Click_LongLine|LoadBuffer_LongLine' \
    --benchmark_repetitions="$REPS" --benchmark_enable_random_interleaving=true \
    --benchmark_display_aggregates_only=true \
    --benchmark_out="$work/click.json" --benchmark_out_format=json >/dev/null 2>"$work/click.err" ||
    { cat "$work/click.err" >&2; exit 1; }
echo "1 MB line and peak memory: $LONGREPS repetitions" >&2
"$build/bench/click_bench" --benchmark_filter='LongLine_Shown|LongLine_KeyPress|PeakMemory' \
    --benchmark_repetitions="$LONGREPS" --benchmark_report_aggregates_only=true \
    --benchmark_out="$work/long.json" --benchmark_out_format=json >/dev/null 2>"$work/long.err" ||
    { cat "$work/long.err" >&2; exit 1; }
click_ms() { # benchmark name without its suffix [, json file]: the median real time in ms
    jq -r --arg n "$1" '[.benchmarks[] | select(.run_name == $n)]
        | (map(select(.aggregate_name == "median")) + .)[0]
        | .real_time * ({"ns": 1e-6, "us": 1e-3, "ms": 1, "s": 1e3}[.time_unit])' \
        "${2:-$work/click.json}"
}
counter() { # benchmark run name, counter [, json file]: its median
    jq -r --arg n "$1" --arg c "$2" '[.benchmarks[] | select(.run_name == $n)]
        | (map(select(.aggregate_name == "median")) + .)[0] | .[$c]' "${3:-$work/long.json}"
}
click_ratio() { # run name of a big-script click: the median of its repetitions' ratios
    jq -r --arg n "$1" '.benchmarks[] | select(.run_name == $n and .run_type == "iteration")
        | .real_time / .reference_ms' "$work/click.json" | median | awk '{ printf "%.3f", $1 }'
}
default_click=$(click_ms BM_Click_DefaultScript/manual_time)
default_engine=$(click_ms BM_Engine_DefaultScript/manual_time)
big1=$(click_ms BM_Click_BigScript/1/manual_time)
big5=$(click_ms BM_Click_BigScript/5/manual_time)
big10=$(click_ms BM_Click_BigScript/10/manual_time)
load1=$(counter BM_Click_BigScript/1/manual_time reference_ms "$work/click.json")
load5=$(counter BM_Click_BigScript/5/manual_time reference_ms "$work/click.json")
load10=$(counter BM_Click_BigScript/10/manual_time reference_ms "$work/click.json")
lines_process=$(click_ms BM_Process_MillionLines/manual_time)
lines_lua51_lb=$(click_ms BM_Lua51LineBuffered_MillionLines/manual_time)
long_click=$(click_ms BM_Click_LongLine/real_time)
long_load=$(click_ms BM_LoadBuffer_LongLine/real_time)
long_shown=$(click_ms BM_LongLine_Shown/iterations:1/real_time "$work/long.json")
long_key=$(click_ms BM_LongLine_KeyPress/iterations:3/real_time "$work/long.json")
peak_run=BM_PeakMemory_BigScript/iterations:1
utf8_kb=$(counter $peak_run utf8_kb)
text_peak_kb=$(counter $peak_run text_peak_kb)
click_peak_kb=$(counter $peak_run click_peak_kb)
engine_peak_kb=$(counter $peak_run engine_peak_kb)

echo "memory over 10,000 clicks: $MEMRUNS processes" >&2
for ((r = 0; r < MEMRUNS; r++)); do
    "$build/bench/click_bench" --benchmark_filter=Garbage \
        --benchmark_out="$work/garbage.json" --benchmark_out_format=json >/dev/null 2>&1
    jq -r '.benchmarks[0] | "\(.rss_after_100_kb) \(.rss_after_all_kb) \(.growth)"' \
        "$work/garbage.json" >>"$work/garbage"
done
rss100=$(cut -d' ' -f1 "$work/garbage" | median)
rss10000=$(cut -d' ' -f2 "$work/garbage" | median)
growth=$(cut -d' ' -f3 "$work/garbage" | median)

# --- The table.
d_default=$(awk -v a="$default_click" -v b="$default_engine" 'BEGIN { printf "%+.3f", a - b }')
r_big=$(click_ratio BM_Click_BigScript/5/manual_time)
r_big10=$(click_ratio BM_Click_BigScript/10/manual_time)
g_click=$(awk -v a="$big10" -v b="$big1" 'BEGIN { printf "%.3f", a / b / 10 }')
g_load=$(awk -v a="$load10" -v b="$load1" 'BEGIN { printf "%.3f", a / b / 10 }')
r_lines=$(ratio "$lines_process" "$lines_lua51_lb")
r_long_click=$(ratio "$long_click" "$long_load")
growth_pct=$(awk -v g="$growth" 'BEGIN { printf "%.2f", (g - 1) * 100 }')
peak_click_above=$(awk -v c="$click_peak_kb" -v e="$engine_peak_kb" 'BEGIN { printf "%.0f", c - e }')
r_peak_text=$(ratio "$text_peak_kb" "$utf8_kb")
r_peak_click=$(ratio "$peak_click_above" "$utf8_kb")
mega() { awk -v n="$1" 'BEGIN { printf "%.1f M", n / 1e6 }'; }

cat <<TABLE

$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(nproc) cores, \
$(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo); $(uname -sr); \
Qt $(pkg-config --modversion Qt6Widgets); $(lua5.1 -v 2>&1 | cut -d' ' -f1-2); $(date -u +%F)

| figure | luapad | reference | luapad vs reference | goal | |
|---|---|---|---|---|---|
| start to window mapped (Xvfb, session bus) | $(fmt "$map_luapad") ms | $(fmt "$map_bare") ms bare window | $r_map | ≤ 1.03 | $(verdict "$r_map" 1.03) |
| instructions to the window's map (callgrind) | $(mega "$ir_map_luapad") | $(mega "$ir_map_bare") bare window | $r_ir_map | ≤ 1.03 | $(verdict "$r_ir_map" 1.03) |
| idle resident memory, window shown | $(mib "$rss_luapad") | $(mib "$rss_bare") bare window | $r_rss | ≤ 1.10 | $(verdict "$r_rss" 1.10) |
| CPU-bound script, instructions (callgrind) | $(awk -v n="$ir_engine" 'BEGIN { printf "%.3f G", n / 1e9 }') | $(awk -v n="$ir_lua51" 'BEGIN { printf "%.3f G", n / 1e9 }') lua5.1 | $r_ir | ≤ 1.01 | $(verdict "$r_ir" 1.01) |
| (the same in time) | $(fmt "$(awk -v t="$cpu_engine" 'BEGIN { print t * 1000 }')") ms | $(fmt "$(awk -v t="$cpu_lua51" 'BEGIN { print t * 1000 }')") ms lua5.1 | $r_cpu | | |
| click to the 10th default-script line on a pipe | $(fmt "$default_click" 3) ms | $(fmt "$default_engine" 3) ms engine alone | $d_default ms | ≤ +2 ms | $(verdict "$d_default" 2) |
| click on a 5 MB script | $(fmt "$big5") ms | $(fmt "$load5") ms loadbuffer + pcall | $r_big | ≤ 1.5 | $(verdict "$r_big" 1.5) |
| click on a 10 MB script | $(fmt "$big10") ms | $(fmt "$load10") ms loadbuffer + pcall | $r_big10 | ≤ 1.10 | $(verdict "$r_big10" 1.10) |
| 1 MB → 10 MB, time per MB (1.00 = linear) | $g_click ($(fmt "$big1") → $(fmt "$big10") ms) | $g_load ($(fmt "$load1") → $(fmt "$load10") ms) | | linear (≤ 1.25) | $(verdict "$g_click" 1.25) |
| peak memory reading the 10 MB script's text, above idle | $(mib "$text_peak_kb") | $(mib "$utf8_kb") its UTF-8 size | $r_peak_text | ≤ 1.00 | $(verdict "$r_peak_text" 1.00) |
| peak memory of the 10 MB click beyond the engine's own | $(mib "$peak_click_above") | $(mib "$utf8_kb") its UTF-8 size | $r_peak_click | ≤ 1.00 | $(verdict "$r_peak_click" 1.00) |
| 1,000,000 printed lines to a pipe, process | $(fmt "$lines_process" 0) ms | $(fmt "$lines_lua51_lb" 0) ms \`stdbuf -oL lua5.1\` | $r_lines | ≤ 1.05 | $(verdict "$r_lines" 1.05) |
| 1 MB line without spaces: shown | $(fmt "$long_shown" 0) ms | | | ≤ 1000 ms | $(verdict "$long_shown" 1000) |
| 1 MB line without spaces: a key press | $(fmt "$long_key" 0) ms | | | ≤ 1000 ms | $(verdict "$long_key" 1000) |
| 1 MB line without spaces: click | $(fmt "$long_click") ms | $(fmt "$long_load") ms loadbuffer + pcall | $r_long_click | ≤ 1.5 | $(verdict "$r_long_click" 1.5) |
| resident memory after 10,000 garbage-making clicks | $(mib "$rss10000") | $(mib "$rss100") after 100 | +$growth_pct % | ≤ +1 % | $(verdict "$growth_pct" 1) |

Medians of $RUNS start-ups, $ROUNDS engine runs, $REPS click repetitions, $LONGREPS for the
1 MB line and the peak memory, and $MEMRUNS memory processes. Start-up, memory, engine and
big-script click ratios are medians of the ratios of runs taken side by side (for the
clicks, each repetition's click against the engine alone timed in the same iterations);
the other click ratios are of the medians. Click repetitions are interleaved at random.
Instruction counts are of one run each.
TABLE
