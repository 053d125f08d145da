"""A test station's board check as a pytest test: the selftest first, then a few lines driven
and read back through the loopback plug. On the bench, open the real board instead:
vx420.open(768) (as root), with the loopback plug on P2.

    pytest-3 test_station.py
"""

import pytest

import vx420


@pytest.fixture
def board():
    # A healthy simulated board with the loopback plug; the with block releases it.
    with vx420.open_simulated(loopback=True, plug="loopback") as board:
        yield board


def test_selftest_passes(board):
    report = board.selftest(tests="loopback", plug="loopback", label="station 3")
    assert report.verdict == "pass", [f.evidence for f in report.faults]
    assert report.faults == []


def test_port_a_reaches_port_b(board):
    for value in (0x00, 0x55, 0xAA, 0xFF):
        result = board.set({"A": value}, verify=True)
        assert "mismatches" not in result
        assert board.get("B") == value


def test_one_line_of_c(board):
    # C low drives C high through the plug: PC0 (pin 1) reaches PC4 (pin 9).
    board.set({"C.0": 1}, directions={"Ch": "in"})
    assert board.get("PC4") == 1
    assert board.get("pin9", "Ch") == {"C.4": 1, "Ch": 0x1}
    board.set({"C.0": 0})
    assert board.get("C.4") == 0


def test_a_stuck_line_is_named():
    with vx420.open_simulated(loopback=True, stuck={"B.3": 0}) as faulty:
        report = faulty.selftest(tests="loopback", plug="loopback")
    assert report.verdict == "fail"
    assert [(f.signal, f.pin, f.kind) for f in report.faults] == [("PA3", 39, "stuck low")]
