#!/usr/bin/env bash
# Runs the test command in every supported release on every release architecture, one leg
# after another, each in its own minimal Debian root (scripts/test_release.sh), as root or
# with sudo:
#
#   bash scripts/test_matrix.sh [RELEASE-ARCH...]
#
# Legs may be named (trixie-arm64, say); none means all: bookworm, trixie and sid, each on
# amd64 and i386 (every stage of the test command) and on arm64, armhf, ppc64el and s390x
# (the normal build for that architecture and the tiers qemu-user can hold). Each leg's
# output goes to build-roots/RELEASE-ARCH/test.log; a failed leg's failed tests (or its last
# lines) are shown, and a summary of every leg's result and time ends the run.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ $(id -u) -eq 0 ]] || exec sudo -- bash "$0" "$@"

legs=("$@")
if [[ ${#legs[@]} -eq 0 ]]; then
    for release in bookworm trixie sid; do
        for arch in amd64 i386 arm64 armhf ppc64el s390x; do
            legs+=("$release-$arch")
        done
    done
fi

summary=()
failed=0
for leg in "${legs[@]}"; do
    release=${leg%%-*} arch=${leg#*-}
    log=build-roots/$leg/test.log
    mkdir -p "build-roots/$leg"
    echo "== $leg (log: $log)"
    start=$SECONDS
    if bash scripts/test_release.sh "$release" "$arch" >"$log" 2>&1; then
        result=passed
    else
        result=FAILED
        failed=$((failed + 1))
        if grep -q 'The following tests FAILED' "$log"; then
            sed -n '/The following tests FAILED/,$p' "$log" | head -n 40
        else
            tail -n 30 "$log"
        fi
    fi
    took=$((SECONDS - start))
    echo "== $leg: $result in $((took / 60)) min $((took % 60)) s"
    summary+=("$(printf '%-16s %-7s %4d min %02d s' "$leg" "$result" $((took / 60)) $((took % 60)))")
done

echo "== summary"
printf '%s\n' "${summary[@]}"
echo "$((${#legs[@]} - failed)) legs passed, $failed failed"
[[ $failed -eq 0 ]]
