"""The Python module vx420 against the simulated board and the executables built beside it:
each call gives what vx420-io and vx420-selftest give for the same board, errors are the
tools' own, the lock is held while a board is open, and watches and selftests end cleanly."""

import json
import os
import signal
import subprocess
import threading
import time
import warnings

import pytest

import vx420

BUILD = os.environ["VX420_BUILD_DIR"]


def tool(name, *args):
    """The built executable's exit status, standard output and standard error."""
    r = subprocess.run([os.path.join(BUILD, name), *args], capture_output=True, text=True, timeout=60)
    return r.returncode, r.stdout, r.stderr


# The boards: the module's keywords and the same board as vx420dg-sim's options.
BOARDS = [
    ({}, []),
    ({"loopback": True}, ["--loopback"]),
    ({"loopback": True, "stuck": {"B.3": 0}}, ["--loopback", "--stuck", "B.3=0"]),
    ({"loopback": True, "short": {"A.1": "A.2"}, "open": ["C.6"]}, ["--loopback", "--short", "A.1=A.2", "--open", "C.6"]),
    ({"loopback": True, "base": 0x220}, ["--loopback", "--board-at", "544"]),
]

# A request: vx420-io's commands (run as one command line), and the same calls on the module,
# each giving one result. A counting counter's count and OUT move with time: compared apart.
REQUESTS = [
    (
        ["set", "A=0x55", "PC3=1", "--verify", "then", "get", "A", "B", "PB0", "pin23", "C"],
        [lambda b: b.set({"A": 0x55, "PC3": 1}, verify=True), lambda b: b.get("A", "B", "PB0", "pin23", "C")],
    ),
    (
        ["set", "Cl=5", "--dir", "Ch=in", "then", "get", "Ch", "Cl", "then", "info", "C.0", "Ch", "PA7"],
        [
            lambda b: b.set({"Cl": 5}, directions={"Ch": "in"}),
            lambda b: b.get("Ch", "Cl"),
            lambda b: {"info": b.info("C.0", "Ch", "PA7")},
        ],
    ),
    (
        ["set", "B=0xA5", "then", "set", "A.7=1", "--dir", "B=in", "then", "get", "A", "B", "then", "info"],
        [
            lambda b: b.set({"B": 0xA5}),
            lambda b: b.set({"A.7": 1}, directions="B=in"),
            lambda b: b.get("A", "B"),
            lambda b: {"info": b.info()},
        ],
    ),
    (
        ["counter", "1", "--mode", "3", "--load", "100", "--verify", "then", "counter", "1", "status"]
        + ["then", "counter", "2", "--mode", "0", "--load", "1000", "--bcd", "then", "counter", "2", "read"],
        [
            lambda b: b.counter(1).program(mode=3, load=100, verify=True),
            lambda b: b.counter(1).status(),
            lambda b: b.counter(2).program(mode=0, load=1000, bcd=True),
            lambda b: b.counter(2).read(),
        ],
    ),
]


def without_time(result):
    """A counter's reading without what moves with time: the count and OUT (status bit 7)."""
    kept = {k: v for k, v in result.items() if k not in ("count", "raw", "out")}
    kept["status"] = result["status"] & 0x7F
    return kept


@pytest.mark.parametrize("keywords,options", BOARDS)
@pytest.mark.parametrize("words,calls", REQUESTS)
def test_calls_give_what_vx420_io_gives(keywords, options, words, calls):
    status, out, err = tool("vx420-io", "--sim", *options, "--format", "jsonl", *words)
    assert status == 0, err
    expected = [json.loads(line) for line in out.splitlines()]
    with vx420.open_simulated(**keywords) as board:
        got = [call(board) for call in calls]
    assert len(got) == len(expected)
    for mine, theirs in zip(got, expected):
        if "status" in theirs:
            assert without_time(mine) == without_time(theirs)
            assert mine.keys() == theirs.keys()
            if "count" in theirs:
                assert 0 <= mine["count"] <= 9999 and mine["raw"] == int(str(mine["count"]), 16)
        else:
            assert mine == theirs


def test_one_line_gives_its_value_and_an_empty_bus_is_told_as_vx420_io_tells_it():
    with vx420.open_simulated(loopback=True) as board:
        board.set({"A": 0x5A})
        assert (board.get("A"), board.get("PB1"), board.get("pin23"), board.get("B.0")) == (0x5A, 1, 1, 0)
    status, out, _ = tool("vx420-io", "--sim", "--no-board", "--format", "json", "get", "A")
    assert status == 0
    theirs = json.loads(out)
    with vx420.open_simulated(no_board=True) as board:
        with pytest.warns(vx420.NoBoardWarning) as told:
            assert board.get("A") == theirs["A"] == 0xFF
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            assert board.get("B") == 0xFF  # told once only
    assert [str(w.message) for w in told] == [theirs["warning"]]


