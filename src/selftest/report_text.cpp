// The text report: a line naming the invocation, then each run's lines as it ends (a line per
// test, a line per fault), then the verdict. When the runs say nothing of the board (its ports
// failed) nothing is printed: the reason is on stderr.
#include "selftest/report_parts.h"

#include "platform/host/signal_name.h"
#include "selftest/diagnosis.h"
#include "selftest/report.h"
#include "selftest/selftest.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace selftest::report_parts {

namespace {

class TextWriter final : public ReportWriter {
public:
    TextWriter(bool quiet, bool numbered) : quiet_(quiet), numbered_(numbered) {}

    // The header line waits for what follows it.
    std::string begin(const ReportHeader& header) override
    {
        header_ = quiet_ ? "" : header_line(header) + "\n";
        return {};
    }

    std::string run(const RunResult& r) override
    {
        if (quiet_) return {};
        const std::string prefix = numbered_ ? "run " + std::to_string(r.number) + ": " : "";
        std::string text = std::exchange(header_, {});
        if (r.counters) text += prefix + counters_line(*r.counters) + "\n";
        if (r.loopback_ran) text += prefix + loopback_line(r) + "\n";
        for (const Fault& f : r.faults) text += prefix + "  " + fault_line(f) + "\n";
        return text;
    }

    std::string end(const Summary& s) override
    {
        if (!s.error.empty()) return {};
        std::string text = std::exchange(header_, {});
        if (!s.trace_problem.empty()) text += "trace: " + s.trace_problem + "\n";
        if (s.realtime_refused) text += std::string(realtime_note) + "\n";
        const std::size_t faults = s.faults.size();
        const std::string fault_text = std::to_string(faults) + (faults == 1 ? " fault" : " faults");
        const std::string failed_text =
            std::to_string(s.failed_runs) + (s.failed_runs == 1 ? " run failed" : " runs failed");
        if (s.signal != 0) {
            text += "INTERRUPTED" + interruption(s).substr(std::string_view("interrupted").size());
            if (s.failed_runs > 0) text += ": " + failed_text + " (" + fault_text + ")";
            return text + "\n";
        }
        if (s.failed_runs == 0 && s.not_measured_counters > 0) {
            const std::size_t n = s.not_measured_counters;
            return text + "NOT MEASURED: " + std::to_string(n) + (n == 1 ? " counter" : " counters") +
                   " without a clean window\n";
        }
        if (s.failed_runs == 0) return text + "PASS\n";
        if (!numbered_) return text + "FAIL: " + fault_text + "\n";
        return text + "FAIL: " + failed_text + " (of " + std::to_string(s.runs) + ", " + fault_text + ")\n";
    }

private:
    bool quiet_, numbered_;
    std::string header_; // until written
};

} // namespace

std::unique_ptr<ReportWriter> text_writer(bool quiet, bool numbered)
{
    return std::make_unique<TextWriter>(quiet, numbered);
}

} // namespace selftest::report_parts
