"""The VX420 digital I/O board from Python.

The board's lines and counters and its selftest, for the test scripts of repair
benches and production lines. Every call runs the same code as vx420-io and
vx420-selftest: a line read or a verdict is the same whichever way it was
asked, and errors carry the messages those programs give.

    import vx420

    with vx420.open_simulated(loopback=True, stuck={"B.3": 0}) as board:
        report = board.selftest(plug="loopback")
        assert report.verdict == "fail"
        board.set({"A": 0x55})
        assert board.get("B") == 0x55 & ~0x08

vx420.open(base=768) opens this PC's real ports (as root); while a board is
open its lock is held, so no other program (vx420dg, vx420-io,
vx420-selftest, another script) uses it. Leaving the with block releases it
and leaves the board as vx420-io leaves it: outputs keep driving, and what
was written is kept beside the lock for the next user.

Line names are vx420-io's: a port "A", "B" or "C", a half of port C "Cl" or
"Ch", one line "B.3", "PB3" or its pin on P2, "pin23".
"""

import json as _json

from . import _vx420
from ._vx420 import BoardInUse, Error, NoBoardWarning, PortsRefused

__all__ = [
    "Board",
    "BoardInUse",
    "Counter",
    "Error",
    "Event",
    "NoBoardWarning",
    "PortsRefused",
    "Record",
    "Report",
    "Watch",
    "open",
    "open_simulated",
]

__version__ = _vx420.version

for _type in (BoardInUse, Error, NoBoardWarning, PortsRefused):
    _type.__module__ = __name__


class Record(dict):
    """A result as vx420-io's or vx420-selftest's JSON gives it: a dict whose
    keys are also attributes (result.mode == result["mode"])."""

    def __getattr__(self, name):
        try:
            return self[name]
        except KeyError:
            raise AttributeError(name) from None

    @staticmethod
    def of(value):
        """value with every dict in it made a Record."""
        if isinstance(value, dict):
            return Record({k: Record.of(v) for k, v in value.items()})
        if isinstance(value, list):
            return [Record.of(v) for v in value]
        return value


def _time(name, seconds):
    """A time in seconds as vx420-io's TIME ("2.5s"); ValueError when it is none."""
    if isinstance(seconds, bool) or not isinstance(seconds, (int, float)):
        raise ValueError(f"{name}: {seconds!r} is not a time in seconds")
    text = f"{seconds:.9f}".rstrip("0").rstrip(".")
    return f"{text}s"


def _board_options(board):
    """The simulated board's keywords as vx420dg-sim's options."""
    options = []
    for key, value in board.items():
        option = "--" + key.replace("_", "-")
        if value is True:
            options.append(option)
        elif value is False or value is None:
            continue
        elif isinstance(value, dict):
            for line, level in value.items():
                options += [option, f"{line}={level}"]
        elif isinstance(value, (list, tuple, set)):
            for item in value:
                options += [option, str(item)]
        else:
            options += [option, str(value)]
    return options


def _common_options(trace, plug, require_board):
    options = []
    if trace is not None:
        options += ["--trace", str(trace)]
    if plug is not None:
        options += ["--plug", str(plug)]
    if require_board:
        options.append("--require-board")
    return options


def open(
    base=768,
    *,
    assume_unclaimed=False,
    trace=None,
    plug=None,
    require_board=False,
    port="/dev/port",
    ioports="/proc/ioports",
    lock_dir="/run/vx420",
    lockdown="/sys/kernel/security/lockdown",
):
    """Opens the board at base (its S1 setting) on this PC's real I/O ports.

    As vx420-io does: the kernel's claims are checked first (PortsRefused,
    with the reason, when a driver claims the block or the claims cannot be
    read, unless assume_unclaimed), then the board's lock is taken in
    lock_dir (BoardInUse, naming the holder), then the port device opened.
    trace: a file for every access to the board's registers. plug="loopback":
    a loopback plug is on P2, which set(verify=True) reads through.
    require_board: PortsRefused when no board answers at base.
    port, ioports, lockdown: the port device, the claims list and the
    kernel's lockdown file (stand-ins in tests).
    """
    options = ["--base", str(base)]
    if assume_unclaimed:
        options.append("--assume-unclaimed")
    options += _common_options(trace, plug, require_board)
    paths = _vx420.Paths()
    paths.port, paths.ioports, paths.lock_dir = str(port), str(ioports), str(lock_dir)
    paths.lockdown = str(lockdown)
    return Board(_vx420.Board(options, paths))


