// The simulated board runs on a clock the replay sets to each access's recorded time; runs are
// taken apart into single accesses spread evenly over their time and merged by time, since the
// trace writes the runs that were pending together one after the other.
#include "trace/replay.h"

#include "platform/platform.h"
#include "platform/vx420/sim_board.h"
#include "trace/decoder.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <queue>
#include <string>
#include <utility>
#include <vector>

namespace trace {

namespace {

class ReplayClock final : public platform::Clock {
public:
    std::int64_t now_ns() override { return ns; }
    std::int64_t ns = 0;
};

// A trace line being replayed access by access; a long run as replayed_per_run samples, each
// standing for its share of the run's accesses.
struct Active {
    Access access;
    std::uint64_t samples = 1;
    std::uint64_t done = 0;
    std::uint64_t order = 0; // the line's place, so equal times keep the trace's order
    std::int64_t next_us() const
    {
        if (samples <= 1) return access.t_us;
        const auto span = static_cast<__int128>(access.last_us - access.t_us);
        return access.t_us + static_cast<std::int64_t>(span * done / (samples - 1));
    }
    std::uint64_t weight() const
    {
        const auto n = static_cast<unsigned __int128>(access.count);
        return static_cast<std::uint64_t>((done + 1) * n / samples - done * n / samples);
    }
};

// As many samples as accesses up to the bound; beyond it the bound, of the run's parity, so
// that a counter's bytes still pair as the run's do.
std::uint64_t samples_of(std::uint64_t count)
{
    if (count <= replayed_per_run) return count;
    return replayed_per_run - ((count - replayed_per_run) & 1);
}

struct Later {
    bool operator()(const Active& a, const Active& b) const
    {
        const std::int64_t ta = a.next_us(), tb = b.next_us();
        return ta != tb ? ta > tb : a.order > b.order;
    }
};

// Consecutive differing reads of one register, told as one line when they end.
struct Stretch {
    std::uint16_t port = 0;
    std::string text; // the first differing read, in words
    std::int64_t first_us = 0, last_us = 0;
    std::uint64_t reads = 0;
    std::uint32_t recorded = 0, simulated = 0; // a register's byte: further reads must match both
    bool count = false;                        // a counter's whole count: any further differing count joins
    bool open = true;
    nlohmann::ordered_json fields; // jsonl: what the first differing read was
};

class Report {
public:
    Report(std::FILE* out, bool jsonl) : out_(out), jsonl_(jsonl) {}

    // A differing read that continues an open stretch of its register joins it; false when it
    // starts a new one (which `starts` then adds, with its words).
    bool joins(const Event& rec, const Event& sim, bool count, std::uint64_t weight)
    {
        const std::uint32_t r = count ? rec.number : rec.value, s = count ? sim.number : sim.value;
        for (Stretch& st : stretches_) {
            if (!st.open || st.port != rec.port) continue;
            if (st.count == count && (count || (st.recorded == r && st.simulated == s))) {
                st.last_us = rec.t_us;
                st.reads += weight;
                return true;
            }
            st.open = false;
        }
        return false;
    }

    void starts(const Event& rec, const Event& sim, std::string text, bool count, std::uint64_t weight,
                nlohmann::ordered_json fields)
    {
        const std::uint32_t r = count ? rec.number : rec.value, s = count ? sim.number : sim.value;
        stretches_.push_back(
            {rec.port, std::move(text), rec.t_us, rec.t_us, weight, r, s, count, true, std::move(fields)});
        write_closed();
    }

    bool jsonl() const { return jsonl_; }

    void agrees(std::uint16_t port)
    {
        for (Stretch& st : stretches_)
            if (st.open && st.port == port) st.open = false;
        write_closed();
    }

    void end()
    {
        for (Stretch& st : stretches_) st.open = false;
        write_closed();
    }

    const std::string& first() const { return first_; }

private:
    // In time order: a stretch is written once every one before it has ended, or when too many
    // wait behind an open one.
    void write_closed()
    {
        constexpr std::size_t most_waiting = 1000;
        while (!stretches_.empty() && (!stretches_.front().open || stretches_.size() > most_waiting)) {
            Stretch& st = stretches_.front();
            std::string line = format_ms(st.first_us) + "  " + st.text;
            if (st.reads > 1)
                line += " (and " + std::to_string(st.reads - 1) +
                        (st.reads == 2 ? " more such read, at " : " more such reads until ") + format_ms(st.last_us) +
                        ")";
            if (first_.empty()) first_ = line;
            if (jsonl_) {
                nlohmann::ordered_json o;
                o["t_us"] = st.first_us;
                for (auto& [key, value] : st.fields.items()) o[key] = value;
                o["reads"] = st.reads;
                if (st.reads > 1) o["last_us"] = st.last_us;
                o["text"] = st.text;
                line = o.dump();
            }
            if (out_) std::fprintf(out_, "%s\n", line.c_str());
            stretches_.pop_front();
        }
    }

