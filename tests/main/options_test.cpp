// Both executables' options: argv in, a settings record or one error line out.
#include "main/options/option_events.h"
#include "main/options/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using cli::OptionAction;

namespace {

// The parser expects argv as main receives it, so the program name goes in at index 0. args is
// taken by value, which keeps the insertion out of the caller's table. No null pointer follows the
// last argument here, so the count passed along is the only mark of the end.
cli::SimParse sim(std::vector<const char*> args)
{
    args.insert(args.begin(), "vx420dg-sim");
    return cli::parse_sim_options(static_cast<int>(args.size()), args.data());
}

// The same wrapping for the other parser, which returns a different settings record and so cannot
// share the helper above.
cli::RealParse real(std::vector<const char*> args)
{
    args.insert(args.begin(), "vx420dg");
    return cli::parse_real_options(static_cast<int>(args.size()), args.data());
}

// Every argument gets a leading space, so an empty list prints as nothing. It only labels
// failures.
std::string show(const std::vector<const char*>& args)
{
    std::string s;
    for (const char* a : args) s += std::string(" ") + a;
    return s;
}

TEST(Options, SimSettings)
{
    using platform::vx420::Plug;
    // expected is a complete settings record, so a row also checks that its arguments leave every
    // other setting at its default.
    struct Case {
        std::vector<const char*> args;
        cli::SimOptions expected;
    };
    // Starts from a default record and applies the row's change to it, so a row names just the
    // fields that differ from the defaults.
    auto with = [](auto change) {
        cli::SimOptions o;
        change(o);
        return o;
    };
    // Lines are written as port index, bit and level, with A, B and C as 0, 1 and 2. Addresses may
    // be decimal or hex with either case of x: 0x3F0 is 3*256 + 15*16 = 1008 and 0X200 is 512. An
    // unknown dashed word such as --odd-name is accepted as a file name, since only the program's
    // own options are refused as values.
    const std::vector<Case> cases{
        {{}, {}},
        {{"--board-at", "512"}, with([](auto& o) { o.board.base = 512; })},
        {{"--board-at=0x3F0"}, with([](auto& o) { o.board.base = 1008; })},
        {{"--board-at", "0X200"}, with([](auto& o) { o.board.base = 512; })},
        {{"--no-board"}, with([](auto& o) { o.board.present = false; })},
        {{"--chained", "--clock", "1193182"}, with([](auto& o) {
             o.board.chained = true;
             o.board.clock_hz = 1193182;
         })},
        {{"--loopback"}, with([](auto& o) { o.board.plug = Plug::loopback; })},
        {{"--lines", "p2.bin"}, with([](auto& o) {
             // --lines settles the same plug field as --loopback, besides its path, which is why
             // the error table below expects the two to exclude each other.
             o.board.plug = Plug::lines_file;
             o.board.lines_path = "p2.bin";
         })},
        {{"--dead-counter", "1", "--dead-counter=2"}, with([](auto& o) {
             // The list is indexed by counter number, so 1 and 2 set the last two entries.
             // Repeating this option adds to the set; it is not a contradiction as a second,
             // different --clock would be.
             o.board.dead_counters = {false, true, true};
         })},
        {{"--stuck", "B.3=0", "--stuck=a.7=1", "--stuck", "C.0=1"}, with([](auto& o) {
             // B.3=0 becomes {1, 3, false} and a.7=1 becomes {0, 7, true}. The port letter may be
             // in either case, entries keep the order given, and in --stuck=a.7=1 only the first
             // equals sign separates option from value.
             o.board.stuck = {{1, 3, false}, {0, 7, true}, {2, 0, true}};
         })},
        {{"--speaker-log", "tones.log", "--trace", "t.jsonl"}, with([](auto& o) {
             o.speaker_log = "tones.log";
             o.trace = "t.jsonl";
         })},
        {{"--trace", "--odd-name"}, with([](auto& o) { o.trace = "--odd-name"; })},
        {{"--speaker-log=./--loopback"}, with([](auto& o) { o.speaker_log = "./--loopback"; })},
        {{"--trace", "-"}, with([](auto& o) { o.trace = "-"; })},
        {{"--board-at", "768", "--board-at=0x300", "--no-board", "--no-board"}, with([](auto& o) {
             // 768 and 0x300 are the same number, so the repeat is accepted: addresses are
             // compared by value and not by spelling. A flag may be repeated as well.
             o.board.base = 768;
             o.board.present = false;
         })},
        {{"--stuck", "B.3=0", "--stuck", "b.3=0"}, with([](auto& o) {
             // B.3=0 and b.3=0 name the same line at the same level, so a single entry remains.
             o.board.stuck = {{1, 3, false}};
         })},
        {{"--short", "B.1=B.2", "--short=a.0=c.7", "--open", "A.7", "--open=c.1"}, with([](auto& o) {
             // A short is a pair of lines, each as port and bit: a.0=c.7 becomes {{0, 0}, {2, 7}}.
             // Open lines are kept the same way, without a level.
             o.board.shorts = {{{1, 1}, {1, 2}}, {{0, 0}, {2, 7}}};
             o.board.open = {{0, 7}, {2, 1}};
         })},
        {{"--"}, {}},
    };
    for (const Case& c : cases) {
        const auto r = sim(c.args);
        EXPECT_EQ(r.action, OptionAction::run) << show(c.args) << ": " << r.message;
        // Comparing inside EXPECT_TRUE makes a failure print the arguments and not a dump of the
        // record.
        EXPECT_TRUE(r.options == c.expected) << show(c.args);
    }
}

TEST(Options, SimErrorsNameTheOptionOnOneLine)
{
    // expected need only be the start of the message, so the rows after the first for an option
    // can leave out the long list of allowed values.
    struct Case {
        std::vector<const char*> args;
        std::string expected;
    };
    // When several arguments are bad, the first one is reported: --bogus before --board-at 1 gives
    // the unknown option, and the reverse order gives the address. --help does not hide a bad
    // value that comes after it, and after -- even --help or --no-board counts as a plain
    // argument.
    const std::vector<Case> cases{
        {{"--board-at", "770"},
         "--board-at: '770' is not a board address (512 to 1008 in steps of 16, decimal or 0x-hex)"},
        {{"--board-at", "496"}, "--board-at: '496' is not a board address"},
        {{"--board-at", "1024"}, "--board-at: '1024' is not a board address"},
        {{"--board-at", "0x"}, "--board-at: '0x' is not a board address"},
        {{"--board-at", "+768"}, "--board-at: '+768' is not a board address"},
        {{"--board-at", "99999999999999999999999"}, "--board-at: '99999999999999999999999' is not"},
        {{"--board-at"}, "--board-at needs an address"},
        {{"--board-at="}, "--board-at needs an address"},
        {{"--clock", "0"}, "--clock: '0' is not a clock rate (1 to 1000000000 Hz)"},
        {{"--clock", "1000000001"}, "--clock: '1000000001' is not a clock rate"},
        {{"--clock", "11.5e6"}, "--clock: '11.5e6' is not a clock rate"},
        {{"--dead-counter", "3"}, "--dead-counter: '3' is not a counter (0, 1 or 2)"},
        {{"--stuck", "D.1=0"}, "--stuck: 'D.1=0' is not PORT.BIT=LEVEL"},
        {{"--stuck", "B.8=0"}, "--stuck: 'B.8=0' is not PORT.BIT=LEVEL"},
        {{"--stuck", "B.3=2"}, "--stuck: 'B.3=2' is not PORT.BIT=LEVEL"},
        {{"--stuck", "B3=0"}, "--stuck: 'B3=0' is not PORT.BIT=LEVEL"},
        {{"--lines", "f", "--loopback"}, "--lines and --loopback exclude each other"},
        {{"--short", "B.1"},
         "--short: 'B.1' is not LINE=LINE (each PORT.BIT: port A, B or C, bit 0 to 7; e.g. B.1=B.2)"},
        {{"--short", "B.1=D.2"}, "--short: 'B.1=D.2' is not LINE=LINE"},
        {{"--short", "B.1=B.2=B.3"}, "--short: 'B.1=B.2=B.3' is not LINE=LINE"},
        {{"--open", "A.8"}, "--open: 'A.8' is not a line PORT.BIT (port A, B or C, bit 0 to 7; e.g. A.7)"},
        {{"--open", "A7"}, "--open: 'A7' is not a line PORT.BIT"},
        {{"--loopback=yes"}, "--loopback takes no value"},
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        {{"VX420DG.F1"}, "unexpected argument 'VX420DG.F1' (the program takes no arguments)"},
        {{"--", "--help"}, "unexpected argument '--help'"},
        {{"--help", "--clock", "x"}, "--clock: 'x' is not a clock rate"},
        {{"--bogus", "--board-at", "1"}, "unknown option '--bogus'"},
        {{"--board-at", "1", "--bogus"}, "--board-at: '1' is not a board address"},
        {{"x", "--bogus"}, "unexpected argument 'x'"},
        {{"--stuck", "B.3=0", "--", "--no-board"}, "unexpected argument '--no-board'"},
        {{"-"}, "unexpected argument '-'"},
        {{"--clock", "1000", "2000"}, "unexpected argument '2000'"},
        {{"--no-board=1"}, "--no-board takes no value"},
        {{"--lines"}, "--lines needs a file"},
        {{"--lines", ""}, "--lines needs a file"},
        // A value that is one of the program's options is a slip, not a value.
        {{"--speaker-log", "--loopback"},
         "--speaker-log needs a file; --loopback is an option (to mean a file of that name, give "
         "--speaker-log=./--loopback)"},
        {{"--speaker-log=--loopback"}, "--speaker-log needs a file; --loopback is an option"},
        {{"--trace", "--clock=5"}, "--trace needs a file; --clock=5 is an option"},
        {{"--clock", "--no-board"}, "--clock needs a clock rate; --no-board is an option"},
        {{"--no-board", "--board-at", "--no-board=1"}, "--board-at needs an address; --no-board=1 is an option"},
        {{"--no-board="}, "--no-board takes no value"},
        {{"--chained="}, "--chained takes no value"},
        // Contradictions: which was meant cannot be told.
        {{"--stuck", "A.1=0", "--stuck", "A.1=1"}, "--stuck: line A.1 is given stuck at both 0 and 1"},
        {{"--short", "A.1=a.1"}, "--short: line A.1 cannot be shorted to itself; name two lines, e.g. B.1=B.2"},
        {{"--board-at", "768", "--board-at", "784"}, "--board-at is given twice, as '768' and '784'"},
        {{"--clock=1000", "--clock", "2000"}, "--clock is given twice, as '1000' and '2000'"},
        {{"--lines", "a", "--lines", "b"}, "--lines is given twice, as 'a' and 'b'"},
        {{"--trace", "a", "--trace=b"}, "--trace is given twice, as 'a' and 'b'"},
    };
    for (const Case& c : cases) {
        const auto r = sim(c.args);
        EXPECT_EQ(r.action, OptionAction::error) << show(c.args);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(r.message.rfind(c.expected, 0), 0u) << show(c.args) << "\n got: " << r.message;
        // The message must stay on one line, with no newline even at its end.
        EXPECT_EQ(r.message.find('\n'), std::string::npos) << show(c.args);
    }
}

TEST(Options, ALongValueIsQuotedCutShort)
{
    const std::string huge(120'000, 'x');
    struct Case {
        std::vector<const char*> args;
        std::string expected_start;
    };
    const std::vector<Case> cases{
        {{"--clock", huge.c_str()}, "--clock: '" + huge.substr(0, 80) + "'... (120000 characters) is not a clock rate"},
        {{huge.c_str()}, "unexpected argument '" + huge.substr(0, 80) + "'... (120000 characters)"},
    };
    for (const Case& c : cases) {
        const auto r = sim(c.args);
        EXPECT_EQ(r.action, OptionAction::error);
        EXPECT_EQ(r.message.rfind(c.expected_start, 0), 0u) << r.message.substr(0, 200);
        EXPECT_LT(r.message.size(), 250u);
    }
    const std::string eighty(80, 'y');
    EXPECT_EQ(cli::quoted_value(eighty), "'" + eighty + "'") << "80 characters are shown whole";
    // Characters, not bytes: no character is cut in two, and the count is of characters.
    std::string accents;
    for (int k = 0; k < 80; ++k) accents += "\u00E9";
    EXPECT_EQ(cli::quoted_value(accents), "'" + accents + "'");
    EXPECT_EQ(cli::quoted_value(accents + "\u00E9x"), "'" + accents + "'... (82 characters)");
    std::string stray_shown;
    for (int k = 0; k < 80; ++k) stray_shown += "\\377";
    EXPECT_EQ(cli::quoted_value(std::string(81, '\xFF')), "'" + stray_shown + "'... (81 characters)")
        << "a stray byte is one character, and shown escaped: no terminal takes it as a command";
}

TEST(Options, HelpAndVersion)
{
    EXPECT_EQ(sim({"--help"}).action, OptionAction::help);
    EXPECT_EQ(sim({"--version"}).action, OptionAction::version);
    // Help outranks version whatever the order, so the parser cannot settle on the first of the
    // two it meets.
    EXPECT_EQ(sim({"--version", "--help"}).action, OptionAction::help);
    EXPECT_EQ(real({"--help"}).action, OptionAction::help);
    EXPECT_EQ(real({"--version"}).action, OptionAction::version);
    // The short forms the usual line tools take.
    EXPECT_EQ(sim({"-h"}).action, OptionAction::help);
    EXPECT_EQ(sim({"-V"}).action, OptionAction::version);
    EXPECT_EQ(real({"-V"}).action, OptionAction::version);
    // Valid options after -h do not turn the action back into a run.
    EXPECT_EQ(real({"-h", "--trace", "t"}).action, OptionAction::help);
    // This parser is called directly, without a helper, so the array carries the program name
    // itself and the count of 3 includes it.
    const char* selftest_short[] = {"vx420-selftest", "--sim", "-V"};
    EXPECT_EQ(cli::parse_selftest_options(3, selftest_short).action, OptionAction::version);
    // The text is two lines and already ends with a newline, so whoever prints it need not add
    // one.
    EXPECT_EQ(cli::sim_version_line(),
              "vx420dg-sim 1.0.0\nCopyright 2026 The VX420 diagnostics developers. MIT licence.\n");
    EXPECT_EQ(cli::real_version_line(),
              "vx420dg 1.0.0\nCopyright 2026 The VX420 diagnostics developers. MIT licence.\n");
    // The usage text must show each option with its value's placeholder, so an option renamed or
    // dropped there is noticed here.
    for (const char* option : {"--board-at ADDR", "--no-board", "--chained", "--clock HZ", "--loopback", "--lines FILE",
                               "--dead-counter N", "--stuck PORT.BIT=LEVEL", "--short LINE=LINE", "--open LINE",
                               "--speaker-log FILE", "--trace FILE", "--help", "--version"})
        EXPECT_NE(cli::sim_usage().find(option), std::string_view::npos) << option;
    EXPECT_NE(cli::real_usage().find("--trace FILE"), std::string_view::npos);
    EXPECT_NE(cli::real_usage().find("--assume-unclaimed"), std::string_view::npos);
    // The board options belong to the simulator alone, so this usage text must not offer them.
    EXPECT_EQ(cli::real_usage().find("--board-at"), std::string_view::npos);
}

TEST(Options, RealTakesOnlyTraceAssumeUnclaimedHelpAndVersion)
{
    const auto ok = real({"--trace=t.jsonl"});
    EXPECT_EQ(ok.action, OptionAction::run);
    EXPECT_EQ(ok.options.trace, "t.jsonl");
    EXPECT_FALSE(ok.options.assume_unclaimed);
    const auto assumed = real({"--assume-unclaimed"});
    EXPECT_EQ(assumed.action, OptionAction::run);
    EXPECT_TRUE(assumed.options.assume_unclaimed);
    // No arguments at all is a valid run with default settings, not a request for help.
    EXPECT_EQ(real({}).options, cli::RealOptions{});
    EXPECT_TRUE(real({"--assume-unclaimed"}).options.assume_unclaimed);
    struct Case {
        std::vector<const char*> args;
        std::string expected;
    };
    // Simulator options are unknown here, even with a valid value: --board-at 768 is refused for
    // its name before its value matters.
    const std::vector<Case> cases{
        {{"--board-at", "768"}, "unknown option '--board-at'"},
        {{"--loopback"}, "unknown option '--loopback'"},
        {{"--assume-unclaimed=yes"}, "--assume-unclaimed takes no value"},
        {{"--trace"}, "--trace needs a file"},
        {{"--assume-unclaimed=yes"}, "--assume-unclaimed takes no value"},
        {{"x"}, "unexpected argument 'x' (the program takes no arguments)"},
    };
    for (const Case& c : cases) {
        const auto r = real(c.args);
        EXPECT_EQ(r.action, OptionAction::error) << show(c.args);
        // Unlike the simulator's error table, this one compares the whole message, so each row has
        // to be complete.
        EXPECT_EQ(r.message, c.expected) << show(c.args);
    }
}

TEST(Options, EveryBoardAddressAndNoOther)
{
    // Counts the successes as a cross-check on the formula in the loop: from 512 to 1008 in steps
    // of 16 there are (1008 - 512) / 16 + 1 = 32 addresses.
    int accepted = 0;
    // The range runs well past both ends, so 496 and 1024, the nearest multiples of 16 outside,
    // are tried along with every value between the steps.
    for (unsigned a = 0; a < 2048; ++a) {
        std::uint16_t got = 0;
        const bool ok = cli::parse_board_address(std::to_string(a), got);
        const bool expected = a >= 512 && a <= 1008 && a % 16 == 0;
        EXPECT_EQ(ok, expected) << a;
        // The output is looked at only after a success; what a refusal leaves in it is not fixed
        // by this test.
        if (ok) {
            EXPECT_EQ(got, a);
            ++accepted;
        }
    }
    EXPECT_EQ(accepted, 32);
}

} // namespace

namespace {

TEST(Options, SelftestSettings)
{
    // Each row's lambda has a type of its own, and std::function lets them share one table. change
    // edits a default record into the expected one.
    struct Case {
        std::vector<const char*> args;
        std::function<void(cli::SelftestOptions&)> change;
    };
    // --plug loopback by itself also selects the loopback tests. Naming --tests overrides that
    // choice: with counters the plug stays declared, but the loopback tests are off.
    const std::vector<Case> cases{
        {{}, [](auto&) {}},
        {{"--sim", "--plug", "loopback"}, [](auto& o) { o.sim = o.plug_loopback = o.loopback = true; }},
        {{"--sim", "--plug", "loopback", "--tests", "counters"}, [](auto& o) { o.sim = o.plug_loopback = true; }},
        {{"--plug=loopback", "--tests", "loopback"},
         [](auto& o) {
             // With --tests loopback only the named group runs, so the counters, on by default,
             // must be switched off.
             o.plug_loopback = o.loopback = true;
             o.counters = false;
         }},
        {{"--sim", "--until-fail"},
         [](auto& o) {
             // --until-fail changes the repeat count to 0 when --repeat is absent; the next row
             // shows that an explicit --repeat 5 is kept.
             o.sim = o.until_fail = true;
             o.repeat = 0;
         }},
        {{"--sim", "--until-fail", "--repeat", "5"},
         [](auto& o) {
             o.sim = o.until_fail = true;
             o.repeat = 5;
         }},
        {{"--stuck", "A.3=0", "--board-at", "512", "--sim", "--loopback"},
         [](auto& o) {
             // Board options are accepted before --sim appears, so whether they are allowed can be
             // judged only once all arguments are read. --loopback sets the simulated board's plug
             // and leaves plug_loopback alone, which belongs to --plug.
             o.sim = true;
             o.simulator.board.stuck = {{0, 3, false}};
             o.simulator.board.base = 512;
             o.simulator.board.plug = platform::vx420::Plug::loopback;
         }},
        {{"--base", "0x200", "--assume-unclaimed", "--trace", "t", "--format", "json"},
         [](auto& o) {
             // --base fills this field, while --board-at in the row above fills the simulated
             // board's own address; 0x200 is 512 in both.
             o.base = 512;
             o.assume_unclaimed = true;
             o.trace = "t";
             o.format = cli::ReportFormat::json;
         }},
    };
    for (const Case& c : cases) {
        // The table is const, so the program name is inserted into a copy.
        std::vector<const char*> argv = c.args;
        argv.insert(argv.begin(), "vx420-selftest");
        const auto r = cli::parse_selftest_options(static_cast<int>(argv.size()), argv.data());
        cli::SelftestOptions expected;
        c.change(expected);
        EXPECT_EQ(r.action, OptionAction::run) << show(c.args) << ": " << r.message;
        EXPECT_TRUE(r.options == expected) << show(c.args);
    }
}

// --duration's units: seconds without one, s, m, h, d; and what is no time.
TEST(Options, SelftestDurationUnits)
{
    // The number is the expected time in milliseconds, and -1 marks text that must be refused. 30m
    // is 30*60*1000 = 1,800,000. The upper limit, 31d, is 31*86,400,000 = 2,678,400,000, more than
    // a signed 32-bit integer holds, hence the 64-bit type. 1234567890 is all digits, but as
    // seconds it lies far beyond 31 days.
    const std::pair<const char*, std::int64_t> times[] = {
        {"45", 45'000},     {"90s", 90'000},     {"30m", 1'800'000},
        {"8h", 28'800'000}, {"2d", 172'800'000}, {"31d", 2'678'400'000},
        {"0", -1},          {"32d", -1},         {"1.5h", -1},
        {"h", -1},          {"10x", -1},         {"1234567890", -1},
    };
    for (const auto& [text, ms] : times) {
        const char* argv[] = {"vx420-selftest", "--sim", "--duration", text};
        const auto r = cli::parse_selftest_options(4, argv);
        // One message covers every refusal, whether the unit is unknown, the number is missing or
        // the time is zero or too long.
        if (ms < 0) {
            EXPECT_EQ(r.action, OptionAction::error) << text;
            EXPECT_EQ(r.message,
                      std::string("--duration: '") + text + "' is not a time (90s, 30m, 8h or 2d: up to 31 days)")
                << text;
        } else {
            EXPECT_EQ(r.action, OptionAction::run) << text << ": " << r.message;
            EXPECT_EQ(r.options.duration_ms, ms) << text;
        }
    }
}

} // namespace
