// Each command streams the trace once through the reader, the decoder and the time order;
// only the picture keeps the changes of the lines it draws.
#include "trace/trace_command.h"

#include "platform/host/messages.h"
#include "platform/host/standard_output.h"
#include "platform/vx420/lines_file.h"
#include "platform/vx420/sim_board_options.h"
#include "trace/decoder.h"
#include "trace/output_file.h"
#include "trace/replay.h"
#include "trace/selection.h"
#include "trace/settings.h"
#include "trace/summary.h"
#include "trace/time_order.h"
#include "trace/timing_svg.h"
#include "trace/trace_reader.h"
#include "trace/vcd_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trace {

namespace {

// "vx420-trace: <text>", through the one way every program speaks to its user.
void message(std::FILE* err, const std::string& text) { platform::host::warn(err, "%s", text.c_str()); }

// Keeps a base that was given, even 0, distinct from no base at all.
std::optional<std::uint16_t> base_of(const TraceSettings& o)
{
    if (o.base_given) return o.base;
    return std::nullopt;
}

// The decoder and the time order over one reading of the trace: each event that is ready is
// handed, in time order, to on_event. The window is known from the first access on.
class Stream {
public:
    explicit Stream(const TraceSettings& o) : o_(o), state_(make_decoder(base_of(o))) {}

    void line(const Access& a, const std::function<void(const TimedEvent&)>& on_event)
    {
        if (!window_) window_ = resolve(o_.selection, a.t_us);
        last_us_ = std::max(last_us_, a.last_us);
        if (!first_us_) first_us_ = a.t_us;
        slot_ = a.t_us == slot_us_ ? std::min(slot_ + 1, 999) : 0; // the VCD's nanoseconds
        slot_us_ = a.t_us;
        events_.clear();
        decode(state_, a, events_);
        for (Event& e : events_)
            if (e.t_us == a.t_us) e.slot = slot_;
        follow(wave_, state_, events_);
        ready_.clear();
        order_.add(state_, events_, wave_, ready_);
        for (const TimedEvent& t : ready_) on_event(t);
    }
    void end(const std::function<void(const TimedEvent&)>& on_event)
    {
        ready_.clear();
        order_.finish(state_, ready_);
        for (const TimedEvent& t : ready_) on_event(t);
    }
    void run(TraceReader& reader, const std::function<void(const TimedEvent&)>& on_event)
    {
        Access a;
        while (reader.next(a)) line(a, on_event);
        end(on_event);
    }

    const DecoderState& state() const { return state_; }
    Window window() const { return window_.value_or(resolve(o_.selection, 0)); }
    std::int64_t last_us() const { return last_us_; }
    std::optional<std::int64_t> first_us() const { return first_us_; }

