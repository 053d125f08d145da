// Parses the executables' options into plain records, CLI11 reading argv; nothing here touches
// the machine.
#include "platform/options.h"

#include "platform/option_events.h"

#include <initializer_list>
#include <optional>
#include <span>

namespace platform {

namespace {

// Turns argv into one of three parse records: for the simulator, the real-port program and the
// selftest. Each parse function builds an ArgReader from the option shapes it accepts, loops on
// next(), and offers the name to common_option before its own branches, which write into
// parse.options. An error is kept by fail(), which makes the following next() end the loop. Checks
// that involve several options run after the loop, so the order on the command line does not
// matter to them. finish() comes last, because it turns the reader's error and the help and
// version flags into parse.action.
constexpr std::uint64_t max_repeat = 1'000'000;

// Written by hand: names, ranges and defaults repeat what simulator_shapes, simulator_option and
// the option records hold, so a changed option has to be changed here as well.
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
    "  --dead-counter N        fault: counter N (0 to 2) never counts\n"
    "  --stuck PORT.BIT=LEVEL  fault: a connector line held at 0 or 1, e.g. B.3=0;\n"
    "                          may be given more than once\n"
    "  --short LINE=LINE       fault: two connector lines tied together, e.g. B.1=B.2\n"
    "                          (a line driven low pulls the other low); repeatable\n"
    "  --open LINE             fault: the plug's wire to a line is cut, e.g. A.7, so\n"
    "                          the line reads high; repeatable\n"
    "  --speaker-log FILE      write every speaker tone to FILE\n"
    "  --trace FILE            write every access to the board's registers to FILE\n"
    "                          (one JSON object a line)\n"
    "  --help                  show this text and exit\n"
    "  --version               show the version and exit\n";

constexpr std::string_view real_usage_text =
    "Usage: vx420dg [options]\n"
    "Runs the VX420 diagnostics on this PC's I/O ports through /dev/port (root or\n"
    "CAP_SYS_RAWIO needed). Only the 16 addresses of the base chosen in the program\n"
    "are reached; a block claimed by a kernel driver in /proc/ioports is refused.\n"
    "\n"
    "  --trace FILE         write every access to the board's registers to FILE\n"
    "                       (one JSON object a line)\n"
    "  --assume-unclaimed   use the block even when the kernel's claims cannot be\n"
    "                       read; you take responsibility that no driver owns it\n"
    "  --help               show this text and exit\n"
    "  --version            show the version and exit\n";

// The exit codes promised here are not set by the parser; it reports bad usage as
// OptionAction::error and leaves the status to the caller.
constexpr std::string_view selftest_usage_text =
    "Usage: vx420-selftest [--sim [simulator options]] [options]\n"
    "Tests a VX420 board without a screen: the counters, and with a loopback plug\n"
    "on P2 every line. Prints a report and exits with 0 when every test passed,\n"
    "1 when one failed, 2 on bad usage, 3 when the I/O ports cannot be reached.\n"
    "\n"
    "  --sim                   test the simulated board; every option of vx420dg-sim\n"
    "                          (see vx420dg-sim --help) may follow\n"
    "  --base ADDR             the board's S1 setting: 512 to 1008 in steps of 16,\n"
    "                          decimal or 0x-hex (default 768, 0x300)\n"
    "  --plug loopback         a loopback plug is on P2 (A to B, C low to C high);\n"
    "                          only then are any lines driven\n"
    "  --tests LIST            counters, loopback or both, comma-separated (default:\n"
    "                          counters, and loopback too with --plug loopback)\n"
    "  --format text|json      the report's form (default text)\n"
    "  --repeat N              run the tests N times (default 1)\n"
    "  --until-fail            run until a run fails (at most N times with --repeat)\n"
    "  --trace FILE            write every access to the board's registers to FILE\n"
    "  --assume-unclaimed      real ports: use the block even when the kernel's claims\n"
    "                          cannot be read; you take responsibility\n"
    "  --help                  show this text and exit\n"
    "  --version               show the version and exit\n";

// The version texts carry their own newline, so they can be written out as they are.
constexpr std::string_view selftest_version_text = "vx420-selftest 1.0.0\n";
constexpr std::string_view sim_version_text = "vx420dg-sim 1.0.0\n";
constexpr std::string_view real_version_text = "vx420dg 1.0.0\n";

// Decimal, or hexadecimal after 0x / 0X; no sign, no blanks, nothing after the digits.
std::optional<std::uint64_t> parse_number(std::string_view text)
{
    unsigned radix = 10;
    // Asking for more than two characters keeps a digit position after the prefix: a bare "0x"
    // stays decimal and fails on the x. "0x300" goes through 3 and 48 to 768.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        radix = 16;
        text.remove_prefix(2);
    }
    // Without this an empty text would skip the loop and come back as a valid 0.
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char ch : text) {
        unsigned digit;
        if (ch >= '0' && ch <= '9') digit = static_cast<unsigned>(ch - '0');
        else if (radix == 16 && ch >= 'a' && ch <= 'f') digit = static_cast<unsigned>(ch - 'a' + 10);
        else if (radix == 16 && ch >= 'A' && ch <= 'F') digit = static_cast<unsigned>(ch - 'A' + 10);
        else return std::nullopt;
        // Tests before multiplying, since unsigned arithmetic would wrap silently. With radix 10
        // and value 1844674407370955161, a further digit 5 gives exactly UINT64_MAX and passes; a
        // 6 lowers the limit to 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / radix) return std::nullopt;
        value = value * radix + digit;
    }
    return value;
}