def open_simulated(*, base=None, trace=None, plug=None, require_board=False, **board):
    """Opens a simulated board, set up as vx420dg-sim's options set it up.

    Each keyword is an option of vx420dg-sim: loopback=True (--loopback),
    stuck={"B.3": 0} (--stuck B.3=0), clock=10_000_000, chained=True,
    no_board=True, lines="p2.bin", dead_counter=[1], short={"B.1": "B.2"},
    open=["A.7"]. base: the board's S1 setting (--board-at), which the calls
    use too. trace, plug, require_board: as for open(). A simulated board
    takes no lock: two scripts may each have one.
    """
    options = ["--sim"]
    if base is not None:
        options += ["--board-at", str(base)]
    options += _board_options(board)
    options += _common_options(trace, plug, require_board)
    return Board(_vx420.Board(options, _vx420.Paths()))


class Event(tuple):
    """A change of an input line: (line, level, time), time in seconds since
    the watch began, on the machine's clock."""

    __slots__ = ()

    def __new__(cls, line, level, time):
        return tuple.__new__(cls, (line, level, time))

    line = property(lambda self: self[0], doc="the line's name, as in 'B.3'")
    level = property(lambda self: self[1], doc="its new level, 0 or 1")
    time = property(lambda self: self[2], doc="seconds since the watch began")

    def __repr__(self):
        return f"Event(line={self[0]!r}, level={self[1]}, time={self[2]:.6f})"


class Watch:
    """The changes of input lines as they happen, an iterator of Event.

    It polls the ports on a thread of its own from its creation, so no
    change is lost while the script handles one; it ends after count events,
    after timeout seconds, or on close() (or the end of its with block). A
    KeyboardInterrupt while waiting for the next event ends the watch first.
    """

    def __init__(self, native):
        self._native = native

    def __iter__(self):
        return self

    def __next__(self):
        return Event(*self._native.next())

    def close(self):
        """Ends the watch; events not yet taken are dropped."""
        self._native.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    @property
    def levels(self):
        """The lines' levels when the watch began, {"B.3": 1, "A": 255}."""
        return self._native.levels()

    @property
    def summary(self):
        """Once ended: events, polls, duration_s, longest_gap_us,
        shortest_change_us, may_have_missed and end ("count", "timeout",
        "signal" or "closed"); None before."""
        return self._native.summary()


class Counter:
    """One of the 8254's three counters (0 to 2), programmed and read as
    vx420-io's counter command does."""

    def __init__(self, board, number):
        self._board = board
        self.number = number

    def program(self, mode, load, bcd=False, verify=False):
        """Writes the control word (mode 0 to 5), then the count load (0 to
        65535, 0 counting 65536; 0 to 9999 with bcd). With verify the
        read-back status must show what was written; the result's
        "mismatches" lists what did not."""
        words = ["counter", str(self.number), "--mode", str(mode), "--load", str(load)]
        if bcd:
            words.append("--bcd")
        if verify:
            words.append("--verify")
        return self._board._run(words)

    def read(self):
        """Latches and reads count and status together: count, raw, status,
        out, null_count, access, mode, bcd."""
        return self._board._run(["counter", str(self.number), "read"])

    def status(self):
        """The status byte's read-back alone, as a Record."""
        return self._board._run(["counter", str(self.number), "status"])


class Report(Record):
    """The selftest's report, as vx420-selftest's JSON report gives it.

    report.verdict ("pass", "fail", "not measured"), report.runs (each run's
    tests, faults and verdict), report.faults (each distinct fault once, with
    signal, pin, kind and evidence), report.not_measured_count (counters
    without a clean window), report.status: vx420-selftest's exit status for
    it (0 pass, 1 fail, 4 not measured, 3 ports that failed).
    """

    @property
    def passed(self):
        return self.status == 0


