#!/usr/bin/env bash
# The edit-build-test loop: builds the normal tree (build/, configured on first use) and
# runs the quick tiers, the unit and window tests, on the offscreen platform. Installs
# nothing: run scripts/test.sh once first, which installs what the tests need and runs
# every tier, as CI does. Extra arguments go to CTest (e.g. -R Memo).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
[[ -f build/CMakeCache.txt ]] || cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" -L 'unit|window' --output-on-failure --timeout 300 "$@"