# Selftests: the module's keywords, vx420-selftest's options for them, on the boards above and
# a board with none on the bus. The line tests and the empty bus give the same verdicts on any
# machine, whatever else runs beside them.
SELFTESTS = [
    ({"tests": "loopback", "plug": "loopback"}, ["--tests", "loopback", "--plug", "loopback"]),
    ({"tests": ["loopback"], "plug": "loopback", "repeat": 3, "label": "bench 4"},
     ["--tests", "loopback", "--plug", "loopback", "--repeat", "3", "--label", "bench 4"]),
]


# What the clock gives, and where and when the test ran: everything else must be the same.
TIMES = {"started", "host", "duration_ms", "window_us", "clock_hz", "status"}


def comparable(report):
    if isinstance(report, dict):
        return {k: comparable(v) for k, v in report.items() if k not in TIMES}
    if isinstance(report, list):
        return [comparable(v) for v in report]
    return report


@pytest.mark.parametrize("keywords,options", BOARDS[1:])
@pytest.mark.parametrize("asked,selftest_options", SELFTESTS)
def test_selftest_reports_what_vx420_selftest_reports(keywords, options, asked, selftest_options):
    # vx420-selftest tests at 768 unless told; a board's calls go where its switch is set.
    base = ["--base", str(keywords["base"])] if "base" in keywords else []
    status, out, err = tool("vx420-selftest", "--sim", *options, *base, *selftest_options, "--format", "json")
    theirs = json.loads(out)
    with vx420.open_simulated(**keywords) as board:
        report = board.selftest(**asked)
    assert comparable(report) == comparable(theirs)
    assert report.status == status
    assert report.verdict == theirs["verdict"]
    assert [(f.signal, f.pin, f.kind, f.evidence) for f in report.faults] == [
        (f["signal"], f["pin"], f["kind"], f["evidence"]) for f in theirs["faults"]
    ]
    assert report.passed == (status == 0)


def test_selftest_of_an_empty_bus_names_no_board_as_vx420_selftest_does():
    status, out, _ = tool("vx420-selftest", "--sim", "--no-board", "--format", "json")
    theirs = json.loads(out)
    with vx420.open_simulated(no_board=True) as board:
        report = board.selftest()
    assert (report.status, status) == (1, 1)
    assert comparable(report) == comparable(theirs)
    assert report.faults[0].kind == theirs["faults"][0]["kind"]


def test_a_stuck_line_is_named_with_its_pin_and_evidence():
    with vx420.open_simulated(loopback=True, stuck={"B.3": 0}) as board:
        report = board.selftest(tests="loopback", plug="loopback")
        assert report.verdict == "fail" and report.status == 1
        assert [(f.signal, f.pin, f.kind) for f in report.faults] == [("PA3", 39, "stuck low")]
        assert report.faults[0].wired_to == {"signal": "PB3", "pin": 23}
        # The loopback test leaves every port an input, and the board's calls know it.
        assert {line["direction"] for line in board.info()["lines"]} == {"in"}
        assert board.set({"A": 1})["mode_changed"] is True


def message_of(*args):
    status, _, err = tool("vx420-io", "--sim", *args)
    assert status == 2
    return err.splitlines()[0].removeprefix("vx420-io: ")


@pytest.mark.parametrize(
    "call,args",
    [
        (lambda b: b.get("PX9"), ["get", "PX9"]),
        (lambda b: b.get("A", "pin51"), ["get", "A", "pin51"]),
        (lambda b: b.set({"A": 256}), ["set", "A=256"]),
        (lambda b: b.set({"B.3": 2}), ["set", "B.3=2"]),
        (lambda b: b.set({"Cl": 1}, directions="Cl=sideways"), ["set", "Cl=1", "--dir", "Cl=sideways"]),
        (lambda b: b.counter(1).program(mode=6, load=10), ["counter", "1", "--mode", "6", "--load", "10"]),
        (lambda b: b.counter(0).program(mode=2, load=70000), ["counter", "0", "--mode", "2", "--load", "70000"]),
        (lambda b: b.watch("B", edge="up"), ["watch", "B", "--edge", "up"]),
    ],
)
def test_a_bad_name_or_count_is_a_value_error_with_vx420_ios_message(call, args):
    with vx420.open_simulated() as board:
        with pytest.raises(ValueError) as raised:
            call(board)
    assert str(raised.value) == message_of(*args)