// PORT.BIT: port A, B or C (either case), bit 0 to 7.
std::optional<LineName> parse_line(std::string_view text)
{
    // The exact length makes the fixed indexes below valid and rules out trailing text. "B.3"
    // gives port 1, bit 3.
    if (text.size() != 3 || text[1] != '.') return std::nullopt;
    const char port = text[0];
    // -1 stands for no port letter found; the check below refuses it before the cast to an
    // unsigned type could turn it into 255.
    int p = -1;
    if (port >= 'A' && port <= 'C') p = port - 'A';
    if (port >= 'a' && port <= 'c') p = port - 'a';
    if (p < 0 || text[2] < '0' || text[2] > '7') return std::nullopt;
    return LineName{static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(text[2] - '0')};
}

// PORT.BIT=LEVEL, level 0 or 1.
std::optional<StuckLine> parse_stuck(std::string_view text)
{
    // The length is tested first, so text[3] and text[4] exist when they are read. "B.3=0" splits
    // into the line "B.3" and a level of false.
    if (text.size() != 5 || text[3] != '=' || (text[4] != '0' && text[4] != '1')) return std::nullopt;
    const auto line = parse_line(text.substr(0, 3));
    if (!line) return std::nullopt;
    return StuckLine{line->port, line->bit, text[4] == '1'};
}

// PORT.BIT=PORT.BIT.
std::optional<ShortedLines> parse_short(std::string_view text)
{
    // Seven characters are two three-character lines around the equals sign at index 3, which is
    // why the second starts at 4: "B.1=B.2" gives port 1 bit 1 and port 1 bit 2.
    if (text.size() != 7 || text[3] != '=') return std::nullopt;
    const auto first = parse_line(text.substr(0, 3));
    const auto second = parse_line(text.substr(4));
    if (!first || !second) return std::nullopt;
    return ShortedLines{*first, *second};
}

std::string quoted(std::string_view text) { return quoted_value(text); }

// Which options take a value, for CLI11 to read argv by.
constexpr OptionShape common_shapes[] = {{"--help", false}, {"--version", false}, {"--trace", true}};
// Must stay in step with simulator_option: true goes with the branches that call args.value(),
// false with those that call args.flag(). A name listed here without a branch there ends up
// reported as an unknown option.
constexpr OptionShape simulator_shapes[] = {
    {"--board-at", true},     {"--no-board", false}, {"--chained", false},     {"--clock", true},
    {"--loopback", false},    {"--lines", true},     {"--dead-counter", true}, {"--stuck", true},
    {"--short", true},        {"--open", true},      {"--speaker-log", true},
};
constexpr OptionShape real_shapes[] = {{"--assume-unclaimed", false}};
constexpr OptionShape selftest_shapes[] = {
    {"--sim", false},    {"--base", true},         {"--plug", true},
    {"--tests", true},   {"--format", true},       {"--repeat", true},
    {"--until-fail", false}, {"--assume-unclaimed", false},
};

