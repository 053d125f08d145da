// The selftest's report: plain text for a person, or one JSON document for a script.
#pragma once

#include "selftest/selftest.h"

#include <string>

namespace selftest {

// One line per test of each run with its verdict, each fault on a line of its own, then
// "PASS" or "FAIL: N faults".
std::string text_report(const SelftestRun& run);
// One JSON document, ending in a newline.
std::string json_report(const SelftestRun& run);

} // namespace selftest
