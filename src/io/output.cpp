// The text and JSON forms of every command's result.
#include "io/output.h"

#include "io/line_names.h"
#include "io/ppi_state.h"
#include "platform/host/messages.h"
#include "platform/host/standard_output.h"

#include <cerrno>

#include <string>
#include <utility>

namespace io {

namespace {

// At least two digits, in lower case: 10 gives "0x0a". The buffer holds up to five digits, and the
// callers in this file pass single bytes, which take four characters in all.
std::string hex(unsigned v)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", v);
    return text;
}

// Splits the 8254's status byte into its bit fields, for counter_read and counter_status alike.
// 0x36 gives out 0, null_count 0, access "low-high", mode 3 and bcd false. The three mode bits are
// shown as they stand, with no check of their range.
nlohmann::json status_fields(int counter, std::uint8_t status)
{
    static const char* const access[] = {"latch", "low", "high", "low-high"};
    return {{"counter", counter},
            {"status", status},
            {"out", (status >> 7) & 1},
            {"null_count", (status >> 6) & 1},
            {"access", access[(status >> 4) & 3]},
            {"mode", (status >> 1) & 7},
            {"bcd", (status & 1) != 0}};
}

// The same fields as status_fields, in words: 0x36 reads "OUT low, count loaded, low then high
// byte, mode 3, binary".
std::string status_text(std::uint8_t status)
{
    // Indexed by bits 5 and 4 of the status, so the order must stay that of their values 0 to 3,
    // as in the table of status_fields.
    static const char* const access[] = {"no access mode", "low byte only", "high byte only", "low then high byte"};
    return std::string("OUT ") + ((status & 0x80) ? "high" : "low") + ", " +
           ((status & 0x40) ? "null count (the count is not loaded)" : "count loaded") + ", " +
           access[(status >> 4) & 3] + ", mode " + std::to_string((status >> 1) & 7) + ", " +
           ((status & 1) ? "BCD" : "binary");
}

} // namespace

void Printer::warn_readings(const std::string& warning)
{
    warning_ = warning;
    platform::host::warn(err_, "%s", warning.c_str());
}

void Printer::reading(nlohmann::json doc)
{
    if (!warning_.empty()) doc["warning"] = warning_;
    result(std::move(doc));
}

void Printer::result(nlohmann::json doc)
{
    if (format_ == IoFormat::jsonl) {
        emit(doc.dump() + "\n", true);
    } else {
        results_.push_back(std::move(doc));
    }
}

namespace {

std::string values_text(const std::vector<LineValue>& values)
{
    std::string line;
    for (const LineValue& v : values) {
        if (!line.empty()) line += ' ';
        line += shown_name(v.line) + "=" + (v.line.bit < 0 ? hex(v.value) : std::to_string(v.value));
    }
    return line;
}

nlohmann::json values_object(const std::vector<LineValue>& values)
{
    // Made an object from the start, so an empty list gives {} and not null. Keyed by name, so a
    // line listed twice appears once.
    nlohmann::json doc = nlohmann::json::object();
    for (const LineValue& v : values) doc[io_line_name(v.line)] = v.value;
    return doc;
}

} // namespace

void Printer::get(const std::vector<LineValue>& values)
{
    if (format_ == IoFormat::text) {
        emit(values_text(values) + "\n", false);
        return;
    }
    reading(values_object(values));
}