def test_bad_board_keywords_are_value_errors_with_the_simulators_message():
    for keywords, options in [
        ({"stuck": {"B.9": 0}}, ["--stuck", "B.9=0"]),
        ({"clock": 0}, ["--clock", "0"]),
        ({"dead_counter": [3]}, ["--dead-counter", "3"]),
        ({"wobbly": True}, ["--wobbly"]),
    ]:
        with pytest.raises(ValueError) as raised:
            vx420.open_simulated(**keywords)
        assert str(raised.value) == message_of(*options, "get", "A"), keywords
    with vx420.open_simulated() as board:
        with pytest.raises(ValueError, match="not a counter"):
            board.counter(3)


@pytest.fixture
def ports(tmp_path):
    """Stand-ins for this PC's port device, the kernel's claims and the lock folder."""
    port = tmp_path / "port"
    port.write_bytes(bytes(0x400))
    ioports = tmp_path / "ioports"
    ioports.write_text("  0060-0060 : keyboard\n")
    paths = {
        "port": port,
        "ioports": ioports,
        "lock_dir": tmp_path / "lock",
        "lockdown": tmp_path / "lockdown",
    }
    return paths


def test_an_open_board_is_locked_and_the_with_block_releases_it(ports):
    with vx420.open(768, **ports) as board:
        assert not board.simulated
        with pytest.raises(vx420.BoardInUse) as raised:
            vx420.open(768, **ports)
        assert str(raised.value) == f"board at 768 is in use by PID {os.getpid()} (python3-vx420)"
        assert board.info()["holder"] == {
            "pid": os.getpid(),
            "program": "python3-vx420",
            "lock": str(ports["lock_dir"] / "vx420-768.lock"),
        }
        vx420.open(784, **ports).close()  # another board's lock is another's
    assert board.closed
    with pytest.raises(vx420.Error, match="closed"):
        board.get("A")
    # Ended by an exception, the block still lets go.
    with pytest.raises(RuntimeError, match="mid-test"):
        with vx420.open(768, **ports):
            raise RuntimeError("mid-test")
    with vx420.open(768, **ports) as again:
        result = again.set({"A": 0x55})
    assert result["mode"] == 0x8B
    data = ports["port"].read_bytes()
    assert (data[0x300], data[0x303]) == (0x55, 0x8B)
    assert (ports["lock_dir"] / "vx420-768.state").read_text() == "mode=0x8b latch=0x55,0x00,0x00\n"


def test_claimed_ports_are_refused_with_the_guards_reason_and_untouched(ports):
    ports["ioports"].write_text("  0300-0307 : parport0\n")
    with pytest.raises(vx420.PortsRefused) as raised:
        vx420.open(768, **ports)
    assert str(raised.value).startswith('the I/O block 0x300-0x30F (768-783) is claimed by "parport0"')
    assert isinstance(raised.value, vx420.Error)
    assert ports["port"].read_bytes() == bytes(0x400)


def started_watch(board, *lines, **options):
    w = board.watch(*lines, **options)
    assert w.levels  # the first pass is made before watch() returns
    return w


def wait_for(condition):
    deadline = time.monotonic() + 10
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.001)
    assert condition()


# A watch polls: a change is seen when it lasts until the next pass, so each change here lasts
# until its event has come (or, where none is to come, to the end).
def test_watch_gives_each_change_until_its_count_or_timeout():
    with vx420.open_simulated(loopback=True) as board:
        board.set({"A": 0})
        w = started_watch(board, "B", count=2)
        assert w.levels == {"B": 0}
        board.set({"A.1": 1})
        first = next(w)
        board.set({"A.1": 0})
        second = next(w)
        assert [(e.line, e.level) for e in (first, second)] == [("B.1", 1), ("B.1", 0)]
        assert 0 <= first.time <= second.time
        assert list(w) == []
        assert w.summary["end"] == "count" and w.summary["events"] == 2

        # Only the rising edges, on two lines named by their pins: B.0's fall is no event.
        board.set({"A.0": 1})
        w = started_watch(board, "pin17", "PB7", edge="rising", timeout=0.05)
        assert w.levels == {"B.0": 1, "B.7": 0}
        board.set({"A.0": 0})
        board.set({"A.7": 1})
        assert [(e.line, e.level) for e in w] == [("B.7", 1)]

        # Nothing changes: the timeout ends it, after at least its time.
        began = time.monotonic()
        w = started_watch(board, "B", timeout=0.05)
        assert list(w) == []
        assert time.monotonic() - began >= 0.05
        assert w.summary["end"] == "timeout" and w.summary["duration_s"] >= 0.05

        # Outputs are no watch's.
        with pytest.raises(ValueError, match="driven by the board"):
            board.watch("A")


