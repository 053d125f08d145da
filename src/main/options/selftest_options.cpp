// vx420-selftest's options: its own, and after --sim every option of vx420dg-sim, read by the
// same parser with the same messages.
#include "main/options/option_parsing.h"
#include "platform/version.h"
#include "main/options/options.h"

namespace cli {

using namespace option_parsing;

namespace {

constexpr std::uint64_t max_repeat = 1'000'000;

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

constexpr std::string_view selftest_version_text = "vx420-selftest " VX420_VERSION "\n" VX420_LICENCE_LINE;
} // namespace

SelftestParse parse_selftest_options(int argc, const char* const* argv)
{
    SelftestParse parse;
    SelftestOptions& o = parse.options;
    ArgReader args(argc, argv, shapes({common_shapes, selftest_shapes, simulator_shapes}));
    SimPlugs plugs;
    bool help = false, version = false, repeat_given = false, tests_given = false;
    std::string first_sim_option; // a simulator option given without --sim
    std::string_view name;
    while (args.next(name)) {
        if (common_option(args, name, parse, help, version)) continue;
        if (board_choice_option(args, name, o.sim, o.base)) continue;
        if (name == "--plug") {
            if (auto v = args.value(name)) {
                if (*v == "loopback")
                    o.plug_loopback = true;
                else
                    args.fail(std::string(name) + ": " + quoted_value(*v) + " is not a plug (loopback)");
            }
        } else if (name == "--tests") {
            if (auto v = args.value(name)) {
                tests_given = true;
                o.counters = o.loopback = false;
                std::string_view list = *v;
                for (;;) {
                    const auto comma = list.find(',');
                    const std::string_view item = list.substr(0, comma);
                    if (item == "counters") o.counters = true;
                    else if (item == "loopback") o.loopback = true;
                    else {
                        args.fail(std::string(name) + ": " + quoted_value(*v) +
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
                else args.fail(std::string(name) + ": " + quoted_value(*v) + " is not a report format (text or json)");
            }
        } else if (name == "--repeat") {
            if (auto v = args.value(name)) {
                const auto n = parse_number(*v);
                if (!n || *n < 1 || *n > max_repeat)
                    args.fail(std::string(name) + ": " + quoted_value(*v) + " is not a number of runs (1 to 1000000)");
                else {
                    o.repeat = static_cast<std::uint32_t>(*n);
                    repeat_given = true;
                }
            }
        } else if (name == "--until-fail") {
            if (args.flag(name)) o.until_fail = true;
        } else if (name == "--assume-unclaimed") {
            if (args.flag(name)) o.assume_unclaimed = true;
        } else if (simulator_option(args, name, o.simulator, plugs)) {
            if (first_sim_option.empty()) first_sim_option = std::string(name);
        } else {
            args.unknown(name);
        }
    }
    if (!o.sim && !first_sim_option.empty())
        args.fail(first_sim_option + " sets up the simulated board: give --sim too");
    if (o.sim && o.assume_unclaimed) args.fail("--assume-unclaimed is for real ports, not with --sim");
    if (tests_given && o.loopback && !o.plug_loopback)
        args.fail("--tests loopback needs --plug loopback: lines are driven only with the plug on");
    if (!tests_given) o.loopback = o.plug_loopback;
    if (o.until_fail && !repeat_given) o.repeat = 0;
    finish_plugs(args, o.simulator.board, plugs);
    finish(args, parse, help, version);
    return parse;
}

std::string_view selftest_usage() { return selftest_usage_text; }
std::string_view selftest_version_line() { return selftest_version_text; }

} // namespace cli
