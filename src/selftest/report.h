// The selftest's report in each of its formats, written piece by piece as the runs end: the
// beginning, one piece per run, and the end with the summary, so nothing waits for the last run.
#pragma once

#include "platform/host/signal_name.h"
#include "selftest/selftest.h"
#include "selftest/settings.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace selftest {

// The version of the JSON and JSON Lines reports' layout; it changes when a field changes meaning.
inline constexpr int report_schema_version = 3;

// What every format says about the invocation before any run.
struct ReportHeader {
    std::string version; // the tool's, "1.0.0"
    std::uint16_t base = 768;
    std::string backend;                // "simulated" or "real ports"
    std::string label;                  // --label; empty without one
    std::string host;                   // this PC's host name
    std::int64_t started_unix_ms = 0;   // the wall clock when the invocation started
    std::string trace;                  // --trace's file; empty without one
    bool trace_failed_and_last = false; // the trace keeps only the failed runs and the last
};

// "2026-12-24T15:00:00Z" (utc) or "2026-12-24T15:00:00" (for JUnit, which takes no zone).
std::string iso8601(std::int64_t unix_ms, bool utc_suffix = true);
using platform::host::signal_name;

class ReportWriter {
public:
    virtual ~ReportWriter() = default;
    virtual std::string begin(const ReportHeader& header) = 0;
    virtual std::string run(const RunResult& run) = 0;
    virtual std::string end(const Summary& summary) = 0;
};

// numbered: more than one run may come, so each run's text lines say which run they belong to.
std::unique_ptr<ReportWriter> report_writer(ReportFormat format, bool quiet, bool numbered);

// An error that ended the invocation before any test, for the formats other programs read: a
// JSON object (json, jsonl), a test suite with an error (junit), "Bail out!" (tap); empty for
// text, whose error is the stderr line alone.
std::string setup_error_report(ReportFormat format, const ReportHeader& header, std::string_view message, int status);

// The whole report of runs already made, as the command would have written it piece by piece.
std::string whole_report(ReportFormat format, const ReportHeader& header, const SelftestRun& run);
// Shorthands for the tests: text and JSON with a header of the run's board and no label.
std::string text_report(const SelftestRun& run);
std::string json_report(const SelftestRun& run);

} // namespace selftest
