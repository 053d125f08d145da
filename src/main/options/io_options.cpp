// vx420-io's options, read by the shared parser: its own, every vx420dg-sim option after --sim,
// and the commands' words with the options that follow each command.
#include "main/options/io_options.h"

#include "io/line_names.h"

#include "main/options/option_events.h"
#include "main/options/option_parsing.h"
#include "platform/host/messages.h"
#include "platform/version.h"
#include "platform/vx420/sim_board_options.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace cli {

using namespace option_parsing;
using io::Direction;
using io::Directions;
using io::io_line_name;
using io::IoAssign;
using io::IoCommand;
using io::IoFormat;
using io::IoLine;
using io::line_mask;
using io::line_max;
using io::parse_io_line;
using io::shown_name;
using io::single_line;

namespace {

constexpr std::uint64_t max_events = 1'000'000'000;
constexpr std::int64_t max_timeout_ns = std::int64_t{7} * 24 * 3600 * 1'000'000'000; // a week
constexpr std::int64_t max_interval_ns = std::int64_t{60} * 1'000'000'000;           // a minute

constexpr const char* line_forms = "port or line (A, B, C, Cl, Ch, or one line such as B.3, PB3 or its P2 pin, pin23)";

constexpr std::string_view io_usage_text =
    "Usage: vx420-io [--sim [simulator options]] [options] COMMAND [then COMMAND]...\n"
    "Reads and drives a VX420 board's lines and counters from a shell script.\n"
    "Exits with 0 when done, 1 when set --verify or counter --verify read back\n"
    "something else, 2 on bad usage or a trace or lines file that fails, 3 when\n"
    "the ports cannot be reached, the board is in use or (--require-board) no\n"
    "board answers.\n"
    "\n"
    "Commands (LINE is a port A, B or C, a half of C, Cl or Ch, or one line: B.3,\n"
    "PB3 or its P2 pin, pin23):\n"
    "  get LINE...             read ports or lines as they are configured now\n"
    "  set LINE=VALUE...       drive ports (A=0x55), halves (Cl=5) or lines (B.3=1);\n"
    "                          a port not yet an output is made one, the others kept\n"
    "  watch LINE...           print each change of an input line as it happens\n"
    "  info [LINE]...          each line's port, pin, direction and last written\n"
    "                          value, and who holds the board\n"
    "  counter N --mode M --load COUNT   program counter N (0 to 2)\n"
    "  counter N read          latch and read counter N\n"
    "  counter N status        read counter N's status byte (read-back)\n"
    "\n"
    "Options:\n"
    "  --sim                   use the simulated board; every option of vx420dg-sim\n"
    "                          (see vx420dg-sim --help) may follow\n"
    "  --base ADDR             the board's S1 setting: 512 to 1008 in steps of 16,\n"
    "                          decimal or 0x-hex (default 768, 0x300)\n"
    "  --format text|json|jsonl  how results are written (default text)\n"
    "  --trace FILE            write every access to the board's registers to FILE\n"
    "  --plug loopback         a loopback plug is on P2 (A to B, C low to C high):\n"
    "                          set --verify also reads each line through it\n"
    "  --require-board         fail (status 3) where no board answers at the base\n"
    "  --assume-unclaimed      real ports: use the block even when the kernel's claims\n"
    "                          cannot be read; you take responsibility\n"
    "  -h, --help              show this text and exit\n"
    "  -V, --version           show the version and exit\n"
    "\n"
    "Options of a command, after it:\n"
    "  --dir LIST              set: directions first, e.g. A=out,B=in,Cl=in,Ch=out\n"
    "  --verify                set: read each output latch back (and with --plug\n"
    "                          loopback each line through the plug); counter: read\n"
    "                          the status back\n"
    "  --count N               watch: end after N events\n"
    "  --timeout TIME          watch: end after TIME (e.g. 10, 2.5s, 500ms, 1m)\n"
    "  --edge rising|falling|both  watch: which changes are events (default both)\n"
    "  --interval TIME         watch: poll every TIME (default: as fast as possible)\n"
    "  --mode M                counter: mode 0 to 5\n"
    "  --load COUNT            counter: the count, 0 to 65535 (0 is 65536; modes 2\n"
    "                          and 3 need 2 or more)\n"
    "  --bcd                   counter: count in decimal, COUNT 0 to 9999\n";

constexpr std::string_view io_version_text = "vx420-io " VX420_VERSION "\n" VX420_LICENCE_LINE;

// The options of a command may come again after the next command: they are checked for
// repeats command by command (build_command), not over the whole line.
constexpr OptionShape io_shapes[] = {
    {"--sim", false},
    {"--base", true, "an address"},
    {"--format", true, "a format"},
    {"--assume-unclaimed", false},
    {"--plug", true, "a plug"},
    {"--require-board", false},
    {"--dir", true, "a list of directions", true},
    {"--verify", false},
    {"--count", true, "a number of events", true},
    {"--timeout", true, "a time", true},
    {"--edge", true, "an edge", true},
    {"--interval", true, "a time", true},
    {"--mode", true, "a counter mode", true},
    {"--load", true, "a count", true},
    {"--bcd", false},
};

// A TIME: a number of seconds, or with the unit ms, s or m; decimals allowed.
std::optional<std::int64_t> parse_duration(std::string_view text)
{
    // Nanoseconds in one unit; a bare number counts as seconds.
    std::int64_t unit = 1'000'000'000;
    // "ms" has to be tested before "s", because "500ms" ends with both. Taken as seconds it would
    // leave "500m", which is no number.
    if (text.ends_with("ms")) {
        unit = 1'000'000;
        text.remove_suffix(2);
    } else if (text.ends_with("s")) {
        text.remove_suffix(1);
    } else if (text.ends_with("m")) {
        unit = 60'000'000'000;
        text.remove_suffix(1);
    }
    // Without a dot, find gives npos and substr takes the whole text.
    const auto dot = text.find('.');
    const auto whole = parse_number(text.substr(0, dot));
    // Dividing the limit by the unit bounds the number before it is multiplied, so the product
    // below cannot overflow. For minutes the largest whole part is 10080.
    if (!whole || text.starts_with("0x") || *whole > static_cast<std::uint64_t>(max_timeout_ns / unit))
        return std::nullopt;
    std::int64_t ns = static_cast<std::int64_t>(*whole) * unit;
    if (dot != std::string_view::npos) {
        const std::string_view fraction = text.substr(dot + 1);
        // A dot must be followed by one to nine digits, so "5." is refused. With seconds the ninth
        // digit is worth exactly 1 ns.
        if (fraction.empty() || fraction.size() > 9) return std::nullopt;
        std::int64_t scale = unit;
        for (char ch : fraction) {
            if (ch < '0' || ch > '9') return std::nullopt;
            // Each digit is worth a tenth of the one before, in integers throughout. "2.5s" starts
            // at 2,000,000,000, scale drops to 100,000,000, and 5 of those give 2,500,000,000.
            // With ms, scale reaches 0 after the sixth digit, so later digits add nothing.
            scale /= 10;
            ns += (ch - '0') * scale;
        }
    }
    // The upper limit is tested again because a fraction can push a whole part of exactly one week
    // over it. Zero is refused, as is a fraction too small to make 1 ns.
    if (ns <= 0 || ns > max_timeout_ns) return std::nullopt;
    return ns;
}

// --dir's list: GROUP=out|in, comma-separated; C stands for both halves of port C.
bool parse_dirs(std::string_view text, Directions& dirs)
{
    // One item is taken per pass, the last one when no comma is left. An empty list or a trailing
    // comma leaves an item without "=", which is refused.
    for (;;) {
        const auto comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        const auto eq = item.find('=');
        if (eq == std::string_view::npos) return false;
        const std::string_view group = item.substr(0, eq), way = item.substr(eq + 1);
        Direction d;
        if (way == "out") d = Direction::out;
        else if (way == "in") d = Direction::in;
        else return false;
        // The slots are 0 for A, 1 for B, 2 for the lower half of C and 3 for the upper;
        // build_command reads them in the same order. A later item overwrites an earlier one, so
        // "C=out,Cl=in" ends with Cl in and Ch out. When a later item is bad, the earlier ones are
        // already stored, so the result counts only on true.
        if (group == "A" || group == "a") dirs[0] = d;
        else if (group == "B" || group == "b") dirs[1] = d;
        else if (group == "Cl" || group == "cl") dirs[2] = d;
        else if (group == "Ch" || group == "ch") dirs[3] = d;
        else if (group == "C" || group == "c") dirs[2] = dirs[3] = d;
        else return false;
        if (comma == std::string_view::npos) return true;
        text.remove_prefix(comma + 1);
    }
}

// An option of a command, held back as text while argv is walked, because its meaning depends on a
// command that is only worked out afterwards. The value stays empty for --verify and --bcd.
struct CommandOption {
    std::string name;
    std::string value;
    std::size_t after_words; // how many command words came before it
};

// The command's words: its kind, and the lines, assignments or counter they name; false when
// the command itself is unclear, so that its options are not looked at.
bool read_words(ArgReader& args, const std::vector<std::string>& words, IoCommand& c)
{
    using Kind = IoCommand::Kind;
    const std::string& verb = words[0];
    const auto line_list = [&](std::string_view what) {
        if (words.size() < 2 && !what.empty()) args.fail(verb + " needs " + std::string(what));
        for (std::size_t i = 1; i < words.size(); ++i) {
            IoLine line;
            if (!parse_io_line(words[i], line))
                args.fail(verb + ": " + quoted_value(words[i]) + " is not a " + line_forms);
            c.lines.push_back(line);
        }
    };
    if (verb == "get") {
        c.kind = Kind::get;
        line_list("a port or line to read");
    } else if (verb == "watch") {
        c.kind = Kind::watch;
        line_list("a port or line to watch");
    } else if (verb == "info") {
        c.kind = Kind::info;
        line_list("");
    } else if (verb == "set") {
        c.kind = Kind::set;
        for (std::size_t i = 1; i < words.size(); ++i) {
            const std::string& w = words[i];
            const auto eq = w.find('=');
            IoAssign a;
            const auto value =
                eq == std::string::npos ? std::nullopt : parse_number(std::string_view(w).substr(eq + 1));
            if (eq == std::string::npos || !parse_io_line(std::string_view(w).substr(0, eq), a.line) || !value ||
                *value > line_max(a.line)) {
                args.fail("set: " + quoted_value(w) +
                          " is not LINE=VALUE (a port and 0 to 255, e.g. A=0x55, Cl or Ch and 0 to 15, or a line "
                          "and 0 or 1, e.g. B.3=1)");
                break;
            }
            // One command, one value a line: the second would undo the first after a glitch.
            for (std::size_t j = 1; j < i; ++j) {
                const IoAssign& before = c.assigns[j - 1];
                const auto both = static_cast<std::uint8_t>(line_mask(before.line) & line_mask(a.line));
                if (before.line.port != a.line.port || both == 0) continue;
                int bit = 0;
                while (!((both >> bit) & 1)) ++bit;
                args.fail("set: " + quoted_value(words[j]) + " and " + quoted_value(w) + " both set " +
                          io_line_name(single_line(a.line.port, bit)) + "; give each line once");
                break;
            }
            a.value = static_cast<std::uint8_t>(*value);
            c.assigns.push_back(a);
        }
    } else if (verb == "counter") {
        std::optional<std::uint64_t> n;
        if (words.size() >= 2) n = parse_number(words[1]);
        if (!n || *n > 2) {
            args.fail("counter needs a counter number, 0, 1 or 2");
            return false;
        }
        c.counter = static_cast<int>(*n);
        if (words.size() == 2) c.kind = Kind::counter_load;
        else if (words.size() == 3 && words[2] == "read") c.kind = Kind::counter_read;
        else if (words.size() == 3 && words[2] == "status") c.kind = Kind::counter_status;
        else
            args.fail("counter " + words[1] + ": " + quoted_value(words[2]) +
                      (words.size() > 3 ? " and what follows" : "") + " is not read or status");
    } else {
        args.fail(quoted_value(verb) + " is not a command (get, set, watch, info or counter)");
        return false;
    }
    return true;
}

// Which of a command's options were given: what the checks after them need to know.
struct OptionsGiven {
    // Kept apart from the command because 0 is a valid mode and a valid count, so the stored
    // values cannot tell whether an option was given.
    bool mode = false, load = false, dir = false;
};

// One option given after the command, checked against what the command takes.
void apply_option(ArgReader& args, const std::vector<std::string>& words, const CommandOption& o, IoCommand& c,
                  OptionsGiven& given)
{
    using Kind = IoCommand::Kind;
    const auto belongs = [&](std::initializer_list<Kind> kinds) {
        for (Kind k : kinds)
            if (c.kind == k) return true;
        args.fail(
            o.name + " is not an option of " + words[0] +
            (c.kind == Kind::counter_read || c.kind == Kind::counter_status ? " " + words[1] + " " + words[2] : ""));
        return false;
    };
    if (o.name == "--dir") {
        if (belongs({Kind::set})) {
            given.dir = true;
            if (!parse_dirs(o.value, c.dirs))
                args.fail("--dir: " + quoted_value(o.value) +
                          " is not a list of directions (A, B, C, Cl or Ch =out or =in, comma-separated)");
        }
    } else if (o.name == "--verify") {
        if (belongs({Kind::set, Kind::counter_load})) c.verify = true;
    } else if (o.name == "--count") {
        if (belongs({Kind::watch})) {
            const auto n = parse_number(o.value);
            if (!n || *n < 1 || *n > max_events)
                args.fail("--count: " + quoted_value(o.value) + " is not a number of events (1 to 1000000000)");
            else c.count = *n;
        }
    } else if (o.name == "--timeout") {
        if (belongs({Kind::watch})) {
            const auto ns = parse_duration(o.value);
            if (!ns)
                args.fail("--timeout: " + quoted_value(o.value) +
                          " is not a time (e.g. 10, 2.5s, 500ms, 1m; at most a week)");
            else c.timeout_ns = *ns;
        }
    } else if (o.name == "--edge") {
        if (belongs({Kind::watch})) {
            if (o.value == "both") c.edge = IoCommand::Edge::both;
            else if (o.value == "rising") c.edge = IoCommand::Edge::rising;
            else if (o.value == "falling") c.edge = IoCommand::Edge::falling;
            else args.fail("--edge: " + quoted_value(o.value) + " is not an edge (rising, falling or both)");
        }
    } else if (o.name == "--interval") {
        if (belongs({Kind::watch})) {
            const auto ns = parse_duration(o.value);
            if (!ns || *ns > max_interval_ns)
                args.fail("--interval: " + quoted_value(o.value) + " is not a time (e.g. 1ms, 0.5ms, 2s; at most 1m)");
            else c.interval_ns = *ns;
        }
    } else if (o.name == "--mode") {
        if (belongs({Kind::counter_load})) {
            const auto m = parse_number(o.value);
            given.mode = true;
            if (!m || *m > 5) args.fail("--mode: " + quoted_value(o.value) + " is not a counter mode (0 to 5)");
            else c.mode = static_cast<int>(*m);
        }
    } else if (o.name == "--load") {
        if (belongs({Kind::counter_load})) {
            const auto v = parse_number(o.value);
            given.load = true;
            if (!v || *v > 65535) args.fail("--load: " + quoted_value(o.value) + " is not a count (0 to 65535)");
            else c.load = static_cast<std::uint32_t>(*v);
        }
    } else if (o.name == "--bcd") {
        if (belongs({Kind::counter_load})) c.bcd = true;
    }
}

// The words of one command (without "then") and the options given after it.
void build_command(ArgReader& args, const std::vector<std::string>& words, const std::vector<CommandOption>& options,
                   IoCommand& c)
{
    using Kind = IoCommand::Kind;
    if (!read_words(args, words, c)) return;
    // Within one command an option given again with another value is as unclear as anywhere.
    for (std::size_t i = 0; i < options.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (options[j].name == options[i].name && options[j].value != options[i].value) {
                args.fail(options[i].name + " is given twice, as " + quoted_value(options[j].value) + " and " +
                          quoted_value(options[i].value));
                return;
            }
    OptionsGiven given;
    for (const CommandOption& o : options) apply_option(args, words, o, c, given);
    if (c.kind == Kind::set && c.assigns.empty() && !given.dir) args.fail("set needs LINE=VALUE or --dir");
    if (c.kind == Kind::set) {
        // A line the command drives cannot be made an input by the same command.
        for (const IoAssign& a : c.assigns) {
            const std::uint8_t mask = line_mask(a.line);
            const bool in = a.line.port == 2 ? ((mask & 0x0F) && c.dirs[2] == Direction::in) ||
                                                   ((mask & 0xF0) && c.dirs[3] == Direction::in)
                                             : c.dirs[a.line.port] == Direction::in;
            if (in) args.fail("set: " + shown_name(a.line) + " is driven but --dir makes it an input");
        }
    }
    if (c.kind == Kind::counter_load) {
        if (!given.mode || !given.load)
            args.fail("counter " + words[1] + " needs --mode and --load (or read, or status)");
        if (c.bcd && c.load > 9999)
            args.fail("--load: " + std::to_string(c.load) + " is not a decimal count for --bcd (0 to 9999)");
        // The 8254 cannot divide by 1: its rate generator and square wave need a count of 2 or more.
        if (given.mode && given.load && (c.mode == 2 || c.mode == 3) && c.load == 1)
            args.fail("--load: 1 is not a count for mode " + std::to_string(c.mode) +
                      " (the 8254 needs 2 or more in modes 2 and 3)");
    }
}

// The words split at "then" into commands; each command option belongs to the command whose
// words it follows.
void split_commands(ArgReader& args, const std::vector<std::string>& words,
                    const std::vector<CommandOption>& command_options, std::vector<IoCommand>& commands)
{
    if (words.empty()) args.fail("a command is needed (get, set, watch, info or counter)");
    std::vector<bool> placed(command_options.size(), false);
    std::size_t start = 0;
    while (args.error().empty() && start < words.size()) {
        std::size_t end = start;
        while (end < words.size() && words[end] != "then") ++end;
        if (end == start) {
            args.fail("\"then\" needs a command before and after it");
            break;
        }
        const std::vector<std::string> mine(words.begin() + static_cast<std::ptrdiff_t>(start),
                                            words.begin() + static_cast<std::ptrdiff_t>(end));
        std::vector<CommandOption> its;
        for (std::size_t i = 0; i < command_options.size(); ++i) {
            const CommandOption& c = command_options[i];
            if (c.after_words <= start || c.after_words > end) continue;
            its.push_back(c);
            placed[i] = true;
        }
        IoCommand command;
        build_command(args, mine, its, command);
        commands.push_back(command);
        if (end < words.size() && end + 1 == words.size()) args.fail("\"then\" needs a command before and after it");
        start = end + 1;
    }
    for (std::size_t i = 0; i < command_options.size(); ++i)
        if (!placed[i]) args.fail(command_options[i].name + " belongs after its command");
}

} // namespace

IoParse parse_io_options(int argc, const char* const* argv)
{
    IoParse parse;
    io::IoSettings& o = parse.options;
    SimOptions simulator; // its trace is left empty: --trace is vx420-io's own
    ArgReader args(argc, argv, shapes({common_shapes, io_shapes, simulator_shapes}));
    std::vector<std::string> words;
    args.take_arguments(words);
    std::vector<CommandOption> command_options;
    SimPlugs plugs;
    bool help = false, version = false, base_given = false;
    std::string first_sim_option;
    std::string_view name;
    while (args.next(name)) {
        if (common_option(args, name, parse, help, version)) continue;
        if (name == "--base") base_given = true;
        if (board_choice_option(args, name, o.sim, o.base)) continue;
        if (name == "--format") {
            if (auto v = args.value(name)) {
                if (*v == "text") o.format = IoFormat::text;
                else if (*v == "json") o.format = IoFormat::json;
                else if (*v == "jsonl") o.format = IoFormat::jsonl;
                else args.fail(std::string(name) + ": " + quoted_value(*v) + " is not a format (text, json or jsonl)");
            }
        } else if (name == "--assume-unclaimed") {
            if (args.flag(name)) o.assume_unclaimed = true;
        } else if (name == "--require-board") {
            if (args.flag(name)) o.require_board = true;
        } else if (name == "--plug") {
            if (auto v = args.value(name)) {
                if (*v == "loopback") o.plug_loopback = true;
                else args.fail(std::string(name) + ": " + quoted_value(*v) + " is not a plug (loopback)");
            }
        } else if (name == "--dir" || name == "--count" || name == "--timeout" || name == "--mode" ||
                   name == "--load" || name == "--edge" || name == "--interval") {
            if (auto v = args.value(name))
                command_options.push_back({std::string(name), std::string(*v), words.size()});
        } else if (name == "--verify" || name == "--bcd") {
            if (args.flag(name)) command_options.push_back({std::string(name), {}, words.size()});
        } else if (simulator_option(args, name, simulator, plugs)) {
            if (first_sim_option.empty()) first_sim_option = std::string(name);
        } else {
            args.unknown(name);
        }
    }
    if (!o.sim && !first_sim_option.empty())
        args.fail(first_sim_option + " sets up the simulated board: give --sim too");
    if (o.sim && o.assume_unclaimed) args.fail("--assume-unclaimed is for real ports, not with --sim");
    if (!simulator.speaker_log.empty()) args.fail("--speaker-log: vx420-io sounds no speaker");
    finish_plugs(args, simulator.board, plugs);
    o.board = simulator.board;
    // Without --base the commands look where the simulated board's switch is set.
    if (!base_given) o.base = o.board.base;

    if (args.error().empty() && version && !help && !words.empty())
        args.fail("--version takes no arguments: " + quoted_value(words[0]));
    if (args.error().empty() && !help && !version) split_commands(args, words, command_options, o.commands);
    finish(args, parse, help, version);
    return parse;
}

// The view points at a constant with static lifetime, so callers may keep it.
std::string_view io_usage() { return io_usage_text; }
std::string_view io_version_line() { return io_version_text; }

} // namespace cli