void Printer::info(const BoardInfo& info)
{
    const auto direction = [](const LineInfo& l) { return !l.output ? "unknown" : *l.output ? "out" : "in"; };
    if (format_ == IoFormat::text) {
        std::string head = "board at " + std::to_string(info.base) + " (" + hex(info.base) + "): ";
        if (info.simulated)
            head += std::string("the simulated board, shared without a lock; directions ") +
                    (info.source.empty() ? "unknown (no board)" : "from the board");
        else
            head += "held by this " + info.program + " (PID " + std::to_string(info.pid) + ") through " +
                    info.lock_path + "; directions " +
                    (info.source.empty() ? "unknown (no state in " + info.state_path + ")" : "from " + info.state_path);
        char row[160];
        std::snprintf(row, sizeof row, "%-5s %-6s %-4s %-4s %-9s %s\n", "LINE", "NAME", "PORT", "PIN", "DIRECTION",
                      "VALUE");
        std::string table = head + "\n" + row;
        for (const LineInfo& l : info.lines) {
            std::snprintf(row, sizeof row, "%-5s %-6s %-4c %-4d %-9s %s\n", io_line_name(l.line).c_str(),
                          l.signal.c_str(), 'A' + l.line.port, l.pin, direction(l),
                          l.value ? std::to_string(*l.value).c_str() : "-");
            table += row;
        }
        emit(table, false);
        return;
    }
    nlohmann::json lines = nlohmann::json::array();
    for (const LineInfo& l : info.lines)
        lines.push_back({{"line", io_line_name(l.line)},
                         {"name", l.signal},
                         {"port", std::string(1, static_cast<char>('A' + l.line.port))},
                         {"pin", l.pin},
                         {"direction", direction(l)},
                         {"value", l.value ? nlohmann::json(*l.value) : nlohmann::json(nullptr)}});
    nlohmann::json holder = nullptr;
    if (!info.simulated) holder = {{"pid", info.pid}, {"program", info.program}, {"lock", info.lock_path}};
    nlohmann::json doc{{"base", info.base},
                       {"simulated", info.simulated},
                       {"holder", holder},
                       {"directions_from", info.source.empty() ? nlohmann::json(nullptr) : nlohmann::json(info.source)},
                       {"lines", lines}};
    if (!info.simulated) doc["state_file"] = info.state_path;
    reading({{"info", doc}});
}

void Printer::watch_start(const std::vector<LineValue>& levels, std::int64_t time_ns, const std::string& utc)
{
    // Also the sign for a script that the watch is under way: a change from now on is seen.
    const long long us = time_ns / 1000;
    nlohmann::json start{{"levels", values_object(levels)}, {"time_us", us}, {"utc", utc}};
    if (!warning_.empty()) start["warning"] = warning_;
    switch (format_) {
    case IoFormat::text:
        platform::host::warn(err_, "watch: %s at %lld us (%s)", values_text(levels).c_str(), us,
                             utc.c_str()); // flushed by warn
        break;
    case IoFormat::jsonl: emit(nlohmann::json{{"start", start}}.dump() + "\n", true); break;
    case IoFormat::json: start_ = std::move(start); break;
    }
}

void Printer::set(const SetResult& r)
{
    if (format_ == IoFormat::text) {
        if (r.mode_changed) {
            std::string line = "new " + describe_mode(r.mode);
            if (!r.restored.empty()) {
                line += "; written again:";
                for (const LineValue& v : r.restored) line += " " + io_line_name(v.line) + "=" + hex(v.value);
            }
            platform::host::warn(err_, "%s", line.c_str()); // a note, not data
        }
        for (const std::string& m : r.mismatches) platform::host::warn(err_, "set --verify: %s", m.c_str());
        for (const std::string& u : r.unchecked)
            platform::host::warn(err_, "set --verify: not read through the plug: %s", u.c_str());
        return;
    }
    nlohmann::json written = nlohmann::json::object(), restored = nlohmann::json::object();
    for (const LineValue& v : r.written) written[io_line_name(v.line)] = v.value;
    for (const LineValue& v : r.restored) restored[io_line_name(v.line)] = v.value;
    nlohmann::json doc{{"set", written}, {"mode", r.mode}, {"mode_changed", r.mode_changed}, {"restored", restored}};
    if (!r.mismatches.empty()) doc["mismatches"] = r.mismatches;
    if (!r.unchecked.empty()) doc["unchecked"] = r.unchecked;
    result(std::move(doc));
}

// Takes the command as well because the result holds only the control word and the mismatches. The
// load is shown as it was asked for, so 0, the largest count, stays 0. Text output is silent
// unless --verify found a mismatch.
void Printer::counter_load(const CounterLoadResult& r, const IoCommand& c)
{
    if (format_ == IoFormat::text) {
        for (const std::string& m : r.mismatches) platform::host::warn(err_, "counter --verify: %s", m.c_str());
        return;
    }
    nlohmann::json doc{
        {"counter", r.counter}, {"control", r.control}, {"mode", c.mode}, {"load", c.load}, {"bcd", c.bcd}};
    if (!r.mismatches.empty()) doc["mismatches"] = r.mismatches;
    result(std::move(doc));
}

