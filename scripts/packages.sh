# Sourced by ./run and ./test: makes sure the Debian packages the build needs are installed.
# As root it installs what is missing; otherwise it names the one command that does.
vx420_packages="cmake g++ make pkg-config libncurses-dev libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev nlohmann-json3-dev libcli11-dev tmux ncurses-term clang libclang-rt-14-dev dpkg-dev lintian groff-base man-db sigrok-cli gtkwave libxml2-utils python3"

vx420_require_packages() {
    local missing=""
    for p in $vx420_packages; do
        dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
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
