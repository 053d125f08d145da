#!/bin/sh
# Healthy vx420-selftest runs without real-time rights (CAP_SYS_NICE dropped, no real-time
# limit): how many give a verdict and how many a false one, beside busy loops at 1x and 2x the
# CPUs on 4 CPUs, and on 2 CPUs with 4 busy loops (a small CI runner); boards at the edges of the
# accepted band on that runner; then a run's wall time against /bin/true. Run from the repository root after a build in build/.
# Usage: bench/selftest_verdicts.sh [RUNS] [FIRST_CPU]
set -eu
runs=${1:-500}
first=${2:-$(($(nproc) - 4))}
if [ "$first" -lt 0 ]; then first=0; fi
four="$first-$((first + 3))"
two="$first,$((first + 1))"

unprivileged() {
    # Root keeps no capability to be scheduled real-time; anyone else has none to drop.
    if [ "$(id -u)" -eq 0 ]; then
        setpriv --inh-caps=-sys_nice --bounding-set=-sys_nice -- sh -c 'ulimit -r 0 && exec "$@"' sh "$@"
    else
        sh -c 'ulimit -r 0 2>/dev/null; exec "$@"' sh "$@"
    fi
}

for config in "$four 4 1x-load-on-4-CPUs" "$four 8 2x-load-on-4-CPUs" "$two 4 2-CPUs-4-busy-loops"; do
    set -- $config
    echo "== $3 (CPUs $1, $2 busy loops), unprivileged"
    unprivileged taskset -c "$1" build/bench_selftest_runs "$runs" "$2"
done

# The band's edges on the simulated board, where the bus stalls the host as an ISA access does:
# 10.01 and 12.99 MHz must pass, 9.99 and 13.01 MHz fail naming every counter.
edge_runs=$((runs / 5))
for hz in 10010000 12990000 9990000 13010000; do
    echo "== --clock $hz on 2 CPUs beside 4 busy loops, unprivileged"
    unprivileged taskset -c "$two" build/bench_selftest_runs "$edge_runs" 4 --clock "$hz"
done

echo "== wall time of a run, idle (medians)"
json=$(mktemp)
trap 'rm -f "$json"' EXIT
hyperfine -N --warmup 20 --runs 300 --export-json "$json" 'build/vx420-selftest --sim' \
    'build/vx420-selftest --sim --loopback --plug loopback' /bin/true >/dev/null 2>&1
# One "command" and one "median" (seconds) for each benchmark, in order.
grep -E '"(command|median)"' "$json" | sed -E 's/^ *"command": "(.*)",?$/\1:/; s/^ *"median": ([0-9.e-]+),?$/\1/' |
    paste - - | awk '{ t = $NF; $NF = ""; printf "%s %.2f ms\n", $0, t * 1000 }'
