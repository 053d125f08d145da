# Sourced by ./run and ./test: makes sure the Debian packages the build needs are installed.
# As root it installs what is missing; otherwise it names the one command that does.
# The list is debian/control's Build-Depends (the test-only ones too, marked <!nocheck>), plus
# build-essential, which Debian takes as given: add a package there, not here.
vx420_packages() {
    local control
    control="$(dirname "${BASH_SOURCE[0]}")/../debian/control"
    # The field's lines, then one name per entry: versions, profiles and architectures dropped
    # (a cross build's :native entry names a package the list has already); debhelper-compat is
    # a name debhelper provides. The pkg.vx420dg.devel profile marks what a developer's ./test
    # needs beyond the package build (layout check, benchmarks, the package's own tests).
    echo build-essential
    sed -n '/^Build-Depends:/,/^[^ ]/{/^Build-Depends:/{s/^Build-Depends://;p;n};/^ /p}' "$control" |
        tr ',' '\n' | sed -E 's/[[(<].*//; s/^[[:space:]]+//; s/[[:space:]]+$//; s/^debhelper-compat$/debhelper/; s/:native$//' |
        grep -v '^$' | sort -u
}

vx420_require_packages() {
    local missing="" p arch
    arch=$(dpkg --print-architecture)
    # With a second architecture installed (for a cross build), a library of both is named with
    # the machine's own.
    for p in $(vx420_packages); do
        dpkg -s "$p" >/dev/null 2>&1 || dpkg -s "$p:$arch" >/dev/null 2>&1 || missing="$missing $p"
    done
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" = 0 ]; then
        echo "Installing missing packages:$missing" >&2
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq >&2 && apt-get install -y -qq $missing >&2 || {
            echo "apt-get could not install:$missing" >&2; exit 1; }
    else
        echo "Missing packages:$missing" >&2
        echo "Install them with: sudo apt-get install -y$missing" >&2
        exit 1
    fi
}
