// What the report's formats share: the lines of text that name tests and faults, the JSON of a
// run and of the summary, and each format's writer. Internal to the report's files.
#pragma once

#include "selftest/counters_test.h"
#include "selftest/diagnosis.h"
#include "selftest/report.h"
#include "selftest/selftest.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace selftest::report_parts {

using Json = nlohmann::ordered_json;

std::string pin_text(const PinName& p);             // "PA3 pin 39"
std::string fault_line(const Fault& f);             // the fault with its evidence, one line
std::string counters_line(const CountersResult& c); // "counters: PASS (counter 0 OK, ...)"
std::string loopback_line(const RunResult& r);      // "loopback: FAIL (1 line fault)"
std::size_t line_fault_count(const RunResult& r);
// Which test's verdict a fault explains: a counter's and an absent board's the counters test's,
// every other the loopback test's.
inline bool counters_fault(FaultKind k) { return k == FaultKind::counter || k == FaultKind::no_board; }
std::string_view verdict(const Summary& s); // "pass", "fail" or "interrupted"
// "interrupted by SIGINT after 3 runs", or "... after the last run (3 runs)" when the signal came
// during the last run, too late to stop it.
std::string interruption(const Summary& s);

// Said once when the counter checks could not have real-time priority, with the remedy.
inline constexpr std::string_view realtime_note =
    "note: the counter checks ran without real-time priority, so a busy machine may leave a counter "
    "not measured; give the program CAP_SYS_NICE (setcap cap_sys_nice+ep) or a real-time limit (ulimit -r 1)";
// "vx420-selftest 1.0.0, board at 768 (simulated), host NAME, started ...Z, label TEXT"
std::string header_line(const ReportHeader& h);

Json fault_json(const Fault& f);
// readings: the loopback's every step, as the first run and failed runs give them.
Json run_json(const RunResult& r, bool readings);
Json header_json(const ReportHeader& h);
Json summary_json(const Summary& s, const ReportHeader& h);

std::unique_ptr<ReportWriter> text_writer(bool quiet, bool numbered);
std::unique_ptr<ReportWriter> json_writer(bool quiet);
std::unique_ptr<ReportWriter> jsonl_writer(bool quiet);
std::unique_ptr<ReportWriter> junit_writer();
std::unique_ptr<ReportWriter> tap_writer();

std::string junit_setup_error(const ReportHeader& h, std::string_view message);

} // namespace selftest::report_parts