class Board:
    """A VX420 board held open: from vx420.open() or vx420.open_simulated().

    A context manager: the with block's end closes it (the lock released).
    Calls may come from several threads; they reach the board one at a time.
    """

    def __init__(self, native):
        self._native = native

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def close(self):
        """Releases the board (and its lock), leaving it as vx420-io leaves it;
        a watch under way ends first."""
        self._native.close()

    @property
    def closed(self):
        return self._native.closed

    @property
    def base(self):
        """The board's address, its S1 setting."""
        return self._native.base

    @property
    def simulated(self):
        return self._native.simulated

    def __repr__(self):
        kind = "simulated " if self.simulated else ""
        state = ", closed" if self.closed else ""
        return f"<vx420.Board {kind}at {self.base}{state}>"

    def _run(self, words):
        return Record.of(_json.loads(self._native.run_json(words)))

    def get(self, *lines):
        """Reads ports or lines as they are configured now; reading changes no
        direction. One name gives its value (a port's byte, a half's 0 to 15,
        a line's 0 or 1); several give a dict by the names vx420-io shows
        ("A", "B.3"). ValueError for a name that is no line."""
        if len(lines) == 1 and isinstance(lines[0], (list, tuple)):
            lines = tuple(lines[0])
        values = self._native.get([str(line) for line in lines])
        if len(lines) == 1:
            return values[0][1]
        return dict(values)

    def set(self, values, directions=None, verify=False):
        """Drives ports, halves or lines: {"A": 0x55, "PC3": 1}. A group not
        yet an output is made one, the other outputs kept. directions: groups
        made outputs or inputs first, {"A": "out", "Cl": "in"} or vx420-io's
        "A=out,Cl=in". verify: each output latch read back (and through the
        plug with plug="loopback"); the result's "mismatches" lists what
        differed. The result is vx420-io's: mode, mode_changed, set,
        restored."""
        words = ["set"] + [f"{line}={int(value)}" for line, value in values.items()]
        if directions:
            if isinstance(directions, dict):
                directions = ",".join(f"{group}={way}" for group, way in directions.items())
            words += ["--dir", str(directions)]
        if verify:
            words.append("--verify")
        return self._run(words)

    def info(self, *lines):
        """What is known of each line (every line when none is named): port,
        P2 pin, signal name, direction and last written value, and who holds
        the board, as vx420-io's info."""
        return self._run(["info"] + [str(line) for line in lines])["info"]

    def counter(self, number):
        """Counter number (0 to 2) of the 8254."""
        if isinstance(number, bool) or not isinstance(number, int) or not 0 <= number <= 2:
            raise ValueError(f"counter: {number!r} is not a counter (0, 1 or 2)")
        return Counter(self, number)

    def watch(self, *lines, edge="both", timeout=None, count=None, interval=None):
        """Watches input lines: an iterator of Event (line, level, time) for
        each change, until count events or timeout seconds (neither: until
        closed). edge: "rising", "falling" or "both". interval: seconds
        between polls (default as fast as possible). ValueError when a line
        is an output."""
        words = [str(line) for line in lines]
        if edge != "both":
            words += ["--edge", str(edge)]
        if timeout is not None:
            words += ["--timeout", _time("timeout", timeout)]
        if count is not None:
            words += ["--count", str(count)]
        if interval is not None:
            words += ["--interval", _time("interval", interval)]
        return Watch(self._native.watch(words))

    def selftest(self, tests=None, plug=None, repeat=1, until_fail=False, duration=None, label=None):
        """Runs vx420-selftest's tests on this board and returns its Report.

        tests: "counters", "loopback" or both (a list or "counters,loopback");
        by default the counters, and the loopback too with plug="loopback".
        repeat, until_fail, duration (seconds), label: as vx420-selftest's
        options. Ctrl+C (KeyboardInterrupt) ends the runs as it ends
        vx420-selftest's: the board made safe (every port an input, the
        counters reset), then the exception.
        """
        options = []
        if tests is not None:
            if not isinstance(tests, str):
                tests = ",".join(tests)
            options += ["--tests", tests]
        if plug is not None:
            options += ["--plug", str(plug)]
        if repeat != 1:
            options += ["--repeat", str(repeat)]
        if until_fail:
            options.append("--until-fail")
        if duration is not None:
            options += ["--duration", _time("duration", duration)]
        if label is not None:
            options += ["--label", str(label)]
        status, text = self._native.selftest(options)
        report = Report(Record.of(_json.loads(text)))
        report["status"] = status
        return report
