# shellcheck shell=bash
# Source it from a test that installs the package: sets `sudo` to what runs a command as
# root (nothing when root already, sudo that asks no password otherwise), or ends the test
# as skipped (exit code 77) where it cannot, or where luapad is installed already, which the
# test would remove. $1 names what is not tried then.
may_install() {
    sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo -n true 2>/dev/null || { echo "not root, no sudo: $1 not tried"; exit 77; }
        sudo=(sudo -n)
    fi
    if dpkg-query -W -f='${Status}' luapad 2>/dev/null | grep -q 'ok installed'; then
        echo "luapad is installed on this machine: $1 not tried, so as not to remove it"
        exit 77
    fi
}