// Spans let arrays of different lengths go into one list. The parts are joined without looking for
// repeated names, so an option belongs in one table among those a program combines.
std::vector<OptionShape> shapes(std::initializer_list<std::span<const OptionShape>> parts)
{
    std::vector<OptionShape> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Walks the options CLI11 read, in the order given, and keeps the first error.
class ArgReader {
public:
    // The whole of argv becomes events before the first next(). events_ is not changed after that,
    // which keeps current_ and the views given out by next() and value() valid while the reader
    // lives.
    ArgReader(int argc, const char* const* argv, const std::vector<OptionShape>& shapes)
        : events_(read_option_events(argc, argv, shapes))
    {
    }

    // Next option name; false at the end or after an error.
    bool next(std::string_view& name)
    {
        using Kind = OptionEvent::Kind;
        // Also catches an error raised by the caller while handling the previous option. With
        // "--clock 0 --stuck X" the clock is reported and --stuck is not looked at.
        if (!error_.empty()) return false;
        while (index_ < events_.size()) {
            const OptionEvent& e = events_[index_++];
            switch (e.kind) {
            case Kind::option:
                // value() reads from this event, so it has to be called before the next call of
                // next().
                current_ = &e;
                name = e.name;
                return true;
            case Kind::unknown: unknown(e.name); break;
            case Kind::argument: fail("unexpected argument " + quoted(e.value) + " (the program takes no arguments)"); break;
            case Kind::missing_value: fail(e.name + " needs a value"); break;
            case Kind::flag_value: fail(e.name + " takes no value"); break;
            case Kind::other_error: fail(e.value); break;
            }
            // Reached after the error kinds above, once fail() has taken their text; the caller's
            // loop ends and finish() reports it.
            return false;
        }
        return false;
    }

    // The value of the current option, or nullopt after reporting that it is missing.
    std::optional<std::string_view> value(std::string_view name)
    {
        // An empty value is refused like a missing one. Let through, it could change meaning
        // later: open_real_trace, for one, takes an empty path as no trace wanted.
        if (!current_ || current_->value.empty()) {
            fail(std::string(name) + " needs a value");
            return std::nullopt;
        }
        // A view into events_, so a branch that keeps the text copies it into a std::string.
        return std::string_view(current_->value);
    }

    // A flag given a value has already stopped the walk.
    bool flag(std::string_view) { return true; }

    void fail(const std::string& text)
    {
        // The first error stays. Later checks can therefore call fail() without asking whether the
        // walk already stopped on something more basic.
        if (error_.empty()) error_ = text;
    }
    void unknown(std::string_view name) { fail("unknown option " + quoted(name)); }
    const std::string& error() const { return error_; }

private:
    std::vector<OptionEvent> events_;
    std::size_t index_ = 0;
    const OptionEvent* current_ = nullptr;
    std::string error_;
};

// --help, --version and --trace, which both executables take; false when name is none of them.
template <typename Parse>
bool common_option(ArgReader& args, std::string_view name, Parse& parse, bool& help, bool& version)
{
    // Help and version are noted without ending the walk, so a mistake further along is still
    // found and takes precedence in finish().
    if (name == "--help") {
        if (args.flag(name)) help = true;
    } else if (name == "--version") {
        if (args.flag(name)) version = true;
    } else if (name == "--trace") {
        // A later --trace replaces an earlier one. Being a template lets this write to the options
        // of whichever parse record the caller has.
        if (auto v = args.value(name)) parse.options.trace = std::string(*v);
    } else {
        // False means the name belongs to someone else, not that something went wrong: a --trace
        // without its value still returns true, with the error held in args.
        return false;
    }
    return true;
}

template <typename Parse>
void finish(const ArgReader& args, Parse& parse, bool help, bool version)
{
    // The order settles conflicts: "--help --clock 0" is an error, and "--version --help" shows
    // the help. With none of the three, parse.action keeps the value it was created with.
    if (!args.error().empty()) {
        parse.action = OptionAction::error;
        parse.message = args.error();
    } else if (help) {
        parse.action = OptionAction::help;
    } else if (version) {
        parse.action = OptionAction::version;
    }
}

// A repeatable option: its value, parsed, is one more entry of list; else "is not " what.
template <typename T>
void add_repeated(ArgReader& args, std::string_view name, std::optional<T> (*parse)(std::string_view),
                  std::vector<T>& list, std::string_view what)
{
    // Entries are added in command-line order and repeats are kept, so "--stuck B.3=0 --stuck
    // B.3=1" leaves two entries. An item that does not parse adds nothing and stops the walk.
    if (auto v = args.value(name)) {
        if (auto item = parse(*v))
            list.push_back(*item);
        else
            args.fail(std::string(name) + ": " + quoted(*v) + " is not " + std::string(what));
    }
}

// What the simulator's options say about P2, checked once all are read.
struct SimPlugs {
    // Two separate flags, because board.plug can hold just one setting: writing it during the walk
    // would let the later option hide that both were given.
    bool loopback = false;
    bool lines = false;
};

// The options of the simulated PC and board, which vx420dg-sim and the selftest's --sim share;
// false when name is none of them.
bool simulator_option(ArgReader& args, std::string_view name, SimOptions& options, SimPlugs& plugs)
{
    SimBoardOptions& board = options.board;
    if (name == "--board-at") {
        // The test of v comes first: when value() has already reported a missing value there is
        // nothing to parse. A refused address leaves board.base as it was.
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
            // Checked on the 64-bit number, before the cast below could cut it down: 4294967297
            // would otherwise become 1. The limit is also spelled out in the message, so the two
            // change together.
            if (!hz || *hz < 1 || *hz > max_counter_clock_hz)
                args.fail(std::string(name) + ": " + quoted(*v) + " is not a clock rate (1 to 1000000000 Hz)");
            else
                board.clock_hz = static_cast<std::uint32_t>(*hz);
        }
    } else if (name == "--loopback") {
        if (args.flag(name)) plugs.loopback = true;
    } else if (name == "--lines") {
        if (auto v = args.value(name)) {
            // The flag is what later selects Plug::lines_file; the path alone would not.
            plugs.lines = true;
            board.lines_path = std::string(*v);
        }
    } else if (name == "--dead-counter") {
        if (auto v = args.value(name)) {
            const auto n = parse_number(*v);
            // Keeps the index within the three counters. Repeating the option with another number
            // marks that counter as well, since earlier marks are not cleared.
            if (!n || *n > 2)
                args.fail(std::string(name) + ": " + quoted(*v) + " is not a counter (0, 1 or 2)");
            else
                board.dead_counters[static_cast<std::size_t>(*n)] = true;
        }
    } else if (name == "--stuck") {
        // The last argument completes a sentence: add_repeated puts the option, the quoted value
        // and "is not" in front of it.
        add_repeated(args, name, parse_stuck, board.stuck,
                     "PORT.BIT=LEVEL (port A, B or C, bit 0 to 7, level 0 or 1; e.g. B.3=0)");
    } else if (name == "--short") {
        add_repeated(args, name, parse_short, board.shorts,
                     "LINE=LINE (each PORT.BIT: port A, B or C, bit 0 to 7; e.g. B.1=B.2)");
    } else if (name == "--open") {
        add_repeated(args, name, parse_line, board.open, "a line PORT.BIT (port A, B or C, bit 0 to 7; e.g. A.7)");
    } else if (name == "--speaker-log") {
        if (auto v = args.value(name)) options.speaker_log = std::string(*v);
    } else {
        return false;
    }
    return true;
}

