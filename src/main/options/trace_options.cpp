// vx420-trace's command line: a command, the trace, and the options each command takes; after
// --sim the simulated board's options, read by the simulator's own parser.
#include "main/options/trace_options.h"
#include "main/options/option_events.h"
#include "main/options/option_parsing.h"
#include "platform/host/messages.h"
#include "platform/version.h"
#include "platform/vx420/sim_board_options.h"
#include "trace/selection.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cli {

using namespace option_parsing;
using trace::DecodeFormat;
using trace::TraceCommand;

namespace {

constexpr std::string_view trace_usage_text =
    "Usage: vx420-trace COMMAND TRACE [options]\n"
    "Reads a register trace that vx420dg, vx420dg-sim, vx420-selftest or vx420-io\n"
    "wrote (one JSON object a line; TRACE - is standard input).\n"
    "\n"
    "Commands:\n"
    "  decode TRACE            every access in words with its time, a run on one line\n"
    "  vcd TRACE -o FILE       the 24 connector lines, the 8255 mode word, the counts\n"
    "                          and each access in words as a Value Change Dump\n"
    "  replay TRACE            the trace's writes at their times against the simulated\n"
    "                          board; lists each read that differs from it\n"
    "  svg TRACE -o FILE       a timing diagram of connector lines as an SVG picture\n"
    "  summary TRACE           duration, accesses by register, each counter's words,\n"
    "                          loads and reads, and what each line did\n"
    "\n"
    "Options:\n"
    "  --base ADDR             the board's base address: 512 to 1008 in steps of 16,\n"
    "                          decimal or 0x-hex (default: the first access's block)\n"
    "  --from TIME             only from this time on: microseconds as the trace has\n"
    "                          them, or with ms, s or us (22.088ms); +TIME after the\n"
    "                          first access\n"
    "  --to TIME               only up to this time, the same way\n"
    "  --chip CHIP             only the accesses of one chip: 8254 or 8255\n"
    "  --port REGISTER         only one register: A, B, C, counter0, counter1,\n"
    "                          counter2 or control\n"
    "  --strict                the first line that is no trace line, or whose time\n"
    "                          goes back, ends the command (exit status 3)\n"
    "  --format text|jsonl|json\n"
    "                          decode, replay: text or jsonl; summary: text or json\n"
    "  -o, --output FILE       vcd, svg: the file to write (- for standard output)\n"
    "  --lines-only            vcd: the 24 lines alone, for sigrok's VCD input before\n"
    "                          0.6, which stops at the first multi-bit value\n"
    "  --signals LIST          svg: the lines to draw, e.g. PA0-PA3,PB (default: each\n"
    "                          line that changes level)\n"
    "  --replay                summary: replay the trace too and give its first\n"
    "                          difference\n"
    "  --sim                   replay, summary: the simulated board's options follow,\n"
    "                          as vx420dg-sim takes them (default: a healthy board)\n"
    "  --tolerance STEPS       replay, summary: counts this many clock steps apart\n"
    "                          still agree (default: the steps of 100 us)\n"
    "  -h, --help              show this text and exit\n"
    "  -V, --version           show the version and exit\n"
    "\n"
    "Exit status: 0 done (replay: every read agreed), 1 replay: a read differed,\n"
    "2 bad usage, 3 the trace could not be read whole or the output not written.\n";

constexpr std::string_view trace_version_text = "vx420-trace " VX420_VERSION "\n" VX420_LICENCE_LINE;

constexpr OptionShape trace_shapes[] = {
    {"--help", false},
    {"-h", false},
    {"--version", false},
    {"-V", false},
    {"--base", true, "an address"},
    {"--format", true, "a format"},
    {"-o", true, "a file"},
    {"--output", true, "a file"},
    {"--lines-only", false},
    {"--signals", true, "a list of lines"},
    {"--sim", false},
    {"--tolerance", true, "a number of clock steps"},
    {"--from", true, "a time"},
    {"--to", true, "a time"},
    {"--chip", true, "a chip"},
    {"--port", true, "a register"},
    {"--strict", false},
    {"--replay", false},
};

// Which command takes which of its own options.
bool takes(TraceCommand command, std::string_view option)
{
    if (option == "--output" || option == "-o") return command == TraceCommand::vcd || command == TraceCommand::svg;
    if (option == "--format")
        return command == TraceCommand::decode || command == TraceCommand::replay || command == TraceCommand::summary;
    if (option == "--lines-only") return command == TraceCommand::vcd;
    if (option == "--signals") return command == TraceCommand::svg;
    if (option == "--replay") return command == TraceCommand::summary;
    if (option == "--sim" || option == "--tolerance")
        return command == TraceCommand::replay || command == TraceCommand::summary;
    return true;
}

const char* command_name(TraceCommand command)
{
    switch (command) {
    case TraceCommand::decode: return "decode";
    case TraceCommand::vcd: return "vcd";
    case TraceCommand::replay: return "replay";
    case TraceCommand::svg: return "svg";
    case TraceCommand::summary: return "summary";
    }
    return "";
}

// The command and its trace, once every option is read, and the options checked against the
// command: given is this program's own options, first_sim_option the first simulator option.
void read_command(ArgReader& args, const std::vector<std::string>& arguments, const std::vector<std::string>& given,
                  const std::string& first_sim_option, trace::TraceSettings& o)
{
    if (arguments.empty()) {
        args.fail("a command is needed: decode, vcd, replay, svg or summary");
    } else {
        const std::string& command = arguments[0];
        if (command == "decode") o.command = TraceCommand::decode;
        else if (command == "vcd") o.command = TraceCommand::vcd;
        else if (command == "replay") o.command = TraceCommand::replay;
        else if (command == "svg") o.command = TraceCommand::svg;
        else if (command == "summary") o.command = TraceCommand::summary;
        else args.fail(quoted_value(command) + " is not a command (decode, vcd, replay, svg or summary)");
        if (arguments.size() < 2)
            args.fail(std::string("the trace to read is missing: vx420-trace ") + command + " TRACE");
        else if (arguments.size() > 2)
            args.fail("unexpected argument " + quoted_value(arguments[2]) + " (one trace at a time)");
        else o.trace = arguments[1];
    }
    const std::string command = command_name(o.command);
    for (const std::string& option : given)
        if (!takes(o.command, option)) args.fail(option + " is not an option of " + command);
    const bool replays = o.command == TraceCommand::replay || o.command == TraceCommand::summary;
    if (!first_sim_option.empty() && replays && !o.sim)
        args.fail(first_sim_option + " sets up the simulated board: give --sim too");
    if (!first_sim_option.empty() && !replays) args.fail(first_sim_option + " is an option of replay --sim");
    // Each format where it has a meaning.
    if (o.format == DecodeFormat::json && o.command != TraceCommand::summary)
        args.fail("--format: 'json' is a format of summary (" + command + " writes text or jsonl)");
    if (o.format == DecodeFormat::jsonl && o.command == TraceCommand::summary)
        args.fail("--format: 'jsonl' is no format of summary (text or json)");
    const trace::Selection& s = o.selection;
    const bool port =
        s.reg == trace::Register::port_a || s.reg == trace::Register::port_b || s.reg == trace::Register::port_c;
    const bool counter =
        s.reg == trace::Register::counter0 || s.reg == trace::Register::counter1 || s.reg == trace::Register::counter2;
    if ((s.chip == trace::Chip::pit && port) || (s.chip == trace::Chip::ppi && counter))
        args.fail("--port: that register is not on the chip --chip names");
    if (o.command == TraceCommand::svg && (s.chip == trace::Chip::pit || counter || s.reg == trace::Register::control))
        args.fail("svg draws connector lines: choose a port with --port A, B or C, or the 8255");
    if (o.command == TraceCommand::vcd && o.lines_only &&
        (s.chip == trace::Chip::pit || counter || s.reg == trace::Register::control))
        args.fail("--lines-only: the selection has no connector lines");
    if (s.from && s.to && s.from->relative == s.to->relative && s.from->us > s.to->us)
        args.fail("--from is after --to: nothing would be shown");
    if ((o.command == TraceCommand::vcd || o.command == TraceCommand::svg) && o.output.empty())
        args.fail(command + " needs the file to write: -o FILE");
}

} // namespace

