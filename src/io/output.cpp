// The text and JSON forms of every command's result.
#include "io/output.h"

#include "io/ppi_state.h"
#include "platform/host/messages.h"
#include "platform/host/standard_output.h"

#include <cerrno>

#include <string>
#include <utility>

namespace io {

namespace {

std::string hex(unsigned v)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", v);
    return text;
}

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

std::string status_text(std::uint8_t status)
{
    static const char* const access[] = {"no access mode", "low byte only", "high byte only", "low then high byte"};
    return std::string("OUT ") + ((status & 0x80) ? "high" : "low") + ", " +
           ((status & 0x40) ? "null count (the count is not loaded)" : "count loaded") + ", " +
           access[(status >> 4) & 3] + ", mode " + std::to_string((status >> 1) & 7) + ", " +
           ((status & 1) ? "BCD" : "binary");
}

} // namespace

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
        line += io_line_name(v.line) + "=" + (v.line.bit < 0 ? hex(v.value) : std::to_string(v.value));
    }
    return line;
}

nlohmann::json values_object(const std::vector<LineValue>& values)
{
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
    result(values_object(values));
}

void Printer::watch_start(const std::vector<LineValue>& levels, std::int64_t time_ns)
{
    // Also the sign for a script that the watch is under way: a change from now on is seen.
    const long long us = time_ns / 1000;
    switch (format_) {
    case IoFormat::text:
        platform::host::warn(err_, "watch: %s at %lld us", values_text(levels).c_str(), us); // flushed by warn
        break;
    case IoFormat::jsonl:
        emit(nlohmann::json{{"start", values_object(levels)}, {"time_us", us}}.dump() + "\n", true);
        break;
    case IoFormat::json: start_ = {{"levels", values_object(levels)}, {"time_us", us}}; break;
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
            emit(line + "\n", false);
        }
        for (const std::string& m : r.mismatches) platform::host::warn(err_, "set --verify: %s", m.c_str());
        return;
    }
    nlohmann::json written = nlohmann::json::object(), restored = nlohmann::json::object();
    for (const LineValue& v : r.written) written[io_line_name(v.line)] = v.value;
    for (const LineValue& v : r.restored) restored[io_line_name(v.line)] = v.value;
    nlohmann::json doc{{"set", written}, {"mode", r.mode}, {"mode_changed", r.mode_changed}, {"restored", restored}};
    if (!r.mismatches.empty()) doc["mismatches"] = r.mismatches;
    result(std::move(doc));
}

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
    result(std::move(doc));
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
        emit(io_line_name(e.line) + "=" + std::to_string(e.level) + " " + std::to_string(us) + " us\n", true);
        break;
    case IoFormat::jsonl:
        emit(nlohmann::json{{"line", io_line_name(e.line)}, {"level", e.level}, {"time_us", us}}.dump() + "\n", true);
        break;
    case IoFormat::json:
        events_.push_back({{"line", io_line_name(e.line)}, {"level", e.level}, {"time_us", us}});
        break;
    }
}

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
        platform::host::warn(err_, "watch: %llu events in %.3f s, %.0f polls a second (%llu polls); %s",
                             static_cast<unsigned long long>(s.events), seconds, rate,
                             static_cast<unsigned long long>(s.polls), why.c_str());
        return;
    }
    nlohmann::json summary{
        {"events", s.events}, {"polls", s.polls}, {"duration_s", seconds}, {"polls_per_s", rate}, {"end", end}};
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
