// What an invocation of the selftest asks for: which tests on which board address, when the runs
// end, and how the report is written. A plain record; the command line fills it.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <string>

namespace selftest {

// text for a person; json one document; jsonl one compact object per run as it ends; junit and
// tap for CI servers and line systems.
enum class ReportFormat : std::uint8_t { text, json, jsonl, junit, tap };

struct Settings {
    std::string trace; // the register trace's file, named in the report; empty without one
    std::uint16_t base = platform::default_board_address; // the address the test uses, as the dialog's choice
    bool counters = true;
    bool loopback = false; // only with plug_loopback
    bool plug_loopback = false;
    ReportFormat format = ReportFormat::text;
    std::uint32_t repeat = 1; // with until_fail: the most runs, 0 for no limit
    bool until_fail = false;
    std::int64_t duration_ms = 0; // no run starts after it; 0 for no time limit
    bool quiet = false;           // the verdict only
    std::string label;            // a serial number or station name for the report
    bool operator==(const Settings&) const = default;
};

} // namespace selftest
