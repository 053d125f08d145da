#!/usr/bin/env bash
# include-what-you-use over src/ and tools/: prints, for each file, the includes it uses but gets
# only through another header, and those it does not use. A developer's tool, not part of ./test
# (its suggestions are read and taken by hand): BUILD is a build folder configured with
# -DCMAKE_EXPORT_COMPILE_COMMANDS=ON (default build/).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
command -v iwyu_tool >/dev/null || { echo "iwyu.sh: iwyu is missing: sudo apt-get install -y iwyu" >&2; exit 1; }
[ -f "$build/compile_commands.json" ] || {
    echo "iwyu.sh: no $build/compile_commands.json: cmake -S . -B $build -DCMAKE_EXPORT_COMPILE_COMMANDS=ON" >&2
    exit 1
}
# Headers without a .cpp of their name are looked at only when named.
check_also=()
while IFS= read -r h; do
    [ -f "${h%.h}.cpp" ] || check_also+=(-Xiwyu "--check_also=*/$h")
done < <(find src tools -name '*.h' | sort)
# -Wno-unknown-warning-option: the compile commands are gcc's, whose -Wno-restrict iwyu's clang
# does not know. The mapping file names what iwyu's own tables miss on this libstdc++.
iwyu_tool -p "$build" -j "${VX420_JOBS:-$(nproc)}" $(find src tools -name '*.cpp' | sort) -- \
    -Wno-unknown-warning-option -Xiwyu --no_fwd_decls -Xiwyu --cxx17ns \
    -Xiwyu --mapping_file="$PWD/scripts/iwyu.imp" "${check_also[@]}"