// Has to run after the walk, when both flags are final, and before finish(), which would otherwise
// miss the error raised here. With neither option given, board.plug keeps its default.
void finish_plugs(ArgReader& args, SimBoardOptions& board, const SimPlugs& plugs)
{
    if (plugs.loopback && plugs.lines) args.fail("--lines and --loopback exclude each other");
    if (plugs.loopback) board.plug = Plug::loopback;
    if (plugs.lines) board.plug = Plug::lines_file;
}

} // namespace

std::string quoted_value(std::string_view text)
{
    // Enough for any path or value a person types; a longer one is cut and says so.
    constexpr std::size_t shown = 80;
    // Exactly 80 characters are still shown whole. A text of 100 gives its first 80 in quotes,
    // followed by "... (100 characters)", so the reader sees that the value was cut.
    if (text.size() <= shown) return "'" + std::string(text) + "'";
    return "'" + std::string(text.substr(0, shown)) + "'... (" + std::to_string(text.size()) + " characters)";
}

bool parse_board_address(std::string_view text, std::uint16_t& address)
{
    const auto value = parse_number(text);
    // The range is checked at full width, before the cast to 16 bits. 0x300 is 768, or 48 times
    // 16, and passes; 0x308 is 776, leaves 8, and is refused. On failure address is not touched,
    // so callers keep their default.
    if (!value || *value < first_board_address || *value > last_board_address || *value % 16 != 0) return false;
    address = static_cast<std::uint16_t>(*value);
    return true;
}

