// The TAP version 14 report, as line systems and CI read it: a test point per test of each run as
// the run ends, a YAML block with every fault of a failed one, the plan at the end.
#include "selftest/report_parts.h"

#include "platform/host/signal_name.h"
#include "selftest/counters_test.h"
#include "selftest/diagnosis.h"
#include "selftest/report.h"
#include "selftest/selftest.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace selftest::report_parts {

namespace {

// A YAML block for the faults; each string a JSON string, which YAML reads as a quoted scalar.
std::string faults_yaml(const std::vector<const Fault*>& faults, const std::string& message)
{
    std::string text = "  ---\n  message: " + Json(message).dump() + "\n  faults:\n";
    for (const Fault* f : faults) {
        text += "    - signal: " + Json(f->line.signal).dump() + "\n";
        if (is_line_fault(f->kind)) text += "      pin: " + std::to_string(f->line.pin) + "\n";
        text += "      kind: " + Json(std::string(fault_kind_name(f->kind))).dump() + "\n";
        text += "      evidence: " + Json(f->evidence).dump() + "\n";
        text += "      line: " + Json(fault_line(*f)).dump() + "\n";
    }
    return text + "  ...\n";
}

class TapWriter final : public ReportWriter {
public:
    std::string begin(const ReportHeader& header) override { return "TAP version 14\n# " + header_line(header) + "\n"; }

    std::string run(const RunResult& r) override
    {
        std::string text;
        const std::string prefix = " - run " + std::to_string(r.number) + ": ";
        if (r.counters) {
            std::vector<const Fault*> faults;
            for (const Fault& f : r.faults)
                if (counters_fault(f.kind)) faults.push_back(&f);
            const Verdict verdict = r.counters->verdict();
            // A counter without a clean window has no verdict: skipped, and the exit status says so.
            text += point(
                verdict != Verdict::fail,
                prefix + "counters" +
                    (verdict == Verdict::not_measured ? " # SKIP not measured: no clean window in any attempt" : ""));
            if (!faults.empty()) text += faults_yaml(faults, counters_line(*r.counters));
        }
        if (r.loopback_ran) {
            std::vector<const Fault*> faults;
            for (const Fault& f : r.faults)
                if (!counters_fault(f.kind)) faults.push_back(&f);
            text += point(r.loopback_passed, prefix + "loopback");
            if (!faults.empty()) text += faults_yaml(faults, loopback_line(r));
        }
        return text;
    }

    std::string end(const Summary& s) override
    {
        std::string text;
        if (!s.trace_problem.empty())
            text +=
                point(false, " - register trace") + "  ---\n  message: " + Json(s.trace_problem).dump() + "\n  ...\n";
        text += "1.." + std::to_string(points_) + "\n";
        if (!s.error.empty()) return text + "Bail out! " + s.error + "\n";
        if (s.signal != 0) text += "Bail out! " + interruption(s) + "\n";
        return text;
    }

private:
    std::string point(bool ok, const std::string& description)
    {
        return std::string(ok ? "ok " : "not ok ") + std::to_string(++points_) + description + "\n";
    }

    std::size_t points_ = 0;
};

} // namespace

std::unique_ptr<ReportWriter> tap_writer() { return std::make_unique<TapWriter>(); }

} // namespace selftest::report_parts
