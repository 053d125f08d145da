// vx420-selftest's options: its own, and after --sim every option of vx420dg-sim, read by the
// same parser with the same messages.
#include "main/options/option_events.h"
#include "main/options/option_parsing.h"
#include "main/options/options.h"
#include "platform/host/messages.h"
#include "platform/version.h"
#include "selftest/settings.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace cli {

using namespace option_parsing;

namespace {

// The message for --repeat spells this limit out and has to change with it. The value also has to
// fit the 32-bit repeat field it is cast to.
constexpr std::uint64_t max_repeat = 1'000'000;
// The LL suffix makes the whole product 64-bit. The result, 2678400000, is above the largest
// 32-bit signed number.
constexpr std::int64_t max_duration_ms = 31LL * 24 * 3600 * 1000; // a month of burn-in
// Counted in bytes, and repeated as 128 in the message for --label.
constexpr std::size_t max_label = 128;

// "90s", "30m", "8h", "2d", or whole seconds without a unit; nullopt when it is none of these.
std::optional<std::int64_t> parse_duration_ms(std::string_view text)
{
    // The unit letter, if any, at the end; whole seconds without one.
    static constexpr std::pair<char, std::int64_t> units[] = {
        {'s', 1000}, {'m', 60'000}, {'h', 3'600'000}, {'d', 86'400'000}};
    // Stays in force when no unit letter is found, so "90" and "90s" both give 90000 ms.
    std::int64_t unit_ms = 1000;
    for (const auto& [letter, ms] : units) {
        // The empty test has to come first, because back() on an empty view is undefined.
        if (text.empty() || text.back() != letter) continue;
        unit_ms = ms;
        text.remove_suffix(1);
        // One unit letter at most is removed. Without the break, "5ms" would lose its 's' and then
        // its 'm' and pass as five minutes; as it is, the 'm' left over is refused as a non-digit.
        break;
    }
    // A lone unit such as "s" is empty by now. Nine digits at most keep n below 10^9, so even in
    // days the product stays under 8.64 * 10^16 and fits 64 bits. Leading zeros count towards the
    // nine.
    if (text.empty() || text.size() > 9) return std::nullopt;
    std::int64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    // Zero is refused, and the limit itself is allowed: 31d and 744h both equal max_duration_ms
    // and pass, while 32d and 745h do not.
    if (n == 0 || n * unit_ms > max_duration_ms) return std::nullopt;
    return n * unit_ms;
}

// A label goes into every format's report as it stands: printable ASCII only.
bool valid_label(std::string_view text)
{
    // An empty label is an error rather than a way of giving none.
    if (text.empty() || text.size() > max_label) return false;
    // Bytes of 0x80 and up fail on either kind of char: signed, they are negative and below ' ';
    // unsigned, they are above '~'. A space is accepted.
    for (char c : text)
        if (c < ' ' || c > '~') return false;
    return true;
}

// The defaults described for --tests, --until-fail and --duration depend on which other options
// are given, and check_together works them out. A change to those rules has to be made in both
// places.
constexpr std::string_view selftest_usage_text =
    "Usage: vx420-selftest [--sim [simulator options]] [options]\n"
    "Tests a VX420 board without a screen: the counters, and with a loopback plug\n"
    "on P2 every line. Prints a report and exits with 0 when every test passed,\n"
    "1 when one failed, 2 on bad usage or a report that cannot be written, 3 when\n"
    "the I/O ports cannot be reached or the board is in use, 4 when no fault was\n"
    "found but a counter could not be measured (a busy machine), 128+N when\n"
    "signal N ended the runs (SIGINT, SIGTERM, SIGHUP: the report of the runs\n"
    "so far).\n"
    "\n"
    "  --sim                   test the simulated board; every option of vx420dg-sim\n"
    "                          (see vx420dg-sim --help) may follow\n"
    "  --base ADDR             the board's S1 setting: 512 to 1008 in steps of 16,\n"
    "                          decimal or 0x-hex (default 768, 0x300)\n"
    "  --plug loopback         a loopback plug is on P2 (A to B, C low to C high);\n"
    "                          only then are any lines driven\n"
    "  --tests LIST            counters, loopback or both, comma-separated (default:\n"
    "                          counters, and loopback too with --plug loopback)\n"
    "  --format text|json|jsonl|junit|tap\n"
    "                          the report's form (default text); jsonl: a line per\n"
    "                          run as it ends, then a summary\n"
    "  --repeat N              run the tests N times (default 1)\n"
    "  --until-fail            run until a run fails (at most N times with --repeat)\n"
    "  --duration TIME         start no run after TIME (90s, 30m, 8h, 2d); alone,\n"
    "                          run again and again until then\n"
    "  --quiet                 print only the verdict (text, json, jsonl)\n"
    "  --label TEXT            a serial number or station name for the report\n"
    "  --trace FILE            write every access to the board's registers to FILE;\n"
    "                          of several runs, only the failed ones and the last\n"
    "  --assume-unclaimed      real ports: use the block even when the kernel's claims\n"
    "                          cannot be read; you take responsibility\n"
    "  -h, --help              show this text and exit\n"
    "  -V, --version           show the version and exit\n";

constexpr std::string_view selftest_version_text = "vx420-selftest " VX420_VERSION "\n" VX420_LICENCE_LINE;

// What the command line gave, for the rules between options checked once all are read.
struct Given {
    // Records that an option was given, which its value alone cannot show. "--repeat 1
    // --until-fail" means one run, while "--until-fail" alone has no limit on runs, though the
    // count may be 1 in both before the rules are applied.
    bool help = false, version = false, repeat = false, tests = false, duration = false;
    std::string first_sim_option; // a simulator option given without --sim
};

// "counters", "loopback" or both, comma-separated.
void read_tests(ArgReader& args, std::string_view name, std::string_view value, SelftestOptions& o)
{
    // Clears both first, so the list replaces the default choice instead of adding to it, and a
    // second --tests replaces the first.
    o.counters = o.loopback = false;
    std::string_view list = value;
    for (;;) {
        const auto comma = list.find(',');
        // Without a comma, find returns npos and substr takes all that is left.
        // "counters,loopback" is split at index 8, then "loopback" is read as the last item. A
        // trailing comma leaves an empty item, which is refused.
        const std::string_view item = list.substr(0, comma);
        if (item == "counters") o.counters = true;
        else if (item == "loopback") o.loopback = true;
        else {
            args.fail(std::string(name) + ": " + quoted_value(value) +
                      " is not a list of tests (counters, loopback, comma-separated)");
            // Stops at the first bad item, so one list gives one message. It quotes the whole
            // value, not just the item.
            return;
        }
        if (comma == std::string_view::npos) return;
        list.remove_prefix(comma + 1);
    }
}

// --plug and --tests, which choose the tests; false when name is neither.
bool tests_option(ArgReader& args, std::string_view name, SelftestOptions& o, Given& given)
{
    // Sets only the fact that the plug is there. Whether the loopback test runs is settled in
    // check_together, so --plug and --tests may come in either order.
    if (name == "--plug") {
        if (auto v = args.value(name)) {
            if (*v == "loopback") o.plug_loopback = true;
            else args.fail(std::string(name) + ": " + quoted_value(*v) + " is not a plug (loopback)");
        }
    } else if (name == "--tests") {
        if (auto v = args.value(name)) {
            // Set before the list is read, so check_together does not replace the user's choice
            // with the default.
            given.tests = true;
            read_tests(args, name, *v, o);
        }
    } else {
        return false;
    }
    return true;
}

// --repeat, --until-fail and --duration, which end the runs; false when name is none of them.
bool runs_option(ArgReader& args, std::string_view name, SelftestOptions& o, Given& given)
{
    if (name == "--repeat") {
        if (auto v = args.value(name)) {
            const auto n = parse_number(*v);
            // Zero is refused here, which leaves 0 free as the "no limit" value that
            // check_together stores. The range test also has to come before the cast to 32 bits.
            if (!n || *n < 1 || *n > max_repeat)
                args.fail(std::string(name) + ": " + quoted_value(*v) + " is not a number of runs (1 to 1000000)");
            else {
                o.repeat = static_cast<std::uint32_t>(*n);
                // Noted only for an accepted count, because this flag keeps check_together from
                // lifting the limit.
                given.repeat = true;
            }
        }
    } else if (name == "--until-fail") {
        if (args.flag(name)) o.until_fail = true;
    } else if (name == "--duration") {
        if (auto v = args.value(name)) {
            if (const auto ms = parse_duration_ms(*v)) {
                o.duration_ms = *ms;
                given.duration = true;
            } else {
                args.fail(std::string(name) + ": " + quoted_value(*v) +
                          " is not a time (90s, 30m, 8h or 2d: up to 31 days)");
            }
        }
    } else {
        return false;
    }
    return true;
}

// --format, --quiet and --label, which shape the report; false when name is none of them.
bool report_option(ArgReader& args, std::string_view name, SelftestOptions& o)
{
    if (name == "--format") {
        if (auto v = args.value(name)) {
            // Names are matched exactly, in lower case. A new format needs a branch here, a place
            // in the message below and in the usage text, and a decision on --quiet in
            // check_together.
            if (*v == "text") o.format = ReportFormat::text;
            else if (*v == "json") o.format = ReportFormat::json;
            else if (*v == "jsonl") o.format = ReportFormat::jsonl;
            else if (*v == "junit") o.format = ReportFormat::junit;
            else if (*v == "tap") o.format = ReportFormat::tap;
            else
                args.fail(std::string(name) + ": " + quoted_value(*v) +
                          " is not a report format (text, json, jsonl, junit or tap)");
        }
    } else if (name == "--quiet") {
        if (args.flag(name)) o.quiet = true;
    } else if (name == "--label") {
        if (auto v = args.value(name)) {
            // Checked before it is stored, so o.label holds either its initial value or printable
            // ASCII of 1 to 128 bytes.
            if (valid_label(*v)) o.label = std::string(*v);
            else
                args.fail(std::string(name) + ": " + quoted_value(*v) +
                          " is not a label (printable characters, at most 128)");
        }
    } else {
        return false;
    }
    return true;
}

// The rules between options, and the defaults that follow from the options given.
void check_together(ArgReader& args, SelftestOptions& o, const Given& given)
{
    // Tested after all options are read, so "--loopback --sim" is as good as "--sim --loopback".
    // The message names the first simulator option that was given.
    if (!o.sim && !given.first_sim_option.empty())
        args.fail(given.first_sim_option + " sets up the simulated board: give --sim too");
    if (o.sim && o.assume_unclaimed) args.fail("--assume-unclaimed is for real ports, not with --sim");
    // Applies only to an explicit list; without --tests, the next step makes the loopback test
    // follow the plug.
    if (given.tests && o.loopback && !o.plug_loopback)
        args.fail("--tests loopback needs --plug loopback: lines are driven only with the plug on");
    // With --plug loopback alone both tests are chosen, provided counters is on by default,
    // because only loopback is changed here.
    if (!given.tests) o.loopback = o.plug_loopback;
    // A repeat of 0 means no limit on the count: the runs then end at the first failure or when
    // the time is up. An explicit --repeat stays as an upper bound beside either option.
    if ((o.until_fail || given.duration) && !given.repeat) o.repeat = 0;
    if (o.quiet && (o.format == ReportFormat::junit || o.format == ReportFormat::tap))
        args.fail("--quiet is for the text, json and jsonl formats: junit and tap report every test");
}

} // namespace

// Passes each name along a chain of handlers and keeps what they cannot judge alone in given and
// plugs. The rules between options are applied once the loop ends, and finish then completes the
// result from args and the help and version flags.
SelftestParse parse_selftest_options(int argc, const char* const* argv)
{
    SelftestParse parse;
    SelftestOptions& o = parse.options;
    ArgReader args(argc, argv, shapes({common_shapes, selftest_shapes, simulator_shapes}));
    SimPlugs plugs;
    Given given;
    std::string_view name;
    while (args.next(name)) {
        // The || stops at the first handler that claims the name, so a name has to belong to one
        // handler only; one claimed earlier would hide a later branch.
        if (common_option(args, name, parse, given.help, given.version) ||
            board_choice_option(args, name, o.sim, o.base) || tests_option(args, name, o, given) ||
            runs_option(args, name, o, given) || report_option(args, name, o))
            continue;
        if (name == "--assume-unclaimed") {
            if (args.flag(name)) o.assume_unclaimed = true;
        } else if (simulator_option(args, name, o.simulator, plugs)) {
            // The value is already in o.simulator even if --sim has not been seen yet;
            // check_together decides whether that is allowed. The name is copied, as the view is
            // overwritten by the next round.
            if (given.first_sim_option.empty()) given.first_sim_option = std::string(name);
        } else {
            args.unknown(name);
        }
    }
    // Both this and finish_plugs can still report errors, so they have to run before finish.
    check_together(args, o, given);
    finish_plugs(args, o.simulator.board, plugs);
    finish(args, parse, given.help, given.version);
    return parse;
}

std::string_view selftest_usage() { return selftest_usage_text; }
std::string_view selftest_version_line() { return selftest_version_text; }

} // namespace cli
