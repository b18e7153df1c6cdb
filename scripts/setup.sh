#!/usr/bin/env bash
# Installs the Debian packages luapad needs to build, run, test and benchmark.
# Installs only what is missing, so a second run does nothing.
set -euo pipefail

packages=(
    g++ cmake make pkg-config
    liblua5.1-0-dev lua5.1
    qt6-base-dev libxcb1-dev fonts-nanum
    libgtest-dev libbenchmark-dev
    clang libclang-rt-14-dev
    xvfb openbox xdotool x11-utils x11-apps netpbm
    xclip locales dbus ibus ibus-hangul at-spi2-core gir1.2-atspi-2.0 python3-gi
    hyperfine jq valgrind
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ $status == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
