// Writes the report; the JSON through nlohmann-json, so quoting and numbers are always right.
#include "selftest/report.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace selftest {

namespace {

std::string pin_text(const PinName& p) { return p.signal + " pin " + std::to_string(p.pin); }

std::string fault_line(const Fault& f)
{
    if (f.kind == FaultKind::counter) return f.line.signal + ": " + std::string(fault_kind_name(f.kind)) + ": " + f.evidence;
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

std::string counters_line(const CountersResult& c)
{
    const Verdict all = c.verdict();
    const char* verdict = all == Verdict::pass ? "PASS" : all == Verdict::fail ? "FAIL" : "NOT MEASURED";
    std::string text = std::string("counters: ") + verdict;
    for (std::size_t n = 0; n < 3; ++n) {
        const CounterVerdict& v = c.counters[n];
        const CounterCheckReading& d = v.deciding();
        char part[160];
        if (v.result == CheckResult::busy)
            std::snprintf(part, sizeof part,
                          "%scounter %zu not measured, %d windows of %.0f ms disturbed (the last %.3f ms)", n ? "; " : " (",
                          n, d.attempts, static_cast<double>(d.length_ns) / 1e6,
                          static_cast<double>(d.window_ns) / 1e6);
        else
            std::snprintf(part, sizeof part, "%scounter %zu %s, read %u in %u..%u %s", n ? "; " : " (", n,
                          std::string(result_word(v.result)).c_str(), d.count, d.low, d.high,
                          d.chained ? "chained" : "direct");
        text += part;
    }
    return text + ")";
}

std::string loopback_line(const RunResult& r, std::size_t line_faults)
{
    std::string text = std::string("loopback: ") + (r.loopback_passed ? "PASS" : "FAIL");
    if (!r.loopback_passed) text += " (" + std::to_string(line_faults) + (line_faults == 1 ? " line fault)" : " line faults)");
    return text;
}

nlohmann::json pin_json(const PinName& p)
{
    return {{"signal", p.signal}, {"pin", p.pin}};
}

nlohmann::json fault_json(const Fault& f)
{
    nlohmann::json j;
    j["signal"] = f.line.signal;
    j["pin"] = f.kind == FaultKind::counter ? nlohmann::json(nullptr) : nlohmann::json(f.line.pin);
    j["kind"] = fault_kind_name(f.kind);
    j["evidence"] = f.evidence;
    if (f.kind != FaultKind::counter) j["wired_to"] = pin_json(f.wired_to);
    if (!f.shorted_to.empty()) {
        j["shorted_to"] = nlohmann::json::array();
        for (const auto& [end, other] : f.shorted_to) {
            nlohmann::json wire = pin_json(end);
            wire["wired_to"] = pin_json(other);
            j["shorted_to"].push_back(wire);
        }
    }
    return j;
}

// Times in whole microseconds: window_us as measured on the machine's clock, length_us the
// window the check was meant to last.
nlohmann::json check_json(const CounterCheckReading& c)
{
    return {{"check", c.chained ? "chained" : "direct"},
            {"loaded", c.loaded},
            {"count", c.count},
            {"window", {c.low, c.high}},
            {"length_us", c.length_ns / 1000},
            {"window_us", c.window_ns / 1000},
            {"attempts", c.attempts},
            {"verdict", result_name(c.result)}};
}

nlohmann::json counters_json(const CountersResult& c)
{
    nlohmann::json counters = nlohmann::json::array();
    for (std::size_t n = 0; n < 3; ++n) {
        const CounterVerdict& v = c.counters[n];
        nlohmann::json j = check_json(v.deciding());
        j["counter"] = n;
        j["verdict"] = result_name(v.result);
        if (v.deciding().chained) j["direct"] = check_json(v.direct());
        j["checks"] = nlohmann::json::array();
        for (const CounterCheckReading& check : v.checks) j["checks"].push_back(check_json(check));
        counters.push_back(j);
    }
    return {{"name", "counters"}, {"verdict", verdict_name(c.verdict())}, {"counters", counters}};
}

nlohmann::json loopback_json(const RunResult& r)
{
    nlohmann::json j{{"name", "loopback"}, {"verdict", r.loopback_passed ? "pass" : "fail"}};
    if (!r.loopback) {
        j["directions"] = nullptr; // left out of a passing run after the first
        return j;
    }
    nlohmann::json dirs = nlohmann::json::array();
    for (const DirectionReadings& d : r.loopback->directions) {
        nlohmann::json steps = nlohmann::json::array();
        for (const LoopbackStep& s : d.steps) {
            nlohmann::json read = nlohmann::json::object();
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

std::string text_report(const SelftestRun& run)
{
    std::string text;
    const bool several = run.runs.size() > 1;
    for (const RunResult& r : run.runs) {
        const std::string prefix = several ? "run " + std::to_string(r.number) + ": " : "";
        std::size_t counter_faults = 0;
        for (const Fault& f : r.faults) counter_faults += f.kind == FaultKind::counter;
        if (r.counters) text += prefix + counters_line(*r.counters) + "\n";
        if (r.loopback_ran) text += prefix + loopback_line(r, r.faults.size() - counter_faults) + "\n";
        for (const Fault& f : r.faults) text += prefix + "  " + fault_line(f) + "\n";
    }
    const std::size_t n = run.fault_count(), unmeasured = run.not_measured_count();
    if (n > 0) text += "FAIL: " + std::to_string(n) + (n == 1 ? " fault\n" : " faults\n");
    else if (unmeasured > 0)
        text += "NOT MEASURED: " + std::to_string(unmeasured) + (unmeasured == 1 ? " counter" : " counters") +
                " without a clean window\n";
    else text += "PASS\n";
    return text;
}

std::string json_report(const SelftestRun& run)
{
    nlohmann::json runs = nlohmann::json::array();
    for (const RunResult& r : run.runs) {
        nlohmann::json tests = nlohmann::json::array();
        if (r.counters) tests.push_back(counters_json(*r.counters));
        if (r.loopback_ran) tests.push_back(loopback_json(r));
        nlohmann::json faults = nlohmann::json::array();
        for (const Fault& f : r.faults) faults.push_back(fault_json(f));
        runs.push_back({{"run", r.number},
                        {"tests", tests},
                        {"faults", faults},
                        {"verdict", verdict_name(r.verdict())},
                        {"duration_ms", r.duration_ms}});
    }
    const nlohmann::json doc{{"program", "vx420-selftest"},
                             {"board", {{"base", run.base}, {"backend", run.backend}}},
                             {"runs", runs},
                             {"fault_count", run.fault_count()},
                             {"not_measured_count", run.not_measured_count()},
                             {"verdict", verdict_name(run.verdict())},
                             {"duration_ms", run.duration_ms}};
    return doc.dump(2) + "\n";
}

} // namespace selftest
