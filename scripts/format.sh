#!/usr/bin/env bash
# The code's layout kept by clang-format (the version Debian 12 ships, so that every machine
# formats alike): with --check it names each file it would change and fails; with --fix it
# rewrites them. ./test runs the check. An optional last argument is the tree to look in.
set -euo pipefail
mode=${1:-}
root=${2:-"$(dirname "$0")/.."}
case "$mode" in
--check) args=(--dry-run --Werror) ;;
--fix) args=(-i) ;;
*) echo "usage: scripts/format.sh --check|--fix [TREE]" >&2; exit 2 ;;
esac
format=clang-format-14
command -v "$format" >/dev/null || { echo "format.sh: $format is missing: sudo apt-get install -y clang-format-14" >&2; exit 1; }
cd "$root"
mapfile -d '' files < <(find src tools tests bench fuzz -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.h.in' \) -print0 2>/dev/null | sort -z)
[ "${#files[@]}" -gt 0 ] || exit 0
if [ "$mode" = --fix ]; then
    "$format" --style=file "${args[@]}" "${files[@]}"
    exit 0
fi
# Each file on its own (several at a time), so a complaint names exactly the files to mend.
bad=$(printf '%s\0' "${files[@]}" | xargs -0 -n 8 -P "$(nproc)" sh -c \
    'for f; do "$0" --style=file --dry-run --Werror "$f" >/dev/null 2>&1 || echo "$f"; done' "$format" | sort)
[ -z "$bad" ] && exit 0
sed 's/$/: not as clang-format lays it out (scripts\/format.sh --fix rewrites it)/' <<<"$bad" >&2
exit 1
