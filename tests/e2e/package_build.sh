#!/usr/bin/env bash
# Builds the Debian package twice, the way a packager does (dpkg-buildpackage -us -uc -b),
# from two copies of the source in two different folders, and leaves the results in
# OUT_DIR/one and OUT_DIR/two for the package tests. dpkg-buildpackage writes beside the
# source folder, so the copies, never the checkout, are built.
#   package_build.sh SOURCE_DIR OUT_DIR
set -euo pipefail
SOURCE=${1:?source directory}
OUT=${2:?output directory}
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$OUT"
mkdir -p "$OUT"
# The files of the checkout, tracked or new, without build trees or anything git ignores.
copy_source() {
    mkdir -p "$1"
    if git -C "$SOURCE" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git -C "$SOURCE" ls-files -z --cached --others --exclude-standard |
            (cd "$SOURCE" && tar --null -T - -cf - 2>/dev/null) | tar -C "$1" -xf -
    else
        tar -C "$SOURCE" --exclude='./build*' --exclude='./obj-*' -cf - . | tar -C "$1" -xf -
    fi
}

# The second copy sits deeper, under another name: paths must not reach the package.
for copy in one/luapad two/elsewhere/luapad-src; do
    copy_source "$OUT/$copy"
    start=$SECONDS
    (cd "$OUT/$copy" && dpkg-buildpackage -us -uc -b -j"$(nproc)") >"$OUT/${copy%%/*}.log" 2>&1 ||
        { tail -n 40 "$OUT/${copy%%/*}.log" >&2; fail "dpkg-buildpackage in $copy"; }
    echo "built in $OUT/$copy in $((SECONDS - start)) s"
done
