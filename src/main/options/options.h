// The executables' command-line options: settings of the machine under the program (simulated
// hardware, the register trace), parsed into plain records before anything else runs.
#pragma once

#include "platform/platform.h"
#include "platform/vx420/sim_board_options.h"
#include "selftest/settings.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace cli {

// The simulated board's settings and the board addresses, as the command line gives them.
using platform::default_board_address;
using platform::first_board_address;
using platform::last_board_address;
using platform::vx420::default_counter_clock_hz;
using platform::vx420::LineName;
using platform::vx420::max_counter_clock_hz;
using platform::vx420::Plug;
using platform::vx420::ShortedLines;
using platform::vx420::SimBoardOptions;
using platform::vx420::StuckLine;

struct SimOptions {
    SimBoardOptions board;
    std::string speaker_log; // empty: no tone log
    std::string trace;       // empty: no register trace
    bool operator==(const SimOptions&) const = default;
};

struct RealOptions {
    std::string trace;
    bool assume_unclaimed = false; // use ports even when the drivers' claims cannot be read
    bool operator==(const RealOptions&) const = default;
};

// vx420-selftest: the selftest's own settings (which tests, the board's address, the runs'
// limits, the report) and the back-end under them.
using selftest::ReportFormat;

struct SelftestOptions : selftest::Settings {
    bool sim = false;              // --sim: the simulated PC and board; else this PC's real ports
    SimOptions simulator;          // --sim only; its trace is left empty, see Settings::trace
    bool assume_unclaimed = false; // real ports only
    bool operator==(const SelftestOptions&) const = default;
};

// What main does after parsing. On error, print "<program>: " and message on a line of its own,
// then the usage, both to stderr, and exit with status 2 before the screen is touched. On help, the usage goes
// to stdout; on version, version_line; both exit with status 0.
enum class OptionAction : std::uint8_t { run, help, version, error };

// A command line read: what to do, the settings it gave, and on error the message.
template <class Options>
struct Parsed {
    OptionAction action = OptionAction::run;
    Options options;
    std::string message; // error only: one line naming the option and what is wrong, no prefix
};

using SimParse = Parsed<SimOptions>;
using RealParse = Parsed<RealOptions>;
using SelftestParse = Parsed<SelftestOptions>;

// argv[0] is the program's name and is skipped; each option's value may follow it as the next
// argument or after "=" ("--clock 1000000", "--clock=1000000"). "--" ends the options.
SimParse parse_sim_options(int argc, const char* const* argv);
RealParse parse_real_options(int argc, const char* const* argv);
// Every vx420dg-sim option is taken after --sim (in any order), with the same messages.
SelftestParse parse_selftest_options(int argc, const char* const* argv);

// Usage texts, several lines each, ending in a newline.
std::string_view sim_usage();
std::string_view real_usage();
std::string_view selftest_usage();

// "vx420dg-sim 1.0.0", "vx420dg 1.0.0" and "vx420-selftest 1.0.0", each with the licence line
// below it; each line ends in a newline.
std::string_view sim_version_line();
std::string_view real_version_line();
std::string_view selftest_version_line();

// A board address as the options give it: decimal or 0x-hexadecimal, one of the 32 bases.
bool parse_board_address(std::string_view text, std::uint16_t& address);

} // namespace cli
