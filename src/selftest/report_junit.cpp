// The JUnit XML report, as CI servers read it: a testsuite per run (written as the run ends), a
// testcase per test, per counter and per direction of the plug, failures carrying the evidence.
#include "selftest/report_parts.h"

#include "board/counter_checks.h"
#include "platform/host/signal_name.h"
#include "selftest/counters_test.h"
#include "selftest/diagnosis.h"
#include "selftest/loopback_test.h"
#include "selftest/report.h"
#include "selftest/selftest.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace selftest::report_parts {

namespace {

// Text for an attribute or element: markup escaped, and any byte XML 1.0 cannot carry dropped.
std::string xml(std::string_view text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        case '\n': out += "&#10;"; break;
        case '\t': out += "&#9;"; break;
        default:
            if (static_cast<unsigned char>(c) >= 0x20) out += c;
        }
    }
    return out;
}

std::string seconds(double ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", ms / 1000.0);
    return text;
}

struct Case {
    std::string classname, name;
    double ms = -1;      // no time when negative: the test's part is not timed apart
    std::string message; // empty: passed
    std::string type, body;
    std::string skipped; // not measured: why, as a skipped case
};

std::string case_xml(const Case& c)
{
    std::string text = "    <testcase classname=\"" + xml(c.classname) + "\" name=\"" + xml(c.name) + "\"";
    if (c.ms >= 0) text += " time=\"" + seconds(c.ms) + "\"";
    if (!c.skipped.empty()) return text + ">\n      <skipped message=\"" + xml(c.skipped) + "\"/>\n    </testcase>\n";
    if (c.message.empty()) return text + "/>\n";
    return text + ">\n      <failure message=\"" + xml(c.message) + "\" type=\"" + xml(c.type) + "\">" + xml(c.body) +
           "</failure>\n    </testcase>\n";
}

std::string properties(const ReportHeader& h)
{
    std::string text = "    <properties>\n";
    const std::pair<const char*, std::string> props[] = {
        {"base", std::to_string(h.base)},        {"backend", h.backend}, {"label", h.label}, {"version", h.version},
        {"started", iso8601(h.started_unix_ms)},
    };
    for (const auto& [name, value] : props)
        text += "      <property name=\"" + std::string(name) + "\" value=\"" + xml(value) + "\"/>\n";
    return text + "    </properties>\n";
}

std::string suite_open(const ReportHeader& h, const std::string& name, std::size_t tests, std::size_t failures,
                       std::size_t errors, std::size_t skipped, double ms, double start_ms)
{
    return "  <testsuite name=\"" + xml(name) + "\" tests=\"" + std::to_string(tests) + "\" failures=\"" +
           std::to_string(failures) + "\" errors=\"" + std::to_string(errors) + "\" skipped=\"" +
           std::to_string(skipped) + "\" time=\"" + seconds(ms) + "\" timestamp=\"" +
           iso8601(h.started_unix_ms + static_cast<std::int64_t>(start_ms), false) + "\" hostname=\"" + xml(h.host) +
           "\">\n" + properties(h);
}

