// Parses the executables' options into plain records, CLI11 reading argv; nothing here touches
// the machine.
#include "main/options/options.h"

#include "main/options/option_events.h"
#include "main/options/option_parsing.h"
#include "platform/host/messages.h"
#include "platform/version.h"

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace cli {

namespace {

constexpr std::string_view sim_usage_text =
    "Usage: vx420dg-sim [options]\n"
    "Runs the VX420 diagnostics on a simulated PC with a simulated VX420 board.\n"
    "The options set up the simulated hardware only; the program itself takes none.\n"
    "\n"
    "  --board-at ADDR         the board's S1 setting: 512 to 1008 in steps of 16,\n"
    "                          decimal or 0x-hex (default 768, 0x300)\n"
    "  --no-board              no board in the PC\n"
    "  --chained               the jumper clocking counter 1 from counter 0's output\n"
    "                          and counter 2 from counter 1's\n"
    "  --clock HZ              the counters' clock in Hz (default 11500000)\n"
    "  --loopback              a plug on P2 wiring port A to port B and the two\n"
    "                          halves of port C to each other\n"
    "  --lines FILE            share the 24 connector lines through FILE: 3 bytes,\n"
    "                          the levels of ports A, B and C (missing bytes: 0xFF)\n"
    "  --dead-counter N        fault: counter N (0 to 2) never counts; repeatable\n"
    "  --stuck PORT.BIT=LEVEL  fault: a connector line held at 0 or 1, e.g. B.3=0;\n"
    "                          may be given more than once\n"
    "  --short LINE=LINE       fault: two connector lines tied together, e.g. B.1=B.2\n"
    "                          (a line driven low pulls the other low); repeatable\n"
    "  --open LINE             fault: the plug's wire to a line is cut, e.g. A.7, so\n"
    "                          the line reads high; repeatable\n"
    "  --speaker-log FILE      write every speaker tone to FILE\n"
    "  --trace FILE            write every access to the board's registers to FILE\n"
    "                          (one JSON object a line)\n"
    "  -h, --help              show this text and exit\n"
    "  -V, --version           show the version and exit\n";

// It has the same layout as the simulator's text but is maintained separately, so an option common
// to both programs, such as --trace, has to be described in both places.
constexpr std::string_view real_usage_text =
    "Usage: vx420dg [options]\n"
    "Runs the VX420 diagnostics on this PC's I/O ports through /dev/port (root or\n"
    "CAP_SYS_RAWIO needed). Only the 16 addresses of the base chosen in the program\n"
    "are reached; a block claimed by a kernel driver in /proc/ioports is refused.\n"
    "Reading those claims needs CAP_SYS_ADMIN; without it the program stops.\n"
    "\n"
    "  --trace FILE         write every access to the board's registers to FILE\n"
    "                       (one JSON object a line)\n"
    "  --assume-unclaimed   use the block even when the kernel's claims cannot be\n"
    "                       read; you take responsibility that no driver owns it\n"
    "  -h, --help           show this text and exit\n"
    "  -V, --version        show the version and exit\n";

// Adjacent string literals are joined by the compiler, so both macros have to expand to literals;
// a variable in their place would not compile.
constexpr std::string_view sim_version_text = "vx420dg-sim " VX420_VERSION "\n" VX420_LICENCE_LINE;
constexpr std::string_view real_version_text = "vx420dg " VX420_VERSION "\n" VX420_LICENCE_LINE;

} // namespace

namespace option_parsing {

// Accepts nothing but digits from start to end: a sign, a space, a separator or a unit gives
// nullopt. The result is the full 64-bit value, so callers check the range before they cast it
// down. "0x300" goes 3, 48, 768.
std::optional<std::uint64_t> parse_number(std::string_view text)
{
    unsigned radix = 10;
    // Requires more than two characters, so a bare "0x" stays decimal and is refused at its 'x'. A
    // leading zero alone does not change the radix: "010" is ten, not octal eight.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        radix = 16;
        text.remove_prefix(2);
    }
    // Without this test, an empty text would skip the loop and come back as a valid 0.
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char ch : text) {
        unsigned digit;
        if (ch >= '0' && ch <= '9') digit = static_cast<unsigned>(ch - '0');
        else if (radix == 16 && ch >= 'a' && ch <= 'f') digit = static_cast<unsigned>(ch - 'a' + 10);
        else if (radix == 16 && ch >= 'A' && ch <= 'F') digit = static_cast<unsigned>(ch - 'A' + 10);
        else return std::nullopt;
        // Tests for overflow before it can happen, by turning value * radix + digit <= UINT64_MAX
        // around. In decimal, 1844674407370955161 followed by 5 still fits and gives UINT64_MAX;
        // followed by 6 it is refused.
        if (value > (UINT64_MAX - digit) / radix) return std::nullopt;
        value = value * radix + digit;
    }
    return value;
}

