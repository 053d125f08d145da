#!/usr/bin/python3
"""Benchmark of the Python module vx420 against the executables: board.get("A") per call on one
open simulated board against `vx420-io --sim get A` as a process, and a selftest run from
Python against `vx420-selftest --sim` as a process, the two kinds interleaved. Prints medians.

    build/bench_python_module [ROUNDS]
"""

import os
import statistics
import subprocess
import sys
import time

BUILD = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(BUILD, "python"))  # the module as built beside the script

import vx420  # noqa: E402
ROUNDS = int(sys.argv[1]) if len(sys.argv) > 1 else 15
CALLS = 20000  # gets a round


def median_ms(samples):
    return statistics.median(samples) * 1e3


def process_seconds(argv):
    began = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - began


def main():
    io = os.path.join(BUILD, "vx420-io")
    selftest = os.path.join(BUILD, "vx420-selftest")
    selftest_options = ["--sim", "--loopback", "--plug", "loopback", "--format", "json"]
    get_call, get_process, test_call, test_process, true_process = [], [], [], [], []
    with vx420.open_simulated(loopback=True) as board:
        for _ in range(ROUNDS):
            began = time.perf_counter()
            for _ in range(CALLS):
                board.get("A")
            get_call.append((time.perf_counter() - began) / CALLS)
            get_process.append(process_seconds([io, "--sim", "get", "A"]))
            true_process.append(process_seconds(["/bin/true"]))
            began = time.perf_counter()
            report = board.selftest(plug="loopback")
            test_call.append(time.perf_counter() - began)
            assert report.status == 0, report.verdict
            test_process.append(process_seconds([selftest, *selftest_options]))
    print(f"rounds: {ROUNDS}, {CALLS} gets a round, load {os.getloadavg()[0]:.1f}")
    print(
        f"board.get('A'): {median_ms(get_call) * 1e3:.2f} us a call; "
        f"vx420-io --sim get A: {median_ms(get_process):.2f} ms a process "
        f"({statistics.median(get_process) / statistics.median(get_call):.0f} times); /bin/true {median_ms(true_process):.2f} ms"
    )
    print(
        f"board.selftest(plug='loopback'): {median_ms(test_call):.2f} ms; "
        f"vx420-selftest {' '.join(selftest_options)}: {median_ms(test_process):.2f} ms "
        f"({statistics.median(test_process) / statistics.median(test_call):.2f} times)"
    )


if __name__ == "__main__":
    main()
