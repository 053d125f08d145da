// The tour's two runs of the program: in colour through the dialog, the menus, the counter
// test, the digital I/O screen, the connector, help and help without its file; then the
// main menu of the monochrome scheme. The board's counters see a clock the tour moves.
#include "screen_tour.h"

#include "app/startup.h"
#include "platform/pc/pc.h"
#include "platform/pc_keys.h"
#include "platform/platform.h"
#include "platform/vx420/sim_board.h"
#include "platform/vx420/sim_board_options.h"
#include "support/machine_on_pc.h"
#include "support/test_machine.h"
#include "timing/timing.h"

#include <chrono>
#include <map>

namespace screens {

namespace {

using testing_support::ScriptedKeyboard;
using testing_support::TestMachine;

constexpr std::uint16_t control_offset = 11;
// What delay_ms(5) of a counter check waits: n - 1 ms.
constexpr std::chrono::nanoseconds check_delay = std::chrono::milliseconds(4);

platform::vx420::SimBoardOptions loopback_board()
{
    platform::vx420::SimBoardOptions options;
    options.plug = platform::vx420::Plug::loopback;
    return options;
}

// The simulated VX420 with a loopback plug on P2. Its counters' clock stands still except
// when a counter check latches a count: then the check's delay has passed (the tour's delays
// wait on the machine's clock while the counter test runs, so the check measures the 4 ms it
// expects). So the counter test reads what a healthy board reads, on any machine at any load.
class CheckPacedBoard final : public platform::PortBus {
public:
    CheckPacedBoard() : board_(loopback_board(), clock_) {}
    std::uint8_t in(std::uint16_t port) override { return board_.in(port); }
    void out(std::uint16_t port, std::uint8_t value) override
    {
        const bool latch = port == board_.base() + control_offset && (value & 0x30) == 0;
        // A check latches its counter just after the load and at the window's end.
        if (latch && ++latches_ % 2 == 0) clock_.now += check_delay.count();
        board_.out(port, value);
    }
    std::uint16_t base() const { return board_.base(); }
    std::uint16_t last() const { return board_.last(); }

private:
    testing_support::ManualClock clock_{0}; // before board_: the board reads it when it is built
    platform::vx420::SimBoard board_;
    int latches_ = 0;
};

class Tour {
public:
    Tour(platform::pc::SimulatedPc& pc, CheckPacedBoard& board, std::vector<Picture>& pictures, Scheme scheme)
            : pc_(pc), board_(board), pictures_(pictures), scheme_(scheme)
    {
        keys().then([] { loops_per_ms = 0; }); // calibrated: from here on delays return at once
    }
    ScriptedKeyboard& keys() { return machine_.keyboard; }
    TestMachine& machine() { return machine_; }

    // A picture of the screen as it is when the program next waits for a key.
    void picture(const char* name)
    {
        keys().then([this, name] {
            Picture p{name, scheme_, {}};
            platform::console_snapshot(p.screen);
            pictures_.push_back(p);
        });
    }

    // The program from its start until the script runs out.
    void run()
    {
        testing_support::reset_system();
        machine_.display_adapter = scheme_ == Scheme::monochrome ? 7 : 3;
        testing_support::install_with(machine_, pc_, pc_);
        try {
            run_program();
        } catch (const testing_support::ScriptEnd&) {
        } catch (const testing_support::ProgramExit&) {}
        testing_support::reset_system();
    }

private:
    platform::pc::SimulatedPc& pc_;
    CheckPacedBoard& board_;
    std::vector<Picture>& pictures_;
    Scheme scheme_;
    TestMachine machine_;
};

void colour_tour(Tour& tour, const std::vector<std::uint8_t>& help_file)
{
    auto& files = tour.machine().files.files;
    files["VX420DG.F1"] = help_file;
    ScriptedKeyboard& k = tour.keys();

    k.ext(pc_key::down), k.ext(pc_key::down); // 768, where the board is
    tour.picture("address_dialog");
    k.keys({pc_key::enter});
    tour.picture("main_menu");
    k.ext(pc_key::f1); // help on Description: the board's topic, with links
    tour.picture("help_page");
    k.keys({pc_key::esc});
    k.then([] { loops_per_ms = 1; }); // the counter checks wait out their windows on the machine's clock
    k.text("T");
    tour.picture("timer_test");
    k.keys({pc_key::esc});
    k.then([] { loops_per_ms = 0; });
    k.text("O");
    k.text("A"); // port A becomes an output
    tour.picture("ppi_menu");
    k.text("G");
    k.text("1"), k.ext(pc_key::left), k.ext(pc_key::left);
    k.text("1"), k.ext(pc_key::left), k.ext(pc_key::left), k.ext(pc_key::left);
    k.text("1A"); // 37 written to port A, read back on B through the plug
    tour.picture("digital_io");
    k.ext(pc_key::f5);
    tour.picture("connector");
    k.keys({pc_key::esc, pc_key::esc, pc_key::esc}); // the connector, the digital I/O screen, the PPI menu
    k.then([&files] { files.clear(); });
    k.ext(pc_key::f1);
    tour.picture("help_missing");
    tour.run();
}

void monochrome_tour(Tour& tour)
{
    ScriptedKeyboard& k = tour.keys();
    k.ext(pc_key::down), k.ext(pc_key::down), k.keys({pc_key::enter});
    tour.picture("main_menu_monochrome");
    tour.run();
}

} // namespace

std::vector<Picture> take_pictures(const std::vector<std::uint8_t>& help_file)
{
    std::vector<Picture> pictures;
    // The PC's timer only paces the calibration, whose result the tour throws away.
    testing_support::ManualClock pc_clock{1000};
    platform::pc::SimulatedPc pc(pc_clock); // built here, on the thread its timer interrupts
    CheckPacedBoard board;
    pc.attach(board.base(), board.last(), &board);
    {
        Tour tour(pc, board, pictures, Scheme::colour);
        colour_tour(tour, help_file);
    }
    {
        Tour tour(pc, board, pictures, Scheme::monochrome);
        monochrome_tour(tour);
    }
    pc.stop();
    return pictures;
}

} // namespace screens
