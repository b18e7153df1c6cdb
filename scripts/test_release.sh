#!/usr/bin/env bash
# Runs the test command (scripts/test.sh) in a minimal Debian root of a release and an
# architecture, whatever release and architecture this machine runs, as root or with sudo:
#
#   bash scripts/test_release.sh RELEASE ARCH [STAGE...]
#
# RELEASE: bookworm (12), trixie (13) or sid (unstable). ARCH: amd64 or i386, which this
# machine's kernel runs itself, or arm64, armhf, ppc64el or s390x, which it runs under
# qemu-user through binfmt_misc. STAGEs are test.sh's (all of them if none is named).
#
# amd64 and i386 get a root of their own architecture, set up and tested as a user of it
# would. The others are built with Debian's cross toolchain in an amd64 root of the release
# that has the architecture's libraries beside its own (a build under emulation took eleven
# times as long, set-up eight), and their tests run under qemu-user: the normal build's
# unit, window, process and e2e tiers (s390x's unit and window), the memory-limit tests
# skipping (the sanitizer and fuzz builds, and the package tier, are made for this
# machine's architecture only).
#
# The root is made once with debootstrap (--variant=minbase) in build-roots/RELEASE-ARCH/root
# and kept with what set-up installed in it; each run copies the checkout's files (tracked
# or new, as git lists them) into its /src, where the build trees stay between runs, and
# runs the test command there as root, with a /proc, /sys, /dev and /tmp of its own, and
# the locale every Debian root has, C.UTF-8 (the toolkit warns under a locale that is not
# UTF-8).
set -euo pipefail
cd "$(dirname "$0")/.."
[[ $(id -u) -eq 0 ]] || exec sudo -- bash "$0" "$@"
me=test_release.sh
usage="usage: $me bookworm|trixie|sid ARCH [STAGE...]"

case ${1:-} in
bookworm | 12) release=bookworm ;;
trixie | 13) release=trixie ;;
sid | unstable) release=sid ;;
*) echo "$usage" >&2; exit 2 ;;
esac
arch=${2:-}
# Each foreign architecture's name for qemu and binfmt_misc, and the processor qemu
# emulates where its default is not the best: arm64's default signs return addresses with
# the architecture's own cipher, which qemu computes slowly, and trixie's libraries sign
# every call (a heap-filling test ran 20 times as long as on bookworm); an implementation's
# own, cheap one keeps them signed.
# The tiers qemu-user holds, and s390x's: a big-endian program's shared memory with this
# machine's X server and compositor fails, its descriptors not passed (a window shows where
# the X server is s390x's too, as in a root of that architecture), so the tiers that need
# a display server are left out there.
qemu_cpu=
qemu_tiers='unit|window|process|e2e'
case $arch in
amd64 | i386) qemu= ;;
arm64) qemu=aarch64 qemu_cpu=max,pauth-impdef=on ;;
armhf) qemu=arm ;;
ppc64el) qemu=ppc64le ;;
s390x) qemu=s390x qemu_tiers='unit|window' ;;
*) echo "$usage (ARCH: amd64 i386 arm64 armhf ppc64el s390x)" >&2; exit 2 ;;
esac
shift 2
stages=("$@")

CACHE=$PWD/build-roots/$release-$arch
ROOT=$CACHE/root
bash scripts/setup.sh roots
mkdir -p "$CACHE"
exec 9>"$CACHE/lock"
flock -n 9 || { echo "$me: another run holds $CACHE" >&2; exit 1; }

# A foreign architecture's programs run through qemu-user, which binfmt_misc starts for
# them; registered with the fix-binary flag, the kernel opens qemu when it is registered,
# so qemu need not be in the root.
binfmt=/proc/sys/fs/binfmt_misc
if [[ -n $qemu ]]; then
    mountpoint -q "$binfmt" || mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null ||
        { echo "$me: cannot mount binfmt_misc on $binfmt, which running $arch programs needs" >&2; exit 1; }
    [[ -e $binfmt/qemu-$qemu ]] || update-binfmts --import "qemu-$qemu" >/dev/null 2>&1 || true
    update-binfmts --enable "qemu-$qemu" >/dev/null 2>&1 || true
    grep -qx enabled "$binfmt/qemu-$qemu" 2>/dev/null && grep -q '^flags:.*F' "$binfmt/qemu-$qemu" ||
        { echo "$me: qemu-$qemu is not registered with binfmt_misc (with its fix-binary flag), so $arch programs cannot run here" >&2; exit 1; }
fi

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
# A foreign architecture's root is of amd64, the cross toolchain's; the release's unstable
# snapshot is past the date its Release file is valid until, which apt in the root is told
# to accept (debootstrap does not check it).
if [ ! -f "$CACHE/root.done" ]; then
    unmount_all
    ! mounted_in_root || { echo "$me: still mounted in $ROOT" >&2; exit 1; }
    rm -rf --one-file-system "$ROOT"
    root_arch=$arch
    [[ -z $qemu ]] || root_arch=amd64
    echo "== making a minimal Debian $release $root_arch root in $ROOT"
    start=$SECONDS
    debootstrap --variant=minbase --arch="$root_arch" "$release" "$ROOT" >"$CACHE/debootstrap.log" 2>&1 ||
        { tail -n 20 "$CACHE/debootstrap.log" >&2; exit 1; }
    if [[ $release == sid ]]; then
        echo 'Acquire::Check-Valid-Until "false";' >"$ROOT/etc/apt/apt.conf.d/99snapshot"
    fi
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

# A foreign architecture: test.sh builds for it (LUAPAD_CROSS_ARCH) and runs the tiers that
# qemu-user can hold, by default in the normal build alone. LUAPAD_TEST_TIERS picks others.
tiers=${LUAPAD_TEST_TIERS:-}
cross=
if [[ -n $qemu ]]; then
    cross=$arch
    tiers=${tiers:-$qemu_tiers}
    [[ ${#stages[@]} -gt 0 ]] || stages=(normal)
fi
echo "== scripts/test.sh ${stages[*]} in Debian $release ($(cat "$ROOT/etc/debian_version")), $arch"
chroot "$ROOT" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" ${cross:+LUAPAD_CROSS_ARCH="$cross"} \
    ${qemu_cpu:+QEMU_CPU="$qemu_cpu"} \
    ${tiers:+LUAPAD_TEST_TIERS="$tiers"} ${LUAPAD_FUZZ_SECONDS:+LUAPAD_FUZZ_SECONDS="$LUAPAD_FUZZ_SECONDS"} \
    bash -c 'cd /src && bash scripts/test.sh "$@"' test.sh "${stages[@]}" 9>&-
