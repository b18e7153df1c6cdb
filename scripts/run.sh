#!/usr/bin/env bash
# Installs what is missing, builds luapad and starts it. Scripts' output appears in this terminal.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target luapad
exec build/ui/luapad
