#!/usr/bin/env bash
# Runs the test command (scripts/test.sh) in a minimal Debian 13 ("trixie") root, as a new
# user of the current stable release would, whatever release this machine runs. The root is
# made once with debootstrap (--variant=minbase) and kept in build-debian13/root with what
# set-up installed in it; each run copies the checkout's files (tracked or new, as git lists
# them) into its /src, where the build trees stay between runs, and runs the test command
# there as root, with a /proc, /sys, /dev and /tmp of its own, and the locale every Debian root
# has, C.UTF-8 (the toolkit warns under a locale that is not UTF-8). Arguments name
# test.sh's stages:
#   sudo bash scripts/test_debian13.sh [layout] [normal] [sanitizer] [fuzz]
set -euo pipefail
cd "$(dirname "$0")/.."
[[ $(id -u) -eq 0 ]] || exec sudo -- bash "$0" "$@"

bash scripts/setup.sh debian13
CACHE=$PWD/build-debian13
ROOT=$CACHE/root
mkdir -p "$CACHE"
exec 9>"$CACHE/lock"
flock -n 9 || { echo "test_debian13.sh: another run holds $CACHE" >&2; exit 1; }

mounts=(proc sys dev tmp)
unmount_all() {
    local m
    for m in "${mounts[@]}"; do
        if mountpoint -q "$ROOT/$m"; then
            umount -R "$ROOT/$m" 2>/dev/null || umount -R -l "$ROOT/$m"
        fi
    done
}
mounted_in_root() { grep -q " $ROOT/" /proc/self/mounts; }

# Ends what a run left running in the root (a server a test did not stop), then unmounts.
leave_root() {
    local link pid
    for link in /proc/[0-9]*/root; do
        [ "$(readlink "$link" 2>/dev/null)" = "$ROOT" ] || continue
        pid=${link#/proc/}
        kill -KILL "${pid%/root}" 2>/dev/null || true
    done
    unmount_all
}

# A root whose making did not finish is made again; never while anything is mounted in it.
if [ ! -f "$CACHE/root.done" ]; then
    unmount_all
    ! mounted_in_root || { echo "test_debian13.sh: still mounted in $ROOT" >&2; exit 1; }
    rm -rf --one-file-system "$ROOT"
    echo "== making a minimal Debian 13 root in $ROOT"
    start=$SECONDS
    debootstrap --variant=minbase trixie "$ROOT" >"$CACHE/debootstrap.log" 2>&1 ||
        { tail -n 20 "$CACHE/debootstrap.log" >&2; exit 1; }
    touch "$CACHE/root.done"
    echo "made in $((SECONDS - start)) s"
fi

# The checkout's files, with a git index of their own (the layout check and the package
# build ask git which files are the project's); the build trees are kept.
src=$ROOT/src
mkdir -p "$src"
find "$src" -mindepth 1 -maxdepth 1 ! -name 'build*' -exec rm -rf --one-file-system {} +
git -c safe.directory="$PWD" ls-files -z --cached --others --exclude-standard |
    tar --null --ignore-failed-read -T - -cf - | tar -C "$src" -xf -
git -C "$src" init -q
git -C "$src" add -A

# Mounts of the root's own, none of them the machine's: nothing in them can be removed from
# outside, should a run be killed before it unmounts and the build tree then be deleted.
# /sys and the cgroup tree (the heap's cap reads the memory limit there) are read-only.
trap leave_root EXIT
trap 'exit 130' INT TERM HUP
unmount_all
mount -t proc proc "$ROOT/proc"
mount -t sysfs -o ro sysfs "$ROOT/sys"
if [ "$(stat -fc %T /sys/fs/cgroup)" = cgroup2fs ]; then
    mount -t cgroup2 -o ro cgroup2 "$ROOT/sys/fs/cgroup"
else # the first version's memory controller, under a tmpfs as the machine has it
    mount -t tmpfs -o mode=755 tmpfs "$ROOT/sys/fs/cgroup"
    mkdir "$ROOT/sys/fs/cgroup/memory"
    mount -o remount,ro "$ROOT/sys/fs/cgroup"
    mount -t cgroup -o ro,memory cgroup "$ROOT/sys/fs/cgroup/memory"
fi
mount -t tmpfs -o mode=755,nosuid tmpfs "$ROOT/dev"
for node in "null 1 3" "zero 1 5" "full 1 7" "random 1 8" "urandom 1 9" "tty 5 0"; do
    read -r name major minor <<<"$node"
    mknod -m 666 "$ROOT/dev/$name" c "$major" "$minor"
done
mkdir "$ROOT/dev/pts" "$ROOT/dev/shm"
mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$ROOT/dev/pts"
mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$ROOT/dev/shm"
ln -s pts/ptmx "$ROOT/dev/ptmx"
ln -s /proc/self/fd "$ROOT/dev/fd"
ln -s /proc/self/fd/0 "$ROOT/dev/stdin"
ln -s /proc/self/fd/1 "$ROOT/dev/stdout"
ln -s /proc/self/fd/2 "$ROOT/dev/stderr"
mount -t tmpfs -o mode=1777 tmpfs "$ROOT/tmp"

echo "== scripts/test.sh $* in Debian $(cat "$ROOT/etc/debian_version")"
chroot "$ROOT" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" ${LUAPAD_FUZZ_SECONDS:+LUAPAD_FUZZ_SECONDS="$LUAPAD_FUZZ_SECONDS"} \
    bash -c 'cd /src && bash scripts/test.sh "$@"' test.sh "$@" 9>&-