    // The event as a command shows it: chosen by the selection and cut to the window.
    bool shown(const TimedEvent& t, Event& e) const
    {
        if (!selects(o_.selection, t.event)) return false;
        e = t.event;
        return clip(e, window());
    }

private:
    const TraceSettings& o_;
    DecoderState state_;
    TimeOrder order_;
    std::vector<Event> events_;
    std::vector<TimedEvent> ready_;
    Waveform wave_;
    std::optional<Window> window_;
    std::int64_t last_us_ = 0;
    std::optional<std::int64_t> first_us_;
    std::int64_t slot_us_ = -1;
    int slot_ = 0;
};

// A failed write makes the ones after it no-ops: the caller tells it once the reading is done.
void decode_all(TraceReader& reader, const TraceSettings& o, std::FILE* out)
{
    Stream stream(o);
    std::string line;
    Event e;
    stream.run(reader, [&](const TimedEvent& t) {
        if (!stream.shown(t, e)) return;
        line =
            o.format == DecodeFormat::jsonl ? decode_json_line(e, stream.state()) : decode_text_line(e, stream.state());
        line += '\n';
        platform::host::write_all(out, line);
    });
}

void write_vcd(TraceReader& reader, const TraceSettings& o, std::FILE* out)
{
    Stream stream(o);
    const VcdTracks tracks = tracks_for(o.selection, o.lines_only);
    VcdWriter vcd(out, tracks, o.selection);
    vcd.begin();
    Event e;
    std::string words;
    stream.run(reader, [&](const TimedEvent& t) {
        // The words decode gives, without the time the waveform shows.
        words.clear();
        if (tracks.accesses && stream.shown(t, e)) {
            words = decode_text_line(e, stream.state());
            words.erase(0, words.find("  ") + 2);
        }
        vcd.event(t, stream.window(), words);
    });
    vcd.end(stream.last_us(), stream.window());
}

// "PA0", "PA0-PA3" (one port, rising) or "PB" (its 8 lines), comma-separated.
bool parse_signals(std::string_view list, std::vector<std::pair<int, int>>& lines)
{
    // Takes exactly three characters, capitals only, and sets port and bit only when all of them
    // fit.
    auto line = [](std::string_view t, int& port, int& bit) {
        if (t.size() != 3 || t[0] != 'P' || t[1] < 'A' || t[1] > 'C' || t[2] < '0' || t[2] > '7') return false;
        port = t[1] - 'A';
        bit = t[2] - '0';
        return true;
    };
    // Each turn cuts one item off the front. A comma at the very end is accepted, as the list is
    // then empty, while "PA0,,PB" fails because its middle item is empty.
    while (!list.empty()) {
        const auto comma = list.find(',');
        const std::string_view item = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        int port = 0, first = 0, last = 0;
        // A bare port keeps first at 0, so "PB" becomes port 1 with bits 0 to 7.
        if (item.size() == 2 && item[0] == 'P' && item[1] >= 'A' && item[1] <= 'C') {
            port = item[1] - 'A';
            last = 7;
        } else if (const auto dash = item.find('-'); dash != std::string_view::npos) {
            int port2 = 0;
            // "PA2-PA5" gives port 0 with bits 2 to 5; a range across ports or one that falls is
            // refused.
            if (!line(item.substr(0, dash), port, first) || !line(item.substr(dash + 1), port2, last) ||
                port2 != port || last < first)
                return false;
        } else if (!line(item, port, first)) {
            return false;
        } else {
            last = first;
        }
        // Order and repeats are kept, so a line named twice gets two rows in the picture.
        for (int b = first; b <= last; ++b) lines.emplace_back(port, b);
    }
    return !lines.empty();
}

// Bounds the memory for changes, which are held until the trace has been read.
constexpr std::size_t max_picture_changes = 200'000;

Level level_of(const Lines& lines, int port, int bit)
{
    const auto p = static_cast<std::size_t>(port);
    const auto mask = static_cast<std::uint8_t>(1u << bit);
    return !(lines.known[p] & mask) ? Level::unknown : lines.level[p] & mask ? Level::high : Level::low;
}

int write_svg(TraceReader& reader, const TraceSettings& o, std::FILE* out, std::FILE* err)
{
    std::vector<std::pair<int, int>> chosen;
    if (o.signals_given && !parse_signals(o.signals, chosen)) {
        message(err,
                "--signals: " + platform::host::quoted_value(o.signals) + " is not a list of lines (e.g. PA0-PA3,PB)");
        return status_usage;
    }
    const Register reg = o.selection.reg;
    if (chosen.empty() && (reg == Register::port_a || reg == Register::port_b || reg == Register::port_c))
        for (int b = 0; b < 8; ++b)
            chosen.emplace_back(reg == Register::port_a ? 0 : reg == Register::port_b ? 1 : 2, b);
    Stream stream(o);
    std::vector<DiagramRow> all(24);
    for (int n = 0; n < 24; ++n) all[static_cast<std::size_t>(n)] = {n / 8, n % 8, {}};
    Lines before; // the lines as they stand where the window begins
    std::size_t changes = 0;
    bool too_many = false;
    stream.run(reader, [&](const TimedEvent& t) {
        if (!t.moves_wave || too_many) return;
        const Window w = stream.window();
        if (t.event.t_us > w.to) return;
        if (t.event.t_us < w.from) {
            before = t.wave.lines;
            return;
        }
        for (DiagramRow& row : all) {
            const Level level = level_of(t.wave.lines, row.port, row.bit);
            const Level was = !row.changes.empty() ? row.changes.back().level : level_of(before, row.port, row.bit);
            if (level == was) continue;
            if (++changes > max_picture_changes) {
                too_many = true;
                return;
            }
            row.changes.push_back({t.event.t_us, level});
        }
    });
    if (too_many) {
        message(err,
                "the lines change more than " + std::to_string(max_picture_changes) +
                    " times: too many for one picture (draw fewer with --signals, or a part with --from and --to)");
        return status_unreadable;
    }
    const Window w = stream.window();
    const std::int64_t from = o.selection.from ? w.from : stream.first_us().value_or(0);
    const std::int64_t last = o.selection.to ? w.to : stream.last_us();
    for (DiagramRow& row : all) {
        const Level initial = level_of(before, row.port, row.bit);
        if (initial != Level::unknown) row.changes.insert(row.changes.begin(), {from, initial});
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
    const std::string svg = timing_svg(rows, from, std::max(last, from + 1));
    platform::host::write_all(out, svg);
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
    // After bad lines or a read error the commit is left out but status_done still returned;
    // judge_reading then reports the cause and sets the exit status.
    if (reader.bad_lines() == 0 && !reader.read_failed() && !file.commit(&error)) {
        message(err, error);
        return status_unreadable;
    }
    return status_done;
}

ReplaySettings replay_settings(const TraceSettings& o)
{
    ReplaySettings settings;
    settings.board = o.board;
    settings.board_at_given = o.board_at_given;
    settings.base = base_of(o);
    if (o.tolerance_given) settings.tolerance = o.tolerance;
    settings.jsonl = o.format == DecodeFormat::jsonl;
    return settings;
}

bool lines_path_usable(const TraceSettings& o, std::FILE* err)
{
    const platform::vx420::SimBoardOptions& board = o.board;
    std::string error;
    if (board.present && board.plug == platform::vx420::Plug::lines_file &&
        !platform::vx420::check_lines_path(board.lines_path, &error)) {
        message(err, "--lines " + error);
        return false;
    }
    return true;
}

// Only the reads inside the selection are judged; the window comes from the first line.
std::function<bool(const Event&)> judged_by(const TraceSettings& o, std::optional<Window>& window)
{
    if (!o.selection.from && !o.selection.to && o.selection.chip == Chip::any && o.selection.reg == Register::any)
        return nullptr;
    return [&o, &window](const Event& e) {
        return selects(o.selection, e) && window && e.t_us >= window->from && e.t_us <= window->to;
    };
}

int replay_on_board(TraceReader& reader, const TraceSettings& o, std::FILE* out, std::FILE* err)
{
    if (!lines_path_usable(o, err)) return status_usage;
    ReplaySettings settings = replay_settings(o);
    std::optional<Window> window;
    settings.each_line = [&](const Access& a) {
        if (!window) window = resolve(o.selection, a.t_us);
    };
    settings.judged = judged_by(o, window);
    const ReplayResult r = replay(reader, settings, out);
    if (o.format == DecodeFormat::jsonl) {
        char line[256];
        std::snprintf(line, sizeof line,
                      "{\"summary\":{\"reads\":%llu,\"differing\":%llu,\"not_compared\":%llu,\"accesses\":%llu,"
                      "\"stopped\":%s}}\n",
                      static_cast<unsigned long long>(r.compared), static_cast<unsigned long long>(r.differing),
                      static_cast<unsigned long long>(r.not_compared), static_cast<unsigned long long>(r.accesses),
                      r.stopped ? "true" : "false");
        platform::host::write_all(out, line);
    } else {
        if (r.differing)
            platform::host::write_all(out, std::to_string(r.differing) + " of " + std::to_string(r.compared) +
                                               " reads differ from the simulated board\n");
        else
            platform::host::write_all(out,
                                      "all " + std::to_string(r.compared) + " reads agree with the simulated board\n");
        if (r.not_compared)
            platform::host::write_all(out, std::to_string(r.not_compared) +
                                               " reads outside the board's block or refused, not compared\n");
    }
    if (r.stopped)
        message(err, "the replay stopped judging at line " + std::to_string(reader.first_backward_line()) +
                         ", where the trace's time goes back");
    return r.differing ? status_differ : status_done;
}

int write_summary(TraceReader& reader, const TraceSettings& o, std::FILE* out, std::FILE* err)
{
    const bool replaying = o.replay || o.sim || o.tolerance_given;
    if (replaying && !lines_path_usable(o, err)) return status_usage;
    Stream stream(o);
    TraceSummary summary;
    const VcdTracks told = tracks_for(o.selection, false);
    summary.ports = told.ports;
    summary.counters_told = told.counters;
    Event e;
    // After the stream has taken the line: the base and the window are known.
    const auto on_line = [&](const Access& a) {
        Access cut = a;
        const int offset = static_cast<int>(a.port) - static_cast<int>(stream.state().base);
        if (clip(cut, stream.window()) && selects_offset(o.selection, offset))
            summarise_access(summary, cut, stream.state());
    };
    const auto on_event = [&](const TimedEvent& t) {
        if (!stream.shown(t, e)) return;
        TimedEvent cut = t;
        cut.event = e;
        summarise_event(summary, cut);
    };
    int status = status_done;
    if (replaying) {
        ReplaySettings settings = replay_settings(o);
        std::optional<Window> window;
        settings.each_line = [&](const Access& a) {
            if (!window) window = resolve(o.selection, a.t_us);
            stream.line(a, [&](const TimedEvent& t) { on_event(t); });
            on_line(a);
        };
        settings.judged = judged_by(o, window);
        const ReplayResult r = replay(reader, settings, nullptr);
        stream.end(on_event);
        summary.replay = ReplayOutcome{r.compared, r.differing, r.not_compared, r.stopped, r.first_difference};
        if (r.differing) status = status_differ;
    } else {
        Access a;
        while (reader.next(a)) {
            stream.line(a, on_event);
            on_line(a);
        }
        stream.end(on_event);
    }
    const std::string text =
        o.format == DecodeFormat::json ? summary_json(summary, stream.state()) : summary_text(summary, stream.state());
    platform::host::write_all(out, text);
    return status;
}

// A trace read only in part, or with lines that are no trace lines: what the command made is
// incomplete, and says so (status_unreadable). status otherwise. The first bad lines were
// named as they were met.
int judge_reading(const TraceReader& reader, const TraceSettings& o, int status, std::FILE* err)
{
    const std::string name = o.trace == "-" ? "standard input" : o.trace;
    if (reader.read_failed()) {
        message(err, "cannot read trace '" + name + "': " + std::strerror(reader.read_errno()));
        return status_unreadable;
    }
    if (reader.bad_lines() == 0) return status;
    const std::uint64_t more = reader.bad_lines() - reader.problems().size();
    if (more)
        message(err, name + ": and " + std::to_string(more) +
                         (more == 1 ? " more line that is" : " more lines that are") + " no trace line" +
                         (more == 1 ? "" : "s"));
    const bool output = o.command == TraceCommand::vcd || o.command == TraceCommand::svg;
    if (reader.stopped())
        message(err, name + ": stopped at line " + std::to_string(reader.lines()) + " (--strict)" +
                         (output ? ": " + o.output + " not written" : ""));
    else
        message(err, name + ": " + std::to_string(reader.bad_lines()) + " of " + std::to_string(reader.lines()) +
                         " lines skipped" +
                         (o.command == TraceCommand::replay ? ": the replay is incomplete"
                          : output                          ? ": " + o.output + " not written"
                                                            : ""));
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
    reader.set_strict(o.strict);
    const std::string name = o.trace == "-" ? "standard input" : o.trace;
    reader.on_problem([&](const std::string& problem) { message(err, name + ": " + problem); });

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
    case TraceCommand::summary:
        status = write_summary(reader, o, out, err);
        if (status == status_usage) return status;
        break;
    }
    status = judge_reading(reader, o, status, err);
    // What was written to standard output must have arrived: a lost result is an output error.
    return platform::host::output_complete(out, err) ? status : status_unreadable;
}

} // namespace trace
