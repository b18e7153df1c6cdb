#!/usr/bin/env bash
# Compiles the locales the end-to-end tests start luapad under into directory $1, to be
# named by LOCPATH: German and Turkish (a decimal comma, their own collation, dates and
# case rules) and Korean, the window's language. Needs the package "locales" for the
# sources; nothing is installed system-wide.
set -euo pipefail
dir=${1:?directory for the compiled locales}
mkdir -p "$dir"
for name in de_DE tr_TR ko_KR; do
    [ -e "$dir/$name.UTF-8/LC_NUMERIC" ] ||
        localedef --no-archive -i "$name" -f UTF-8 "$dir/$name.UTF-8"
done