namespace {

// PORT.BIT: port A, B or C (either case), bit 0 to 7.
std::optional<LineName> parse_line(std::string_view text)
{
    // The length is tested first, so the fixed indexes below stay inside the text. It also limits
    // the bit to one digit.
    if (text.size() != 3 || text[1] != '.') return std::nullopt;
    const char port = text[0];
    int p = -1;
    // Both cases map to the same number, A to 0, B to 1 and C to 2, so "B.3" and "b.3" give equal
    // records {1, 3}. Later comparisons between lines rely on that.
    if (port >= 'A' && port <= 'C') p = port - 'A';
    if (port >= 'a' && port <= 'c') p = port - 'a';
    // p is still -1 when the letter was not a port, so one test covers both a bad port and a bad
    // bit.
    if (p < 0 || text[2] < '0' || text[2] > '7') return std::nullopt;
    return LineName{static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(text[2] - '0')};
}

// PORT.BIT=LEVEL, level 0 or 1.
std::optional<StuckLine> parse_stuck(std::string_view text)
{
    // The order matters: the length test guards the reads of text[3] and text[4]. "B.3=0" passes
    // and becomes port 1, bit 3, high false.
    if (text.size() != 5 || text[3] != '=' || (text[4] != '0' && text[4] != '1')) return std::nullopt;
    const auto line = parse_line(text.substr(0, 3));
    if (!line) return std::nullopt;
    return StuckLine{line->port, line->bit, text[4] == '1'};
}

// PORT.BIT=PORT.BIT.
std::optional<ShortedLines> parse_short(std::string_view text)
{
    // Seven characters are two line names of three and the '=' between them, so the second name
    // starts at index 4.
    if (text.size() != 7 || text[3] != '=') return std::nullopt;
    const auto first = parse_line(text.substr(0, 3));
    const auto second = parse_line(text.substr(4));
    // The same line on both sides is accepted here; simulator_option refuses it, with a message
    // that names the line.
    if (!first || !second) return std::nullopt;
    return ShortedLines{*first, *second};
}

std::string quoted(std::string_view text) { return quoted_value(text); }

// Turns a parsed line back into the form the user types, with the port in upper case: port 1, bit
// 3 gives "B.3". It relies on parse_line's ranges, 0 to 2 and 0 to 7, for one character each.
std::string line_text(std::uint8_t port, std::uint8_t bit)
{
    // The braces select std::string's initializer-list constructor, which makes a string of
    // exactly these three characters.
    return {static_cast<char>('A' + port), '.', static_cast<char>('0' + bit)};
}

// A repeatable option: its value, parsed, is one more entry of list; else "is not " what.
template <typename T>
void add_repeated(ArgReader& args, std::string_view name, std::optional<T> (*parse)(std::string_view),
                  std::vector<T>& list, std::string_view what)
{
    // Without a value nothing is added and nothing is reported at this point. A value that does
    // not parse leaves the list as it was, which --stuck depends on when it compares sizes.
    if (auto v = args.value(name)) {
        if (auto item = parse(*v)) list.push_back(*item);
        else args.fail(std::string(name) + ": " + quoted(*v) + " is not " + std::string(what));
    }
}

} // namespace