    std::FILE* out_;
    bool jsonl_;
    std::deque<Stretch> stretches_;
    std::string first_;
};

std::string hex(std::uint32_t v)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(v));
    return text;
}

// The lines where a port's two readings differ, with their pins.
std::string line_differences(int port, std::uint8_t recorded, std::uint8_t simulated)
{
    std::string text;
    for (int b = 0; b < 8; ++b) {
        const unsigned mask = 1u << b;
        if (((recorded ^ simulated) & mask) == 0) continue;
        if (!text.empty()) text += "; ";
        text += line_signal(port, b) + " (pin " + std::to_string(line_pin(port, b)) + ") " +
                ((recorded & mask) ? "1" : "0") + ", simulated " + ((simulated & mask) ? "1" : "0");
    }
    return text;
}

nlohmann::ordered_json line_fields(int port, std::uint8_t recorded, std::uint8_t simulated)
{
    nlohmann::ordered_json lines = nlohmann::ordered_json::array();
    for (int b = 0; b < 8; ++b) {
        const unsigned mask = 1u << b;
        if (((recorded ^ simulated) & mask) == 0) continue;
        lines.push_back({{"signal", line_signal(port, b)},
                         {"pin", line_pin(port, b)},
                         {"recorded", (recorded & mask) ? 1 : 0},
                         {"simulated", (simulated & mask) ? 1 : 0}});
    }
    return lines;
}

// Steps apart on a counter that counts down from period to 1 and starts again.
std::uint32_t steps_apart(std::uint32_t a, std::uint32_t b, std::uint32_t period)
{
    const std::uint32_t d = (a > b ? a - b : b - a) % period;
    return std::min(d, period - d);
}

