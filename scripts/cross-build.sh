#!/usr/bin/env bash
# Cross-builds the arm64 package with Debian's cross toolchain (dpkg-buildpackage -a arm64
# -Pnocheck,nopython: the Python module needs the
# arm64 interpreter, which a cross build does not run) in a copy of the tree, then runs its programs under qemu-user: vx420-selftest --sim
# must pass, vx420dg-sim --help answer, and vx420dg on a machine without /dev/port say so.
# Usage: scripts/cross-build.sh [FOLDER]; FOLDER (a new one under /var/tmp by default) gets the
# copy, the log and the packages. Needs crossbuild-essential-arm64 and the arm64 C++ library
# (libstdc++-12-dev:arm64, which sbuild adds to a cross build), the arm64 Build-Depends
# (dpkg --add-architecture arm64; apt-get build-dep -a arm64 -Pnocheck,nopython .) and qemu-user-static.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-$(mktemp -d /var/tmp/vx420-cross-XXXXXX)}
mkdir -p "$work"
work=$(cd "$work" && pwd)
tree=$work/vx420dg-src
rm -rf "$tree"
mkdir -p "$tree"
git -C "$src" ls-files -co --exclude-standard -z | (cd "$src" && tar --null -T - -cf -) | tar -xf - -C "$tree"

echo "== dpkg-buildpackage -a arm64 -Pnocheck,nopython (log: $work/build.log)"
status=0
(cd "$tree" && DEB_BUILD_OPTIONS="nocheck parallel=${VX420_JOBS:-4}" dpkg-buildpackage -a arm64 -Pnocheck,nopython -us -uc -b) \
    > "$work/build.log" 2>&1 || status=$?
if [ "$status" != 0 ]; then
    tail -30 "$work/build.log"
    echo "cross-build.sh: the build failed (status $status)" >&2
    exit 1
fi
deb=$(ls "$work"/vx420dg_*_arm64.deb)
echo "$deb: $(dpkg-deb -f "$deb" Architecture Multi-Arch | tr '\n' ' ')"
rm -rf "$work/root"
dpkg -x "$deb" "$work/root"
file "$work/root/usr/bin/vx420-selftest"

# The arm64 C library and ncurses, for qemu to load the executables with.
sysroot=/
qemu=(qemu-aarch64-static -L "$sysroot")
echo "== vx420-selftest --sim under qemu"
"${qemu[@]}" "$work/root/usr/bin/vx420-selftest" --sim
echo "== vx420dg-sim --help under qemu"
"${qemu[@]}" "$work/root/usr/bin/vx420dg-sim" --help | head -3
echo "== vx420dg without /dev/port under qemu"
# A private mount namespace whose /dev holds only the terminal and the null devices (the real
# /dev is reached through a tmpfs on /mnt of that namespace alone); script(1) gives the program
# the terminal it checks for before the ports.
hide_port='set -e
mount -t tmpfs none /mnt
mkdir /mnt/dev
mount --bind /dev /mnt/dev
mount -t tmpfs none /dev
for n in tty null zero urandom; do touch /dev/$n; mount --bind /mnt/dev/$n /dev/$n; done
exec "$@"'
printf -v command '%q ' unshare -m sh -c "$hide_port" sh "${qemu[@]}" "$work/root/usr/sbin/vx420dg"
status=0
TERM=xterm script -qec "$command" /dev/null < /dev/null > "$work/no-port.txt" 2>&1 || status=$?
cat "$work/no-port.txt"
echo "exit status $status"
grep -q 'cannot open /dev/port' "$work/no-port.txt" && [ "$status" = 1 ] ||
    { echo "cross-build.sh: vx420dg without /dev/port did not say so and exit 1" >&2; exit 1; }
echo "cross-build.sh: the arm64 package builds and its programs run"