SimParse parse_sim_options(int argc, const char* const* argv)
{
    SimParse parse;
    ArgReader args(argc, argv, shapes({common_shapes, simulator_shapes}));
    SimPlugs plugs;
    bool help = false, version = false;
    std::string_view name;
    while (args.next(name)) {
        if (common_option(args, name, parse, help, version)) continue;
        // A false return means that no branch took the name. A bad value returns true and has
        // already been reported, so it is not also called unknown.
        if (!simulator_option(args, name, parse.options, plugs)) args.unknown(name);
    }
    finish_plugs(args, parse.options.board, plugs);
    finish(args, parse, help, version);
    return parse;
}

RealParse parse_real_options(int argc, const char* const* argv)
{
    RealParse parse;
    ArgReader args(argc, argv, shapes({common_shapes, real_shapes}));
    bool help = false, version = false;
    std::string_view name;
    while (args.next(name)) {
        if (common_option(args, name, parse, help, version)) continue;
        // The one option beyond the common three. It ends up as the assume_unclaimed choice that
        // guard_claims asks for, and does not itself look at the claims.
        if (name == "--assume-unclaimed") {
            if (args.flag(name)) parse.options.assume_unclaimed = true;
        } else {
            args.unknown(name);
        }
    }
    finish(args, parse, help, version);
    return parse;
}