class Replayer {
public:
    Replayer(const ReplaySettings& settings, std::FILE* out)
            : settings_(settings), recorded_(make_decoder(settings.base)), simulated_(make_decoder(settings.base)),
              report_(out, settings.jsonl)
    {
        const std::uint32_t hz =
            settings.board.clock_hz ? settings.board.clock_hz : platform::vx420::default_counter_clock_hz;
        tolerance_ = settings.tolerance ? *settings.tolerance
                                        : static_cast<std::uint32_t>((default_tolerance_us * hz + 999'999) / 1'000'000);
    }

    void access(const Access& a, std::int64_t t_us, std::uint64_t weight)
    {
        if (!started_) start(a, t_us);
        clock_.ns = std::max(clock_.ns, t_us * 1000);
        result_.accesses += weight;
        weight_ = weight;
        Access single = a;
        single.t_us = single.last_us = clock_.ns / 1000;
        single.count = 1;
        if (!a.refused && a.port >= board_first_ && a.port <= board_last_) {
            if (a.out) board_->out(a.port, a.value);
            else single.value = board_->in(a.port);
        } else if (!a.refused && !board_ && !a.out) {
            single.value = 0xFF;
        }
        rec_events_.clear();
        sim_events_.clear();
        Access recorded = single;
        recorded.value = a.value;
        decode(recorded_, recorded, rec_events_);
        decode(simulated_, single, sim_events_);
        compare();
    }

    ReplayResult finish_replay()
    {
        report_.end();
        result_.first_difference = report_.first();
        return result_;
    }

private:
    void start(const Access& first, std::int64_t t_us)
    {
        clock_.ns = t_us * 1000;
        platform::vx420::SimBoardOptions board = settings_.board;
        if (!settings_.board_at_given)
            board.base = settings_.base ? *settings_.base : static_cast<std::uint16_t>(first.port & 0xFFF0);
        started_ = true;
        if (!board.present) return; // --no-board: nothing answers, every read is 0xFF
        board_ = std::make_unique<platform::vx420::SimBoard>(board, clock_);
        board_first_ = board_->base();
        board_last_ = board_->last();
    }

    void compare()
    {
        const std::size_t n = std::min(rec_events_.size(), sim_events_.size());
        for (std::size_t i = 0; i < n; ++i) {
            const Event& r = rec_events_[i];
            const Event& s = sim_events_[i];
            if (r.out) continue;
            if (settings_.judged && !settings_.judged(r)) continue;
            if (r.kind == EventKind::refused || r.kind == EventKind::outside_access) {
                result_.not_compared += weight_;
                continue;
            }
            std::uint32_t apart = 0;
            bool same = false;
            switch (r.kind) {
            case EventKind::count_read: {
                const auto& counter = recorded_.counters[static_cast<std::size_t>(r.unit)];
                apart = steps_apart(r.number, s.number, counter_period(counter).value_or(65536));
                same = apart <= tolerance_;
                break;
            }
            // The programmed bits; output and null count depend on the exact clock edge.
            case EventKind::status_read: same = (r.value & 0x3F) == (s.value & 0x3F); break;
            default: same = r.value == s.value; break;
            }
            result_.compared += weight_;
            if (same) report_.agrees(r.port);
            else differs(r, s, apart);
        }
    }

    // The words and fields of a differing read, made only for those.
    void differs(const Event& r, const Event& s, std::uint32_t apart)
    {
        result_.differing += weight_;
        const bool count = r.kind == EventKind::count_read;
        if (report_.joins(r, s, count, weight_)) return;
        const std::string reg = register_name(r.port, recorded_);
        // The fields only for JSON lines: up to a thousand stretches may wait to be written.
        nlohmann::ordered_json fields;
        const bool json = report_.jsonl();
        if (json) fields = {{"register", reg}, {"port", r.port}};
        std::string text;
        switch (r.kind) {
        case EventKind::ppi_read:
            if (json) {
                fields["recorded"] = r.value;
                fields["simulated"] = s.value;
                fields["lines"] = line_fields(r.unit, r.value, s.value);
            }
            text = reg + " read " + hex(r.value) + ", simulated board " + hex(s.value) + ": " +
                   line_differences(r.unit, r.value, s.value);
            break;
        case EventKind::count_read:
            if (json) {
                fields["counter"] = r.unit;
                fields["recorded"] = r.number;
                fields["simulated"] = s.number;
                fields["latched"] = r.latched;
                fields["steps_apart"] = apart;
            }
            text = "8254 counter " + std::to_string(r.unit) + " read " + std::to_string(r.number) +
                   (r.latched ? " (latched)" : "") + ", simulated board " + std::to_string(s.number) + " (" +
                   std::to_string(apart) + (apart == 1 ? " step apart)" : " steps apart)");
            break;
        case EventKind::status_read:
            if (json) {
                fields["counter"] = r.unit;
                fields["recorded"] = r.value;
                fields["simulated"] = s.value;
            }
            text = "8254 counter " + std::to_string(r.unit) + " status " + hex(r.value) + ", simulated board " +
                   hex(s.value);
            break;
        default:
            if (json) {
                fields["recorded"] = r.value;
                fields["simulated"] = s.value;
            }
            text = reg + " read " + hex(r.value) + ", simulated board " + hex(s.value);
            break;
        }
        report_.starts(r, s, std::move(text), count, weight_, std::move(fields));
    }

    const ReplaySettings& settings_;
    ReplayClock clock_;
    bool started_ = false;
    std::unique_ptr<platform::vx420::SimBoard> board_;
    std::uint16_t board_first_ = 1, board_last_ = 0; // no board: no port is its
    DecoderState recorded_, simulated_;
    std::vector<Event> rec_events_, sim_events_;
    Report report_;
    std::uint32_t tolerance_ = 0;
    std::uint64_t weight_ = 1; // the accesses the one being replayed stands for
    ReplayResult result_;
};

} // namespace

ReplayResult replay(TraceReader& reader, const ReplaySettings& settings, std::FILE* out)
{
    Replayer replayer(settings, out);
    std::priority_queue<Active, std::vector<Active>, Later> active;
    Access next;
    bool stopped = false;
    auto read = [&] {
        for (;;) {
            if (!reader.next(next)) return false;
            if (settings.each_line) settings.each_line(next);
            if (!reader.first_backward_line()) return true;
            stopped = true; // lines are still read, for the count of bad ones, but not replayed
        }
    };
    bool more = read();
    std::uint64_t order = 0;
    for (;;) {
        // Every line that begins before the next access due joins the merge first.
        while (more && (active.empty() || next.t_us <= active.top().next_us())) {
            if (active.size() >= max_overlapping_runs) break;
            active.push({next, samples_of(next.count), 0, order++});
            more = read();
        }
        if (active.empty()) break;
        Active a = active.top();
        active.pop();
        replayer.access(a.access, a.next_us(), a.weight());
        if (++a.done < a.samples) active.push(a);
    }
    ReplayResult result = replayer.finish_replay();
    result.stopped = stopped;
    return result;
}

} // namespace trace