TraceParse parse_trace_options(int argc, const char* const* argv)
{
    TraceParse parse;
    trace::TraceSettings& o = parse.options;
    SimOptions simulator;
    ArgReader args(argc, argv, shapes({trace_shapes, simulator_shapes}));
    std::vector<std::string> arguments;
    args.take_arguments(arguments);
    SimPlugs plugs;
    bool help = false, version = false;
    std::vector<std::string> given; // this program's own options, checked once the command is known
    std::string first_sim_option;
    std::string_view name;
    while (args.next(name)) {
        if (name == "--help" || name == "-h") {
            help = true;
        } else if (name == "--version" || name == "-V") {
            version = true;
        } else if (name == "--base") {
            given.emplace_back(name);
            if (auto v = args.value(name); v && !parse_board_address(*v, o.base))
                args.fail(std::string(name) + ": " + quoted_value(*v) +
                          " is not a board address (512 to 1008 in steps of 16, decimal or 0x-hex)");
            o.base_given = true;
        } else if (name == "--format") {
            given.emplace_back(name);
            if (auto v = args.value(name)) {
                if (*v == "text") o.format = DecodeFormat::text;
                else if (*v == "jsonl") o.format = DecodeFormat::jsonl;
                else if (*v == "json") o.format = DecodeFormat::json;
                else args.fail(std::string(name) + ": " + quoted_value(*v) + " is not a format (text, jsonl or json)");
            }
        } else if (name == "--from" || name == "--to") {
            given.emplace_back(name);
            if (auto v = args.value(name)) {
                trace::TimeSpec t;
                if (!trace::parse_time(*v, t))
                    args.fail(std::string(name) + ": " + quoted_value(*v) +
                              " is not a time (microseconds, or with ms, s or us; + for after the first access)");
                else (name == "--from" ? o.selection.from : o.selection.to) = t;
            }
        } else if (name == "--chip") {
            given.emplace_back(name);
            if (auto v = args.value(name)) {
                if (*v == "8254") o.selection.chip = trace::Chip::pit;
                else if (*v == "8255") o.selection.chip = trace::Chip::ppi;
                else args.fail(std::string(name) + ": " + quoted_value(*v) + " is not a chip (8254 or 8255)");
            }
        } else if (name == "--port") {
            given.emplace_back(name);
            if (auto v = args.value(name)) {
                using trace::Register;
                static constexpr std::pair<std::string_view, Register> names[] = {
                    {"A", Register::port_a},          {"B", Register::port_b},
                    {"C", Register::port_c},          {"counter0", Register::counter0},
                    {"counter1", Register::counter1}, {"counter2", Register::counter2},
                    {"control", Register::control}};
                bool found = false;
                for (const auto& [text, reg] : names)
                    if (*v == text) {
                        o.selection.reg = reg;
                        found = true;
                    }
                if (!found)
                    args.fail(std::string(name) + ": " + quoted_value(*v) +
                              " is not a register (A, B, C, counter0, counter1, counter2 or control)");
            }
        } else if (name == "--strict") {
            given.emplace_back(name);
            o.strict = true;
        } else if (name == "--replay") {
            given.emplace_back(name);
            o.replay = true;
        } else if (name == "-o" || name == "--output") {
            given.emplace_back(name);
            // Two names of one option: given under both with two files, which was meant is unclear.
            if (auto v = args.value(name)) {
                if (!o.output.empty() && o.output != *v)
                    args.fail("-o and --output name two files, " + quoted_value(o.output) + " and " + quoted_value(*v));
                o.output = std::string(*v);
            }
        } else if (name == "--lines-only") {
            given.emplace_back(name);
            o.lines_only = true;
        } else if (name == "--signals") {
            given.emplace_back(name);
            if (auto v = args.value(name)) o.signals = std::string(*v);
            o.signals_given = true;
        } else if (name == "--sim") {
            given.emplace_back(name);
            o.sim = true;
        } else if (name == "--tolerance") {
            given.emplace_back(name);
            if (auto v = args.value(name)) {
                const auto n = parse_number(*v);
                if (!n || *n > 65535)
                    args.fail(std::string(name) + ": " + quoted_value(*v) +
                              " is not a number of clock steps (0 to 65535)");
                else o.tolerance = static_cast<std::uint32_t>(*n);
            }
            o.tolerance_given = true;
        } else if (name == "--speaker-log") {
            args.fail("--speaker-log: a replay sounds no speaker");
        } else if (simulator_option(args, name, simulator, plugs)) {
            if (first_sim_option.empty()) first_sim_option = std::string(name);
            if (name == "--board-at") o.board_at_given = true;
        } else {
            args.unknown(name);
        }
    }
    finish_plugs(args, simulator.board, plugs);
    o.board = simulator.board;
    if (!help && !version && args.error().empty()) read_command(args, arguments, given, first_sim_option, o);
    finish(args, parse, help, version);
    return parse;
}

std::string_view trace_usage() { return trace_usage_text; }
std::string_view trace_version_line() { return trace_version_text; }

} // namespace cli
