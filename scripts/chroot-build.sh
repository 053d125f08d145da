#!/usr/bin/env bash
# Builds the Debian package as a buildd does: in a fresh bookworm chroot from debootstrap's
# buildd variant, Recommends off, with only the Build-Depends installed, by a user who is not
# root, the tests run; then runs the package's autopkgtest in that chroot against the packages
# it built.
# Usage (root): scripts/chroot-build.sh [FOLDER]; FOLDER (a new one under /var/tmp by default)
# gets the chroot, the logs and the packages. Needs debootstrap and autopkgtest, and the Debian
# archive that this machine's apt uses.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
[ "$(id -u)" = 0 ] || { echo "chroot-build.sh: run it as root" >&2; exit 2; }
work=${1:-$(mktemp -d /var/tmp/vx420-chroot-XXXXXX)}
mkdir -p "$work"
work=$(cd "$work" && pwd)
root=$work/root
# The archive apt already uses for bookworm: no host name is written here.
mirror=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' | awk '$2 == "bookworm" { print $1; exit }')
[ -n "$mirror" ] || { echo "chroot-build.sh: apt has no bookworm archive configured" >&2; exit 2; }

echo "== debootstrap --variant=buildd bookworm $root ($mirror)"
[ -e "$root/etc/debian_version" ] || debootstrap --variant=buildd bookworm "$root" "$mirror" > "$work/debootstrap.log" 2>&1
printf 'APT::Install-Recommends "false";\nAPT::Install-Suggests "false";\n' > "$root/etc/apt/apt.conf.d/90no-recommends"

# The tests use pseudo-terminals and /proc; everything mounted is unmounted on the way out.
mounted=()
cleanup() {
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[i]}" || true; done
}
trap cleanup EXIT
for m in proc dev dev/pts; do
    mountpoint -q "$root/$m" && continue
    case $m in
        proc) mount -t proc proc "$root/proc" ;;
        *) mount --bind "/$m" "$root/$m" ;;
    esac
    mounted+=("$root/$m")
done

echo "== the tree at /build/src"
rm -rf "$root/build"
mkdir -p "$root/build/src"
git -C "$src" ls-files -co --exclude-standard -z | (cd "$src" && tar --null -T - -cf -) | tar -xf - -C "$root/build/src"

echo "== Build-Depends (log: $work/build-deps.log)"
chroot "$root" sh -c 'apt-get update && DEBIAN_FRONTEND=noninteractive apt-get build-dep -y /build/src' \
    > "$work/build-deps.log" 2>&1
chroot "$root" sh -c 'dpkg-query -W -f "\${Package}\n" | sort' > "$work/installed.txt"

# As on a buildd, the package is built by a user of its own, not root (Rules-Requires-Root: no).
if ! grep -q '^vx420build:' "$root/etc/passwd"; then
    echo 'vx420build:x:2000:2000:package builder:/build:/bin/sh' >> "$root/etc/passwd"
    echo 'vx420build:x:2000:' >> "$root/etc/group"
fi
chown -R 2000:2000 "$root/build"

echo "== dpkg-buildpackage -us -uc -b as vx420build, tests included (log: $work/build.log)"
jobs=${VX420_JOBS:-4}
status=0
chroot --userspec=2000:2000 "$root" env HOME=/build sh -c \
    "cd /build/src && DEB_BUILD_OPTIONS=parallel=$jobs dpkg-buildpackage -us -uc -b" > "$work/build.log" 2>&1 ||
    status=$?
grep -E '^([0-9]+% tests passed|The following tests FAILED|\s+[0-9]+ - )' "$work/build.log" | head -30 || true
if [ "$status" != 0 ]; then
    tail -40 "$work/build.log"
    echo "chroot-build.sh: the build failed (status $status)" >&2
    exit 1
fi
cp "$root"/build/*.deb "$work/"
ls "$work"/*.deb

echo "== autopkgtest in the chroot (log: $work/autopkgtest.log)"
status=0
autopkgtest "$root"/build/vx420dg_*.deb "$root/build/src" -- chroot "$root" > "$work/autopkgtest.log" 2>&1 || status=$?
sed -n '/@@@@@@@@@@@@@@@@@@@@ summary/,$p' "$work/autopkgtest.log"
[ "$status" = 0 ] || { echo "chroot-build.sh: autopkgtest failed (status $status)" >&2; exit 1; }
echo "chroot-build.sh: built and tested in $root"
