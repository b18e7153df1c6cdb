#!/usr/bin/env bash
# Builds the Debian package twice, the way a packager does (dpkg-buildpackage -us -uc -b),
# from two copies of the source in two different folders, and leaves the results in
# OUT_DIR/one and OUT_DIR/two for the package tests. dpkg-buildpackage writes beside the
# source folder, so the copies, never the checkout, are built.
#   package_build.sh SOURCE_DIR OUT_DIR
# The two builds run at once, each with half the cores: nearly all of a build is the
# compiler, and two builds side by side keep every core busy through the phases a single
# build runs on one (configuring, linking, debhelper's steps, compressing the packages).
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
# paths must not reach the package.
cores_each=$((($(nproc) + 1) / 2))
build() { # folder, log, tar options...
    local dir=$OUT/$1 log=$OUT/$2 start=$SECONDS
    shift 2
    copy_source "$dir" "$@"
    if ! (cd "$dir" && dpkg-buildpackage -us -uc -b -j"$cores_each") >"$log" 2>&1; then
        { echo "dpkg-buildpackage in $dir failed; the end of $log:" && tail -n 40 "$log"; } >&2
        return 1
    fi
    echo "built in $dir in $((SECONDS - start)) s"
}
build one/luapad one.log &
first=$!
# Fourteen hours ahead of UTC, spelt so that no time zone data is needed.
TZ=XYZ-14 build two/elsewhere/luapad-src two.log --touch &
second=$!
failed=
wait "$first" || failed+=" one/luapad"
wait "$second" || failed+=" two/elsewhere/luapad-src"
[ -z "$failed" ] || fail "the build in$failed"