// The return value says only whether the name belongs to the simulator, not whether its value was
// good. A bad value is reported through args and still returns true, so the caller does not also
// call the option unknown. The plug options go into plugs, and board.plug stays unset until
// finish_plugs runs.
bool simulator_option(ArgReader& args, std::string_view name, SimOptions& options, SimPlugs& plugs)
{
    SimBoardOptions& board = options.board;
    if (name == "--board-at") {
        // v is tested before it is dereferenced. A refused address leaves board.base at its
        // earlier value, since parse_board_address writes only on success.
        if (auto v = args.value(name); v && !parse_board_address(*v, board.base))
            args.fail(std::string(name) + ": " + quoted(*v) +
                      " is not a board address (512 to 1008 in steps of 16, decimal or 0x-hex)");
    } else if (name == "--no-board") {
        if (args.flag(name)) board.present = false;
    } else if (name == "--chained") {
        if (args.flag(name)) board.chained = true;
    } else if (name == "--clock") {
        if (auto v = args.value(name)) {
            const auto hz = parse_number(*v);
            // The range is checked on the 64-bit value, before the cast to 32 bits could cut it.
            // The message spells out the upper limit, so it has to be kept in step with
            // max_counter_clock_hz.
            if (!hz || *hz < 1 || *hz > max_counter_clock_hz)
                args.fail(std::string(name) + ": " + quoted(*v) + " is not a clock rate (1 to 1000000000 Hz)");
            else board.clock_hz = static_cast<std::uint32_t>(*hz);
        }
    } else if (name == "--loopback") {
        if (args.flag(name)) plugs.loopback = true;
    } else if (name == "--lines") {
        if (auto v = args.value(name)) {
            // Only noted here, because setting board.plug at once would let a later --loopback
            // overwrite it and hide that both were given.
            plugs.lines = true;
            board.lines_path = std::string(*v);
        }
    } else if (name == "--dead-counter") {
        if (auto v = args.value(name)) {
            const auto n = parse_number(*v);
            // The limit also guards the index into dead_counters. As parse_number reads
            // hexadecimal too, "0x2" names counter 2.
            if (!n || *n > 2) args.fail(std::string(name) + ": " + quoted(*v) + " is not a counter (0, 1 or 2)");
            else board.dead_counters[static_cast<std::size_t>(*n)] = true;
        }
    } else if (name == "--stuck") {
        // The size from before shows whether this value was added. After a value that failed to
        // parse, back() would be an older entry, or undefined on an empty list.
        const std::size_t before = board.stuck.size();
        add_repeated(args, name, parse_stuck, board.stuck,
                     "PORT.BIT=LEVEL (port A, B or C, bit 0 to 7, level 0 or 1; e.g. B.3=0)");
        if (board.stuck.size() > before) {
            // A line held at one level twice is said twice; held at both, it is no fault a board has.
            const StuckLine added = board.stuck.back();
            // Looks only at the entries before the new one, which would otherwise match itself.
            // B.3=0 given twice leaves one entry; B.3=0 followed by B.3=1 is an error.
            for (std::size_t k = 0; k < before; ++k) {
                const StuckLine& s = board.stuck[k];
                if (s.port != added.port || s.bit != added.bit) continue;
                if (s.high != added.high)
                    args.fail(std::string(name) + ": line " + line_text(s.port, s.bit) +
                              " is given stuck at both 0 and 1");
                // The new entry is dropped whether it repeats or contradicts the old one, so the
                // list holds a line at most once. That is why the search can stop at the first
                // match.
                board.stuck.pop_back();
                break;
            }
        }
    } else if (name == "--short") {
        add_repeated(args, name, parse_short, board.shorts,
                     "LINE=LINE (each PORT.BIT: port A, B or C, bit 0 to 7; e.g. B.1=B.2)");
        // back() is undefined on an empty vector, which is what a first --short with a bad value
        // leaves behind.
        if (!board.shorts.empty()) {
            const ShortedLines& s = board.shorts.back();
            // Compares the parsed records rather than the text, so "B.1=b.1" is caught as well.
            if (s.first == s.second)
                args.fail(std::string(name) + ": line " + line_text(s.first.port, s.first.bit) +
                          " cannot be shorted to itself; name two lines, e.g. B.1=B.2");
        }
    } else if (name == "--open") {
        add_repeated(args, name, parse_line, board.open, "a line PORT.BIT (port A, B or C, bit 0 to 7; e.g. A.7)");
    } else if (name == "--speaker-log") {
        if (auto v = args.value(name)) options.speaker_log = std::string(*v);
    } else {
        // Nothing has been changed or reported for this name, so the caller is free to try other
        // handlers or call args.unknown.
        return false;
    }
    return true;
}

