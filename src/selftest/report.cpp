// The report's shared pieces: fault and test lines, the JSON of runs and summaries, times, and
// the choice of writer; the JSON through nlohmann-json, so quoting and numbers
// are always right.
#include "selftest/report.h"

#include "board/counter_checks.h"
#include "selftest/counters_test.h"
#include "selftest/diagnosis.h"
#include "selftest/loopback_test.h"
#include "selftest/report_parts.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

namespace selftest {

using namespace report_parts;

namespace report_parts {

std::string pin_text(const PinName& p) { return p.signal + " pin " + std::to_string(p.pin); }

std::string fault_line(const Fault& f)
{
    if (f.kind == FaultKind::no_board || f.kind == FaultKind::no_plug) return f.evidence; // says what it is first
    if (f.kind == FaultKind::counter)
        return f.line.signal + ": " + std::string(fault_kind_name(f.kind)) + ": " + f.evidence;
    std::string text = pin_text(f.line) + " (wired to " + pin_text(f.wired_to) + "): ";
    if (f.kind == FaultKind::shorted) {
        text += "shorted to ";
        for (std::size_t i = 0; i < f.shorted_to.size(); ++i)
            text += (i ? " and " : "") + pin_text(f.shorted_to[i].first) + " (wired to " +
                    pin_text(f.shorted_to[i].second) + ")";
    } else {
        text += fault_kind_name(f.kind);
    }
    return text + ": " + f.evidence;
}

namespace {

std::string_view result_word(CheckResult r)
{
    switch (r) {
    case CheckResult::pass: return "OK";
    case CheckResult::fail: return "???";
    case CheckResult::busy: return "not measured";
    }
    return "";
}

std::string_view result_name(CheckResult r) { return verdict_name(verdict_of(r)); }

// What a check of counter n shows of its clock: a chained counter counts a tenth (counter 1) or a
// hundredth (counter 2) of it.
double clock_divider(const CounterCheckReading& c, std::size_t n) { return c.chained ? (n == 1 ? 10.0 : 100.0) : 1.0; }
double clock_hz(const CounterCheckReading& c, std::size_t n) { return c.steps_per_second() * clock_divider(c, n); }
// The clocks the check accepts, from its bounds for the window's intended length.
double accepted_hz(const CounterCheckReading& c, std::size_t n, std::uint16_t bound)
{
    return c.length_ns > 0 ? (c.loaded - bound) * 1e9 / static_cast<double>(c.length_ns) * clock_divider(c, n) : 0;
}

} // namespace

std::string counters_line(const CountersResult& c)
{
    const Verdict all = c.verdict();
    const char* verdict = all == Verdict::pass ? "PASS" : all == Verdict::fail ? "FAIL" : "NOT MEASURED";
    std::string text = std::string("counters: ") + verdict;
    for (std::size_t n = 0; n < 3; ++n) {
        const CounterVerdict& v = c.counters[n];
        const CounterCheckReading& d = v.deciding();
        char part[200];
        if (v.result == CheckResult::busy)
            std::snprintf(part, sizeof part,
                          "%scounter %zu not measured, %d windows of %.0f ms disturbed (the last %.3f to %.3f ms)",
                          n ? "; " : " (", n, d.attempts, static_cast<double>(d.length_ns) / 1e6,
                          static_cast<double>(d.window_min_ns) / 1e6, static_cast<double>(d.window_max_ns) / 1e6);
        else
            std::snprintf(part, sizeof part,
                          "%scounter %zu %s, read %u in %u..%u %s (counts at %.2f MHz; accepted %.1f to %.1f)",
                          n ? "; " : " (", n, std::string(result_word(v.result)).c_str(), d.count, d.low, d.high,
                          d.chained ? "chained" : "direct", clock_hz(d, n) / 1e6, accepted_hz(d, n, d.high) / 1e6,
                          accepted_hz(d, n, d.low) / 1e6);
        text += part;
    }
    return text + ")";
}

std::size_t line_fault_count(const RunResult& r)
{
    std::size_t n = 0;
    for (const Fault& f : r.faults) n += is_line_fault(f.kind);
    return n;
}

std::string loopback_line(const RunResult& r)
{
    const std::size_t line_faults = line_fault_count(r);
    std::string text = std::string("loopback: ") + (r.loopback_passed ? "PASS" : "FAIL");
    bool no_plug = false;
    for (const Fault& f : r.faults) no_plug = no_plug || f.kind == FaultKind::no_plug;
    if (no_plug) text += " (no loopback plug on P2?)";
    else if (!r.loopback_passed && line_faults > 0)
        text += " (" + std::to_string(line_faults) + (line_faults == 1 ? " line fault)" : " line faults)");
    return text;
}

std::string_view verdict(const Summary& s)
{
    if (!s.error.empty()) return "error";
    if (s.signal != 0) return "interrupted";
    return verdict_name(s.verdict());
}

std::string interruption(const Summary& s)
{
    const std::string runs = std::to_string(s.runs) + (s.runs == 1 ? " run" : " runs");
    return "interrupted by " + signal_name(s.signal) +
           (s.signal_after_last_run ? " after the last run (" + runs + ")" : " after " + runs);
}

std::string header_line(const ReportHeader& h)
{
    std::string text = "vx420-selftest " + h.version + ", board at " + std::to_string(h.base) + " (" + h.backend +
                       "), host " + h.host + ", started " + iso8601(h.started_unix_ms);
    if (!h.label.empty()) text += ", label " + h.label;
    return text;
}

namespace {

Json pin_json(const PinName& p) { return {{"signal", p.signal}, {"pin", p.pin}}; }

// Times in whole microseconds: window_us the shortest and longest the counter can have counted
// as measured on the machine's clock (rounded outwards), length_us the window it was meant to
// last; clock_hz the counter's clock as the count shows it over the middle of that interval.
Json check_json(const CounterCheckReading& c, std::size_t n)
{
    return {{"check", c.chained ? "chained" : "direct"},
            {"loaded", c.loaded},
            {"count", c.count},
            {"window", {c.low, c.high}},
            {"length_us", c.length_ns / 1000},
            {"window_us", {c.window_min_ns / 1000, (c.window_max_ns + 999) / 1000}},
            {"attempts", c.attempts},
            {"clock_hz", std::llround(clock_hz(c, n))},
            {"verdict", result_name(c.result)}};
}

Json counters_json(const CountersResult& c)
{
    Json counters = Json::array();
    for (std::size_t n = 0; n < 3; ++n) {
        const CounterVerdict& v = c.counters[n];
        Json j = check_json(v.deciding(), n);
        j["counter"] = n;
        j["verdict"] = result_name(v.result);
        if (v.deciding().chained) j["direct"] = check_json(v.direct(), n);
        j["checks"] = Json::array();
        for (const CounterCheckReading& check : v.checks) j["checks"].push_back(check_json(check, n));
        counters.push_back(j);
    }
    return {{"name", "counters"}, {"verdict", verdict_name(c.verdict())}, {"counters", counters}};
}

Json loopback_json(const RunResult& r, bool readings)
{
    Json j{{"name", "loopback"}, {"verdict", r.loopback_passed ? "pass" : "fail"}};
    if (!r.loopback || !readings) {
        j["directions"] = nullptr; // left out of a passing run after the first
        return j;
    }
    Json dirs = Json::array();
    for (const DirectionReadings& d : r.loopback->directions) {
        Json steps = Json::array();
        for (const LoopbackStep& s : d.steps) {
            Json read = Json::object();
            for (std::size_t p = 0; p < 3; ++p)
                if (d.port_read[p]) read[std::string(1, static_cast<char>('A' + p))] = s.read[p];
            steps.push_back({{"pattern", pattern_name(s.pattern)}, {"written", s.value}, {"read", read}});
        }
        dirs.push_back({{"direction", direction_name(d.direction)}, {"mode_word", d.mode_word}, {"steps", steps}});
    }
    j["directions"] = dirs;
    return j;
}

} // namespace

Json fault_json(const Fault& f)
{
    Json j;
    j["signal"] = f.line.signal;
    j["pin"] = is_line_fault(f.kind) ? Json(f.line.pin) : Json(nullptr);
    j["kind"] = fault_kind_name(f.kind);
    j["evidence"] = f.evidence;
    if (is_line_fault(f.kind)) j["wired_to"] = pin_json(f.wired_to);
    if (!f.shorted_to.empty()) {
        j["shorted_to"] = Json::array();
        for (const auto& [end, other] : f.shorted_to) {
            Json wire = pin_json(end);
            wire["wired_to"] = pin_json(other);
            j["shorted_to"].push_back(wire);
        }
    }
    return j;
}

Json run_json(const RunResult& r, bool readings)
{
    Json tests = Json::array();
    if (r.counters) tests.push_back(counters_json(*r.counters));
    if (r.loopback_ran) tests.push_back(loopback_json(r, readings));
    Json faults = Json::array();
    for (const Fault& f : r.faults) faults.push_back(fault_json(f));
    return {{"run", r.number},
            {"tests", tests},
            {"faults", faults},
            {"verdict", verdict_name(r.verdict())},
            {"duration_ms", r.duration_ms}};
}

Json header_json(const ReportHeader& h)
{
    return {{"program", "vx420-selftest"},
            {"version", h.version},
            {"schema_version", report_schema_version},
            {"started", iso8601(h.started_unix_ms)},
            {"host", h.host},
            {"label", h.label.empty() ? Json(nullptr) : Json(h.label)},
            {"board", {{"base", h.base}, {"backend", h.backend}}}};
}

Json summary_json(const Summary& s, const ReportHeader& h)
{
    Json faults = Json::array();
    for (const Fault& f : s.faults) faults.push_back(fault_json(f));
    Json j{{"run_count", s.runs},
           {"failed_runs", s.failed_runs},
           {"fault_count", s.faults.size()},
           {"faults", faults},
           {"not_measured_runs", s.not_measured_runs},
           {"not_measured_count", s.not_measured_counters},
           {"verdict", verdict(s)}};
    if (s.signal != 0) j["signal"] = signal_name(s.signal);
    if (s.signal_after_last_run) j["signal_after_last_run"] = true;
    if (!s.error.empty()) j["error"] = s.error;
    if (s.realtime_refused) j["note"] = realtime_note;
    j["duration_ms"] = s.duration_ms;
    if (!h.trace.empty())
        j["trace"] = {{"file", h.trace},
                      {"runs", h.trace_failed_and_last ? "failed and last" : "all"},
                      {"complete", s.trace_problem.empty()},
                      {"problem", s.trace_problem.empty() ? Json(nullptr) : Json(s.trace_problem)}};
    return j;
}

} // namespace report_parts

std::string iso8601(std::int64_t unix_ms, bool utc_suffix)
{
    const std::time_t seconds = static_cast<std::time_t>(unix_ms / 1000);
    std::tm tm{};
    ::gmtime_r(&seconds, &tm);
    char text[40];
    std::strftime(text, sizeof text, utc_suffix ? "%Y-%m-%dT%H:%M:%SZ" : "%Y-%m-%dT%H:%M:%S", &tm);
    return text;
}

std::unique_ptr<ReportWriter> report_writer(ReportFormat format, bool quiet, bool numbered)
{
    switch (format) {
    case ReportFormat::text: return text_writer(quiet, numbered);
    case ReportFormat::json: return json_writer(quiet);
    case ReportFormat::jsonl: return jsonl_writer(quiet);
    case ReportFormat::junit: return junit_writer();
    case ReportFormat::tap: return tap_writer();
    }
    return text_writer(quiet, numbered);
}

std::string setup_error_report(ReportFormat format, const ReportHeader& header, std::string_view message, int status)
{
    switch (format) {
    case ReportFormat::text: return {};
    case ReportFormat::json:
    case ReportFormat::jsonl: {
        Json j = header_json(header);
        j["verdict"] = "error";
        j["error"] = message;
        j["exit_status"] = status;
        return format == ReportFormat::json ? j.dump(2) + "\n" : j.dump() + "\n";
    }
    case ReportFormat::junit: return junit_setup_error(header, message);
    case ReportFormat::tap: {
        std::string line(message);
        for (char& c : line)
            if (c == '\n') c = ' ';
        return "TAP version 14\n# " + header_line(header) + "\n1..0\nBail out! " + line + "\n";
    }
    }
    return {};
}

std::string whole_report(ReportFormat format, const ReportHeader& header, const SelftestRun& run)
{
    const auto writer = report_writer(format, false, run.runs.size() > 1);
    std::string text = writer->begin(header);
    for (const RunResult& r : run.runs) text += writer->run(r);
    return text + writer->end(run.summary);
}

namespace {

ReportHeader test_header(const SelftestRun& run)
{
    ReportHeader h;
    h.version = "1.0.0";
    h.base = run.base;
    h.backend = run.backend;
    h.host = "localhost";
    return h;
}

} // namespace

std::string text_report(const SelftestRun& run)
{
    const auto writer = text_writer(false, run.runs.size() > 1);
    std::string text;
    for (const RunResult& r : run.runs) text += writer->run(r);
    return text + writer->end(run.summary);
}

std::string json_report(const SelftestRun& run) { return whole_report(ReportFormat::json, test_header(run), run); }

} // namespace selftest