std::vector<Case> run_cases(const RunResult& r)
{
    std::vector<Case> cases;
    if (r.counters) {
        Case all{"vx420-selftest.counters", "counters", r.counters_ms, "", "", "", ""};
        std::vector<Case> each;
        for (std::size_t n = 0; n < 3; ++n) {
            Case c{"vx420-selftest.counters", "counter " + std::to_string(n), -1, "", "", "", ""};
            if (r.counters->counters[n].result == CheckResult::busy)
                c.skipped = "not measured: no clean window in any attempt (the machine kept taking the CPU away)";
            for (const Fault& f : r.faults)
                if (f.kind == FaultKind::counter && f.line.signal == "PIT CLCK " + std::to_string(n)) {
                    c.message = fault_line(f);
                    c.type = std::string(fault_kind_name(f.kind));
                    c.body = f.evidence;
                    all.body += fault_line(f) + "\n";
                }
            each.push_back(c);
        }
        for (const Fault& f : r.faults)
            if (f.kind == FaultKind::no_board) all.body += fault_line(f) + "\n";
        const Verdict verdict = r.counters->verdict();
        if (verdict == Verdict::fail) {
            all.message = "counters: FAIL";
            all.type = "counters";
        } else if (verdict == Verdict::not_measured) {
            all.skipped = counters_line(*r.counters);
        }
        cases.push_back(all);
        cases.insert(cases.end(), each.begin(), each.end());
    }
    if (r.loopback_ran) {
        Case all{"vx420-selftest.loopback", "loopback", r.loopback_ms, "", "", "", ""};
        if (!r.loopback_passed) {
            all.message = loopback_line(r);
            all.type = "line faults";
            for (const Fault& f : r.faults)
                if (!counters_fault(f.kind)) all.body += fault_line(f) + "\n";
        }
        cases.push_back(all);
        for (Direction d : {Direction::a_to_b, Direction::b_to_a, Direction::clow_to_chigh, Direction::chigh_to_clow}) {
            Case c{"vx420-selftest.loopback", std::string(direction_name(d)), -1, "", "", "", ""};
            if (r.loopback) {
                const DirectionReadings& dir = r.loopback->directions[static_cast<std::size_t>(d)];
                const LoopbackStep* first = nullptr;
                const std::size_t wrong = steps_read_wrong(dir, &first);
                if (wrong > 0) {
                    c.message = std::to_string(wrong) + " of " + std::to_string(dir.steps.size()) + " steps read wrong";
                    c.type = "wrong readings";
                    c.body = "first: " + step_text(d, *first);
                }
            }
            cases.push_back(c);
        }
    }
    return cases;
}

class JunitWriter final : public ReportWriter {
public:
    std::string begin(const ReportHeader& header) override
    {
        header_ = header;
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"vx420-selftest\">\n";
    }

    std::string run(const RunResult& r) override
    {
        const std::vector<Case> cases = run_cases(r);
        std::size_t failures = 0, skipped = 0;
        for (const Case& c : cases) {
            failures += !c.message.empty();
            skipped += !c.skipped.empty();
        }
        std::string text = suite_open(header_, "vx420-selftest run " + std::to_string(r.number), cases.size(), failures,
                                      0, skipped, r.duration_ms, r.start_ms);
        for (const Case& c : cases) text += case_xml(c);
        return text + "  </testsuite>\n";
    }

    std::string end(const Summary& s) override
    {
        std::string text;
        // What ended the runs early, or a trace that lost lines, is an error of a suite of its own.
        struct Error {
            bool present;
            const char *name, *type;
            std::string message;
        };
        const Error errors[] = {
            {!s.error.empty(), "ports", "unreachable", s.error},
            {s.signal != 0, "runs", "interrupted", interruption(s)},
            {!s.trace_problem.empty(), "register trace", "trace", s.trace_problem},
        };
        for (const Error& e : errors) {
            if (!e.present) continue;
            text += suite_open(header_, "vx420-selftest", 1, 0, 1, 0, s.duration_ms, 0) +
                    "    <testcase classname=\"vx420-selftest\" name=\"" + e.name + "\">\n      <error message=\"" +
                    xml(e.message) + "\" type=\"" + e.type + "\"/>\n    </testcase>\n  </testsuite>\n";
        }
        return text + "</testsuites>\n";
    }

private:
    ReportHeader header_;
};

} // namespace

std::unique_ptr<ReportWriter> junit_writer() { return std::make_unique<JunitWriter>(); }

std::string junit_setup_error(const ReportHeader& h, std::string_view message)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"vx420-selftest\">\n" +
           suite_open(h, "vx420-selftest", 1, 0, 1, 0, 0, 0) +
           "    <testcase classname=\"vx420-selftest\" name=\"set-up\">\n      <error message=\"" + xml(message) +
           "\" type=\"set-up\"/>\n    </testcase>\n  </testsuite>\n</testsuites>\n";
}

} // namespace selftest::report_parts