// Writes through plain references rather than an options record. The selftest passes its own base
// here, while --board-at sets the simulated board's base; neither is copied to the other, so the
// two can differ.
bool board_choice_option(ArgReader& args, std::string_view name, bool& sim, std::uint16_t& base)
{
    if (name == "--sim") {
        if (args.flag(name)) sim = true;
    } else if (name == "--base") {
        if (auto v = args.value(name); v && !parse_board_address(*v, base))
            args.fail(std::string(name) + ": " + quoted(*v) +
                      " is not a board address (512 to 1008 in steps of 16, decimal or 0x-hex)");
    } else {
        return false;
    }
    return true;
}

// Call it once, after the last option is read and before finish, because it may still report an
// error. With neither plug option given, board.plug keeps its default.
void finish_plugs(ArgReader& args, SimBoardOptions& board, const SimPlugs& plugs)
{
    if (plugs.loopback && plugs.lines) args.fail("--lines and --loopback exclude each other");
    if (plugs.loopback) board.plug = Plug::loopback;
    if (plugs.lines) board.plug = Plug::lines_file;
}

} // namespace option_parsing

using namespace option_parsing;

// Leaves address untouched on failure, so callers can pass a field that already holds its default.
bool parse_board_address(std::string_view text, std::uint16_t& address)
{
    const auto value = parse_number(text);
    // Checking before the cast matters: 66304 would be cut to 768 in 16 bits and look like a valid
    // base. 770 lies within the range but is refused, since 770 % 16 is 2.
    if (!value || *value < first_board_address || *value > last_board_address || *value % 16 != 0) return false;
    address = static_cast<std::uint16_t>(*value);
    return true;
}

// Offers each name first to the common options, then to the simulator's, and reports it as unknown
// when both decline. The checks between options wait until the loop is over, so the order on the
// command line does not matter to them.
SimParse parse_sim_options(int argc, const char* const* argv)
{
    SimParse parse;
    ArgReader args(argc, argv, shapes({common_shapes, simulator_shapes}));
    SimPlugs plugs;
    bool help = false, version = false;
    std::string_view name;
    while (args.next(name)) {
        if (common_option(args, name, parse, help, version)) continue;
        if (!simulator_option(args, name, parse.options, plugs)) args.unknown(name);
    }
    // Has to precede finish, since it can still add an error to args and sets the plug in the
    // record that is returned.
    finish_plugs(args, parse.options.board, plugs);
    finish(args, parse, help, version);
    return parse;
}

// Neither the simulator's shapes nor its handler are used here, so names such as --loopback have
// no branch and simulated settings cannot get into RealOptions.
RealParse parse_real_options(int argc, const char* const* argv)
{
    RealParse parse;
    ArgReader args(argc, argv, shapes({common_shapes, real_shapes}));
    bool help = false, version = false;
    std::string_view name;
    while (args.next(name)) {
        if (common_option(args, name, parse, help, version)) continue;
        if (name == "--assume-unclaimed") {
            if (args.flag(name)) parse.options.assume_unclaimed = true;
        } else {
            args.unknown(name);
        }
    }
    finish(args, parse, help, version);
    return parse;
}

// These views refer to constants that live as long as the program, so callers may keep them
// without copying.
std::string_view sim_usage() { return sim_usage_text; }
std::string_view real_usage() { return real_usage_text; }
std::string_view sim_version_line() { return sim_version_text; }
std::string_view real_version_line() { return real_version_text; }

} // namespace cli