def test_a_watch_waits_without_the_interpreters_lock_and_close_ends_it():
    with vx420.open_simulated(loopback=True) as board:
        board.set({"A": 0})
        w = started_watch(board, "B.2")
        got = []
        reader = threading.Thread(target=lambda: got.extend(w))
        reader.start()  # blocks in next() until the change: this thread must go on meanwhile
        board.set({"A.2": 1})
        wait_for(lambda: len(got) == 1)
        board.set({"A.2": 0})
        wait_for(lambda: len(got) == 2)
        w.close()
        reader.join(10)
        assert not reader.is_alive()
        assert [(e.line, e.level) for e in got] == [("B.2", 1), ("B.2", 0)]
        assert w.summary["end"] == "closed"
        w2 = board.watch("B")
        with pytest.raises(vx420.Error, match="watch is under way"):
            board.watch("C")
        w2.close()


def interrupt_soon():
    timer = threading.Timer(0.2, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    return timer


def test_ctrl_c_ends_a_watch_and_leaves_the_board_usable():
    with vx420.open_simulated(loopback=True) as board:
        board.set({"A": 0x0F})
        w = started_watch(board, "B")
        interrupt_soon()
        with pytest.raises(KeyboardInterrupt):
            list(w)
        assert w.summary["end"] == "signal"
        assert board.get("B") == 0x0F


def test_ctrl_c_ends_a_selftest_with_the_board_made_safe(ports):
    with vx420.open(768, **ports) as board:
        board.set({"A": 0x55})
        interrupt_soon()
        began = time.monotonic()
        with pytest.raises(KeyboardInterrupt):
            board.selftest(tests="loopback", plug="loopback", duration=60)
        assert time.monotonic() - began < 30
        data = ports["port"].read_bytes()
        assert data[0x303] == 0x9B  # every port an input
        assert (ports["lock_dir"] / "vx420-768.state").read_text() == "mode=0x9b latch=0x00,0x00,0x00\n"
        assert {line["direction"] for line in board.info()["lines"]} == {"in"}


# This PC's real ports as the module reaches them: /dev/port served by the port-file rig (root
# and /dev/fuse), the guard, the lock in /run/vx420 and the state file all the real ones. The
# module and the tools on the same rigged board answer alike.
def on_rig(*command):
    assert os.geteuid() == 0 and os.path.exists("/dev/fuse"), "the port-file rig needs root and /dev/fuse"
    rig = os.path.join(BUILD, "vx420-port-rig")
    r = subprocess.run([rig, "--loopback", "--stuck", "B.3=0", "--", *command], capture_output=True, text=True,
                       timeout=120)
    return r.returncode, r.stdout, r.stderr


def test_the_real_ports_answer_the_module_as_they_answer_the_tools():
    script = (
        "import json, vx420\n"
        "with vx420.open(768, plug='loopback') as b:\n"
        "    results = [b.set({'A': 0x5D}, verify=True), b.get('A', 'B', 'C'), b.info('A.0')['lines']]\n"
        "    report = b.selftest(tests='loopback', plug='loopback')\n"
        "print(json.dumps([results, report.verdict, report.status, report.faults]))\n"
    )
    status, out, err = on_rig("/usr/bin/python3", "-c", script)
    assert status == 0, err
    results, verdict, selftest_status, faults = json.loads(out)
    status, out, err = on_rig(os.path.join(BUILD, "vx420-io"), "--plug", "loopback", "--format", "jsonl", "set",
                              "A=0x5D", "--verify", "then", "get", "A", "B", "C", "then", "info", "A.0")
    assert status == 1, err  # B.3 stuck low: the plug's read-back differs
    theirs = [json.loads(line) for line in out.splitlines()]
    assert results == [theirs[0], theirs[1], theirs[2]["info"]["lines"]]
    assert "mismatches" in results[0]
    status, out, err = on_rig(os.path.join(BUILD, "vx420-selftest"), "--tests", "loopback", "--plug", "loopback",
                              "--format", "json")
    report = json.loads(out)
    assert (verdict, selftest_status, faults) == (report["verdict"], status, report["faults"])
    assert (verdict, selftest_status, [f["signal"] for f in faults]) == ("fail", 1, ["PA3"])
