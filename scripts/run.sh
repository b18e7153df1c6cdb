#!/usr/bin/env bash
# Installs what running needs (and nothing for tests or benchmarks), builds luapad alone in
# build-run/ and starts it. Scripts' output appears in this terminal. Without a display
# (no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM) it starts luapad under a virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."

headless=
[[ -n ${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-} ]] || headless=1

bash scripts/setup.sh run ${headless:+xvfb}
cmake -S . -B build-run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUAPAD_TESTS=OFF >/dev/null
cmake --build build-run -j "$(nproc)" --target luapad
if [[ -n $headless ]]; then
    echo "No display: starting luapad on a virtual X server (xvfb-run)." >&2
    exec xvfb-run -a build-run/ui/luapad
fi
exec build-run/ui/luapad
