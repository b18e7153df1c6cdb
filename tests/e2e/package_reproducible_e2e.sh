#!/usr/bin/env bash
# The two builds of package_build.sh, from two folders, one with the tests and one without
# (nocheck), give byte-identical packages: the program and its debug symbols.
#   package_reproducible_e2e.sh OUT_DIR
set -euo pipefail
OUT=${1:?output directory of package_build.sh}
fail() { echo "FAIL: $*" >&2; exit 1; }

debs=$(cd "$OUT/one" && ls ./*.deb)
[ -n "$debs" ] || fail "no package in $OUT/one"
for deb in $debs; do
    [ -f "$OUT/two/elsewhere/$deb" ] || fail "$deb built in one folder only"
    if ! cmp "$OUT/one/$deb" "$OUT/two/elsewhere/$deb"; then
        for d in one two/elsewhere; do
            mkdir -p "$OUT/cmp/$d" && dpkg-deb -R "$OUT/$d/$deb" "$OUT/cmp/$d"
        done
        diff -r --no-dereference "$OUT/cmp/one" "$OUT/cmp/two/elsewhere" >&2 || true
        fail "$deb differs between the two builds"
    fi
    echo "identical: $deb ($(stat -c %s "$OUT/one/$deb") bytes)"
done
echo "package reproducible e2e passed"
