// The board as one user of vx420-io's commands holds it from opening to closing: the simulated
// board or this PC's real ports behind the claims guard and the board lock, the 8255 state kept
// beside the lock, and a set that keeps that state true. vx420-io holds it for one command line,
// the Python module for as long as a script keeps it open.
#pragma once

#include "io/info.h"
#include "io/operations.h"
#include "io/ppi_state.h"
#include "io/settings.h"
#include "platform/host/trace.h"
#include "platform/ioports/board_lock.h"
#include "platform/ioports/dev_port.h"
#include "platform/ioports/real_board.h"
#include "platform/platform.h"
#include "platform/vx420/sim_board.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace io {

// A bus where nothing answers, for --sim --no-board: every read gives 0xFF.
struct EmptyBus final : platform::PortBus {
    std::uint8_t in(std::uint16_t) override { return 0xFF; }
    void out(std::uint16_t, std::uint8_t) override {}
};

struct HeldBoard {
    std::unique_ptr<platform::vx420::SimBoard> sim_board;
    std::unique_ptr<platform::host::PortTrace> sim_trace;
    platform::ioports::RealBoard real;
    platform::ioports::BoardLock lock;
    StateFile state_file; // real ports only: what was last written to the 8255
    EmptyBus empty;
    platform::PortBus* bus = nullptr;
    std::uint16_t base = platform::default_board_address;
    std::string program;           // the name the lock gives its holder
    PpiState state;                // what is known of the 8255: the directions and output latches
    bool directions_known = false; // from a trusted state file, the simulated board, or a mode word sent
    // Lines for the user before the board is used, each ending in a newline: the claims guard's
    // notes (already "<program>: ..."), then, unprefixed, why a state file was not trusted.
    std::string guard_notes;
    std::string state_problem;
    HeldBoard() = default;
    HeldBoard(const HeldBoard&) = delete;
    HeldBoard& operator=(const HeldBoard&) = delete;
    Board board() { return {*bus, base, state}; }
};

// Why a board could not be opened: a setting or file that will not do (vx420-io's status 2),
// the claims guard's refusal or ports that cannot be opened (3), another program's lock (3).
enum class OpenResult : std::uint8_t { opened, bad_setting, refused, in_use };

// Opens the board settings name (settings.sim: the simulated one, which takes no lock; else the
// real ports at settings.base in paths, the lock taken in the name of program), its trace, and
// loads the state beside the lock. drives: lines will be set, so a lines file must be writable.
// On failure *err says why, without the program's name; what was opened is closed by hold's end.
OpenResult open_board(const IoSettings& settings, const platform::ioports::DevPortPaths& paths,
                      const std::string& program, bool drives, platform::Clock& clock, HeldBoard& hold,
                      std::string* err);

// set on the held board: the state marked pending while the 8255 is written (false, the board
// untouched, when that cannot be done), then saved; *warning (else left alone) when it could not
// be saved. through_plug: a loopback plug on P2, which --verify reads through.
bool set_on_board(HeldBoard& hold, const IoCommand& command, bool through_plug, SetResult& result, std::string* warning,
                  std::string* err);

// Around the selftest's loopback test on the held board, which leaves the 8255 with every port
// an input: the state pending before (false, the test not to run, when that cannot be done), and
// the power-on state after, saved (*warning, else left alone, when it could not be).
bool mark_pending_for_selftest(HeldBoard& hold, std::string* err);
void selftest_left_inputs(HeldBoard& hold, std::string* warning);

// info on the held board: the simulated board's 8255 itself, else what is known of the real one.
BoardInfo held_board_info(const HeldBoard& hold, const std::vector<IoLine>& lines);

// The board's traces closed; what the port device and the traces could not do, each a line for
// the user (the port device's report first, as it gives it, with its newline), or nothing.
struct CloseReport {
    std::string ports_report;
    std::vector<std::string> trace_problems;
};
CloseReport close_board(HeldBoard& hold);

} // namespace io
