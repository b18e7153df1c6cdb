#!/usr/bin/env bash
# Builds the Debian package twice, the way a packager does, from two copies of the source in
# two different folders, and leaves the results in OUT_DIR/one and OUT_DIR/two for the
# package tests: in one the source package too, and the binaries with the tests run
# (dpkg-buildpackage -us -uc); in two the binaries alone, without the tests (-b, nocheck as
# build option and profile), which must not change them. dpkg-buildpackage writes beside
# the source folder, so the copies, never the checkout, are built.
#   package_build.sh SOURCE_DIR OUT_DIR
# The two builds run at once, the one that also builds the tests with two thirds of the
# cores, the other with the rest: nearly all of a build is the compiler, and two builds
# side by side keep every core busy through the phases a single build runs on one
# (configuring, linking, debhelper's steps, compressing the packages).
# They share nothing but the source they copy: an object shared between them would hide a
# path that leaks into the binary.
set -euo pipefail
SOURCE=${1:?source directory}
OUT=${2:?output directory}
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$OUT"
mkdir -p "$OUT"
# The files of the checkout, tracked or new, without build trees or anything git ignores.
# Extra arguments go to the extracting tar.
copy_source() { # folder, tar options...
    local to=$1
    shift
    mkdir -p "$to"
    if git -C "$SOURCE" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git -C "$SOURCE" ls-files -z --cached --others --exclude-standard |
            (cd "$SOURCE" && tar --null -T - -cf - 2>/dev/null) | tar -C "$to" "$@" -xf -
    else
        tar -C "$SOURCE" --exclude='./build*' --exclude='./obj-*' -cf - . | tar -C "$to" "$@" -xf -
    fi
}

# Run at the same moment, the two builds read the same clock; the second differs from the
# first where else a time could come from: its files carry the moment of the copy rather
# than the checkout's times, so a file's time that reaches the package shows, and it runs
# in another time zone. (The compiler's __DATE__ and __TIME__ are the changelog's date in
# both, from SOURCE_DATE_EPOCH.) The second copy also sits deeper, under another name:
# paths must not reach the package. And it is built without the tests: building them must
# leave the program's build as it is. The first, with the tests and the source package,
# takes about three times as long on the same cores.
cores=$(nproc)
cores_two=$(((cores + 2) / 3))
cores_one=$((cores > cores_two ? cores - cores_two : 1))
build() { # folder, log, cores, tar options..., -- dpkg-buildpackage options...
    local dir=$OUT/$1 log=$OUT/$2 jobs=$3 start=$SECONDS tar=()
    shift 3
    while [ "$1" != -- ]; do
        tar+=("$1")
        shift
    done
    shift
    copy_source "$dir" ${tar[@]+"${tar[@]}"}
    if ! (cd "$dir" && dpkg-buildpackage -us -uc -j"$jobs" "$@") >"$log" 2>&1; then
        { echo "dpkg-buildpackage in $dir failed; the end of $log:" && tail -n 40 "$log"; } >&2
        return 1
    fi
    echo "built in $dir in $((SECONDS - start)) s"
}
build one/luapad one.log "$cores_one" -- &
first=$!
# Fourteen hours ahead of UTC, spelt so that no time zone data is needed.
TZ=XYZ-14 DEB_BUILD_OPTIONS="nocheck ${DEB_BUILD_OPTIONS:-}" \
    build two/elsewhere/luapad-src two.log "$cores_two" --touch -- -b -Pnocheck &
second=$!
failed=
wait "$first" || failed+=" one/luapad"
wait "$second" || failed+=" two/elsewhere/luapad-src"
[ -z "$failed" ] || fail "the build in$failed"