void Printer::counter_read(const CounterReading& r)
{
    if (format_ == IoFormat::text) {
        emit("counter " + std::to_string(r.counter) + ": " + std::to_string(r.count) + "\n", false);
        return;
    }
    nlohmann::json doc = status_fields(r.counter, r.status);
    doc["count"] = r.count;
    doc["raw"] = r.raw;
    reading(std::move(doc));
}

void Printer::counter_status(int counter, std::uint8_t status)
{
    if (format_ == IoFormat::text) {
        emit("counter " + std::to_string(counter) + ": status " + hex(status) + ": " + status_text(status) + "\n",
             false);
        return;
    }
    result(status_fields(counter, status));
}

void Printer::watch_event(const WatchEvent& e)
{
    const long long us = e.time_ns / 1000;
    switch (format_) {
    case IoFormat::text:
        emit(shown_name(e.line) + "=" + std::to_string(e.level) + " " + std::to_string(us) + " us\n", true);
        break;
    case IoFormat::jsonl:
        emit(nlohmann::json{{"line", io_line_name(e.line)}, {"level", e.level}, {"time_us", us}}.dump() + "\n", true);
        break;
    case IoFormat::json:
        events_.push_back({{"line", io_line_name(e.line)}, {"level", e.level}, {"time_us", us}});
        break;
    }
}

namespace {

double ms(std::int64_t ns) { return static_cast<double>(ns) / 1e6; }

std::string missed_warning(const WatchSummary& s)
{
    char text[200];
    std::snprintf(text, sizeof text,
                  "watch: changes may have been lost: the longest gap between two polls (%.3f ms) was longer "
                  "than the shortest time between two changes of a line (%.3f ms)",
                  ms(s.longest_gap_ns), ms(s.shortest_change_ns));
    return text;
}

} // namespace

void Printer::watch_summary(const WatchSummary& s)
{
    const double seconds = static_cast<double>(s.duration_ns) / 1e9;
    const double rate = seconds > 0 ? static_cast<double>(s.polls) / seconds : 0.0;
    const std::string end = s.end == WatchEnd::count     ? "count"
                            : s.end == WatchEnd::timeout ? "timeout"
                            : s.end == WatchEnd::output  ? "output"
                                                         : "signal";
    if (format_ == IoFormat::text) {
        std::string why = s.end == WatchEnd::count     ? "--count reached"
                          : s.end == WatchEnd::timeout ? "--timeout reached"
                          : s.end == WatchEnd::output  ? "ended: its events could not be written"
                                                       : "ended by " + signal_name(s.signal);
        platform::host::warn(err_,
                             "watch: %llu events in %.3f s, %.0f polls a second (%llu polls), longest gap %.3f ms; %s",
                             static_cast<unsigned long long>(s.events), seconds, rate,
                             static_cast<unsigned long long>(s.polls), ms(s.longest_gap_ns), why.c_str());
        if (s.may_have_missed()) platform::host::warn(err_, "%s", missed_warning(s).c_str());
        return;
    }
    nlohmann::json summary{{"events", s.events},
                           {"polls", s.polls},
                           {"duration_s", seconds},
                           {"polls_per_s", rate},
                           {"longest_gap_us", s.longest_gap_ns / 1000},
                           {"shortest_change_us", s.shortest_change_ns / 1000},
                           {"end", end}};
    if (s.may_have_missed()) summary["warning"] = missed_warning(s);
    if (s.end == WatchEnd::signal) summary["signal"] = signal_name(s.signal);
    if (format_ == IoFormat::jsonl) {
        result({{"summary", summary}});
    } else {
        result({{"start", std::exchange(start_, nullptr)},
                {"events", std::exchange(events_, nlohmann::json::array())},
                {"summary", summary}});
    }
}

void Printer::finish()
{
    if (format_ != IoFormat::json || results_.empty()) return;
    const nlohmann::json& doc = results_.size() == 1 ? results_[0] : results_;
    emit(doc.dump(2) + "\n", true);
}

void Printer::emit(const std::string& text, bool flush)
{
    if (error_ != 0) return; // the output has failed: nothing more reaches it
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), out_) != text.size() || (flush && std::fflush(out_) != 0) ||
        std::ferror(out_))
        error_ = errno != 0 ? errno : EIO;
}

bool Printer::complete()
{
    if (error_ == 0) error_ = platform::host::output_error(out_);
    if (error_ == 0) return true;
    platform::host::warn(err_, "%s", platform::host::write_error(error_).c_str());
    std::clearerr(out_);
    return false;
}

} // namespace io
