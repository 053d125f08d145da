// Each command streams the trace once through the reader and the decoder; only the picture
// keeps the changes of the lines it draws.
#include "trace/trace_command.h"

#include "platform/host/messages.h"
#include "platform/host/standard_output.h"
#include "platform/vx420/lines_file.h"
#include "platform/vx420/sim_board_options.h"
#include "trace/decoder.h"
#include "trace/output_file.h"
#include "trace/replay.h"
#include "trace/settings.h"
#include "trace/timing_svg.h"
#include "trace/trace_reader.h"
#include "trace/vcd_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trace {

namespace {

// "vx420-trace: <text>", through the one way every program speaks to its user.
void message(std::FILE* err, const std::string& text) { platform::host::warn(err, "%s", text.c_str()); }

std::optional<std::uint16_t> base_of(const TraceSettings& o)
{
    if (o.base_given) return o.base;
    return std::nullopt;
}

// Stops at the first failed write: nothing after it would arrive.
void decode_all(TraceReader& reader, const TraceSettings& o, std::FILE* out)
{
    DecoderState state = make_decoder(base_of(o));
    std::vector<Event> events;
    auto write = [&] {
        for (const Event& e : events) {
            const std::string line =
                o.format == DecodeFormat::jsonl ? decode_json_line(e, state) : decode_text_line(e, state);
            platform::host::write_all(out, line + '\n');
        }
        events.clear();
    };
    Access a;
    while (!std::ferror(out) && reader.next(a)) {
        decode(state, a, events);
        write();
    }
    finish(state, events);
    write();
}

void write_vcd(TraceReader& reader, const TraceSettings& o, std::FILE* out)
{
    DecoderState state = make_decoder(base_of(o));
    VcdWriter vcd(out, o.lines_only);
    vcd.begin();
    Waveform wave;
    std::vector<Event> events;
    Access a;
    std::int64_t last = 0;
    while (reader.next(a)) {
        events.clear();
        decode(state, a, events);
        follow(wave, state, events);
        vcd.change(a.t_us, wave);
        last = std::max(last, a.last_us);
    }
    vcd.end(last);
}

// "PA0", "PA0-PA3" (one port, rising) or "PB" (its 8 lines), comma-separated.
bool parse_signals(std::string_view list, std::vector<std::pair<int, int>>& lines)
{
    auto line = [](std::string_view t, int& port, int& bit) {
        if (t.size() != 3 || t[0] != 'P' || t[1] < 'A' || t[1] > 'C' || t[2] < '0' || t[2] > '7') return false;
        port = t[1] - 'A';
        bit = t[2] - '0';
        return true;
    };
    while (!list.empty()) {
        const auto comma = list.find(',');
        const std::string_view item = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        int port = 0, first = 0, last = 0;
        if (item.size() == 2 && item[0] == 'P' && item[1] >= 'A' && item[1] <= 'C') {
            port = item[1] - 'A';
            last = 7;
        } else if (const auto dash = item.find('-'); dash != std::string_view::npos) {
            int port2 = 0;
            if (!line(item.substr(0, dash), port, first) || !line(item.substr(dash + 1), port2, last) ||
                port2 != port || last < first)
                return false;
        } else if (!line(item, port, first)) {
            return false;
        } else {
            last = first;
        }
        for (int b = first; b <= last; ++b) lines.emplace_back(port, b);
    }
    return !lines.empty();
}

constexpr std::size_t max_picture_changes = 200'000;

int write_svg(TraceReader& reader, const TraceSettings& o, std::FILE* out, std::FILE* err)
{
    std::vector<std::pair<int, int>> chosen;
    if (!o.signals.empty() && !parse_signals(o.signals, chosen)) {
        message(err,
                "--signals: " + platform::host::quoted_value(o.signals) + " is not a list of lines (e.g. PA0-PA3,PB)");
        return status_usage;
    }
    DecoderState state = make_decoder(base_of(o));
    std::vector<DiagramRow> all(24);
    for (int n = 0; n < 24; ++n) all[static_cast<std::size_t>(n)] = {n / 8, n % 8, {}};
    std::vector<Event> events;
    Waveform wave;
    Access a;
    std::optional<std::int64_t> first;
    std::int64_t last = 0;
    std::size_t changes = 0;
    while (reader.next(a)) {
        events.clear();
        decode(state, a, events);
        follow(wave, state, events);
        if (!first) first = a.t_us;
        last = std::max(last, a.last_us);
        for (DiagramRow& row : all) {
            const auto p = static_cast<std::size_t>(row.port);
            const auto mask = static_cast<std::uint8_t>(1u << row.bit);
            const Level level = !(wave.lines.known[p] & mask) ? Level::unknown
                                : wave.lines.level[p] & mask  ? Level::high
                                                              : Level::low;
            if (!row.changes.empty() ? row.changes.back().level == level : level == Level::unknown) continue;
            if (++changes > max_picture_changes) {
                message(err, "the lines change more than " + std::to_string(max_picture_changes) +
                                 " times: too many for one picture (draw fewer with --signals, or a shorter trace)");
                return status_unreadable;
            }
            row.changes.push_back({a.t_us, level});
        }
    }
    std::vector<DiagramRow> rows;
    if (!chosen.empty()) {
        for (auto [port, bit] : chosen) rows.push_back(all[static_cast<std::size_t>(port * 8 + bit)]);
    } else {
        for (const DiagramRow& row : all) {
            bool low = false, high = false;
            for (const LineChange& c : row.changes) (c.level == Level::low ? low : high) |= c.level != Level::unknown;
            if (low && high) rows.push_back(row);
        }
        if (rows.empty()) rows = all;
    }
    const std::int64_t from = first.value_or(0);
    const std::string svg = timing_svg(rows, from, std::max(last, from + 1));
    std::fwrite(svg.data(), 1, svg.size(), out);
    return status_done;
}

// vcd and svg: the file appears only when the whole trace was read and drawn.
int write_output_file(TraceReader& reader, const TraceSettings& o, std::FILE* err)
{
    OutputFile file;
    std::string error;
    if (!file.open(o.output, o.trace, &error)) {
        message(err, error);
        return status_unreadable;
    }
    int status = status_done;
    if (o.command == TraceCommand::vcd) write_vcd(reader, o, file.file());
    else status = write_svg(reader, o, file.file(), err);
    if (status != status_done) return status;
    if (reader.bad_lines() == 0 && !reader.read_failed() && !file.commit(&error)) {
        message(err, error);
        return status_unreadable;
    }
    return status_done;
}

int replay_on_board(TraceReader& reader, const TraceSettings& o, std::FILE* out, std::FILE* err)
{
    const platform::vx420::SimBoardOptions& board = o.board;
    std::string error;
    if (board.present && board.plug == platform::vx420::Plug::lines_file &&
        !platform::vx420::check_lines_path(board.lines_path, &error)) {
        message(err, "--lines " + error);
        return status_usage;
    }
    ReplaySettings settings;
    settings.board = o.board;
    settings.board_at_given = o.board_at_given;
    settings.base = base_of(o);
    if (o.tolerance_given) settings.tolerance = o.tolerance;
    const ReplayResult r = replay(reader, settings, out);
    if (r.differing)
        platform::host::write_all(out, std::to_string(r.differing) + " of " + std::to_string(r.compared) +
                                           " reads differ from the simulated board\n");
    else
        platform::host::write_all(out, "all " + std::to_string(r.compared) + " reads agree with the simulated board\n");
    if (r.not_compared)
        platform::host::write_all(out, std::to_string(r.not_compared) +
                                           " reads outside the board's block or refused, not compared\n");
    return r.differing ? status_differ : status_done;
}

// A trace read only in part, or with lines that are no trace lines: what the command made is
// incomplete, and says so (status_unreadable). status otherwise.
int judge_reading(const TraceReader& reader, const TraceSettings& o, int status, std::FILE* err)
{
    const std::string name = o.trace == "-" ? "standard input" : o.trace;
    if (reader.read_failed()) {
        message(err, "cannot read trace '" + name + "' to its end");
        return status_unreadable;
    }
    if (reader.bad_lines() == 0) return status;
    for (const std::string& problem : reader.problems()) message(err, name + ": " + problem);
    if (reader.bad_lines() > reader.problems().size())
        message(err, name + ": and " + std::to_string(reader.bad_lines() - reader.problems().size()) +
                         " more lines that are no trace lines");
    message(err, name + ": " + std::to_string(reader.bad_lines()) + " of " + std::to_string(reader.lines()) +
                     " lines skipped" +
                     (o.command == TraceCommand::replay   ? ": the replay is incomplete"
                      : o.command == TraceCommand::decode ? ""
                                                          : ": " + o.output + " not written"));
    return status_unreadable;
}

} // namespace

int run_command(const TraceSettings& o, std::FILE* out, std::FILE* err)
{
    std::FILE* in = o.trace == "-" ? stdin : std::fopen(o.trace.c_str(), "re");
    if (!in) {
        message(err, "cannot read trace '" + o.trace + "': " + std::strerror(errno));
        return status_unreadable;
    }
    struct Closer {
        std::FILE* f;
        ~Closer()
        {
            if (f != stdin) std::fclose(f);
        }
    } closer{in};
    TraceReader reader(in);

    int status = status_done;
    switch (o.command) {
    case TraceCommand::decode:
        decode_all(reader, o, out);
        if (!platform::host::output_complete(out, err)) return status_unreadable;
        break;
    case TraceCommand::vcd:
    case TraceCommand::svg:
        if (const int s = write_output_file(reader, o, err); s != status_done) return s;
        break;
    case TraceCommand::replay:
        status = replay_on_board(reader, o, out, err);
        if (status == status_usage) return status;
        break;
    }
    status = judge_reading(reader, o, status, err);
    // What was written to standard output must have arrived: a lost result is an output error.
    return platform::host::output_complete(out, err) ? status : status_unreadable;
}

} // namespace trace