SelftestParse parse_selftest_options(int argc, const char* const* argv)
{
    SelftestParse parse;
    SelftestOptions& o = parse.options;
    // The simulator's shapes are included whether or not --sim is given, so that a simulator
    // option without it is recognised and gets the specific message after the loop.
    ArgReader args(argc, argv, shapes({common_shapes, selftest_shapes, simulator_shapes}));
    SimPlugs plugs;
    bool help = false, version = false, repeat_given = false, tests_given = false;
    std::string first_sim_option; // a simulator option given without --sim
    std::string_view name;
    while (args.next(name)) {
        if (common_option(args, name, parse, help, version)) continue;
        if (name == "--sim") {
            if (args.flag(name)) o.sim = true;
        } else if (name == "--base") {
            // Writes o.base, a different field from the simulator.board.base that --board-at sets,
            // so the two options do not overwrite each other.
            if (auto v = args.value(name); v && !parse_board_address(*v, o.base))
                args.fail(std::string(name) + ": " + quoted(*v) +
                          " is not a board address (512 to 1008 in steps of 16, decimal or 0x-hex)");
        } else if (name == "--plug") {
            if (auto v = args.value(name)) {
                if (*v == "loopback")
                    o.plug_loopback = true;
                else
                    args.fail(std::string(name) + ": " + quoted(*v) + " is not a plug (loopback)");
            }
        } else if (name == "--tests") {
            if (auto v = args.value(name)) {
                tests_given = true;
                // A list replaces the defaults and any earlier --tests: "--tests loopback" must
                // switch the counters off, not add to them.
                o.counters = o.loopback = false;
                std::string_view list = *v;
                for (;;) {
                    // Takes one item per round. In "counters,loopback" the comma is at 8, so nine
                    // characters are dropped and "loopback" remains; the next search finds no
                    // comma, and substr with npos takes the whole rest. An empty item, as after a
                    // trailing comma, matches neither name and is an error.
                    const auto comma = list.find(',');
                    const std::string_view item = list.substr(0, comma);
                    if (item == "counters") o.counters = true;
                    else if (item == "loopback") o.loopback = true;
                    else {
                        args.fail(std::string(name) + ": " + quoted(*v) +
                                  " is not a list of tests (counters, loopback, comma-separated)");
                        break;
                    }
                    if (comma == std::string_view::npos) break;
                    list.remove_prefix(comma + 1);
                }
            }
        } else if (name == "--format") {
            if (auto v = args.value(name)) {
                if (*v == "text") o.format = ReportFormat::text;
                else if (*v == "json") o.format = ReportFormat::json;
                else args.fail(std::string(name) + ": " + quoted(*v) + " is not a report format (text or json)");
            }
        } else if (name == "--repeat") {
            if (auto v = args.value(name)) {
                const auto n = parse_number(*v);
                // Zero is refused because o.repeat uses it after the loop for a run without a
                // limit. The upper bound also lets the number fit the 32-bit field.
                if (!n || *n < 1 || *n > max_repeat)
                    args.fail(std::string(name) + ": " + quoted(*v) + " is not a number of runs (1 to 1000000)");
                else {
                    o.repeat = static_cast<std::uint32_t>(*n);
                    // Tells an explicit "--repeat 1" from the default, which --until-fail treats
                    // differently.
                    repeat_given = true;
                }
            }
        } else if (name == "--until-fail") {
            if (args.flag(name)) o.until_fail = true;
        } else if (name == "--assume-unclaimed") {
            // Noted without looking at --sim, which may still follow; the conflict is checked
            // after the loop.
            if (args.flag(name)) o.assume_unclaimed = true;
        } else if (simulator_option(args, name, o.simulator, plugs)) {
            // Keeps the first such option for the error text. Its value has already gone into
            // o.simulator, which does no harm to the check, since the decision waits for --sim.
            if (first_sim_option.empty()) first_sim_option = std::string(name);
        } else {
            args.unknown(name);
        }
    }
    // Waits for the end of the walk so that "--clock 1000000 --sim" is accepted just like the
    // reverse order.
    if (!o.sim && !first_sim_option.empty())
        args.fail(first_sim_option + " sets up the simulated board: give --sim too");
    if (o.sim && o.assume_unclaimed) args.fail("--assume-unclaimed is for real ports, not with --sim");
    // Applies to an explicit list; without one, loopback follows the plug below and cannot
    // disagree with it.
    if (tests_given && o.loopback && !o.plug_loopback)
        args.fail("--tests loopback needs --plug loopback: lines are driven only with the plug on");
    // An explicit list is left alone, so "--plug loopback --tests counters" does not run the
    // loopback test.
    if (!tests_given) o.loopback = o.plug_loopback;
    // Zero means no limit on the runs. "--until-fail --repeat 5" keeps 5 and stops there even if
    // no run fails.
    if (o.until_fail && !repeat_given) o.repeat = 0;
    // Without --sim, a plug option has already failed the check above, and since the first error
    // stays, that message is the one reported.
    finish_plugs(args, o.simulator.board, plugs);
    finish(args, parse, help, version);
    return parse;
}

// These views refer to string literals, so callers may hold them for as long as the program runs.
std::string_view sim_usage() { return sim_usage_text; }
std::string_view selftest_usage() { return selftest_usage_text; }
std::string_view selftest_version_line() { return selftest_version_text; }
std::string_view real_usage() { return real_usage_text; }
std::string_view sim_version_line() { return sim_version_text; }
std::string_view real_version_line() { return real_version_text; }

} // namespace platform
