// How vx420-io writes its results: text for people and shell scripts, one JSON document for the
// whole run, or JSON lines (one object a command, and a line per watch event as it happens).
#pragma once

#include "io/info.h"
#include "io/operations.h"
#include "io/settings.h"
#include "io/watch.h"
#include "platform/host/signal_name.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace io {

class Printer {
public:
    Printer(IoFormat format, std::FILE* out, std::FILE* err) : format_(format), out_(out), err_(err) {}

    void get(const std::vector<LineValue>& values);
    void set(const SetResult& result);
    void counter_load(const CounterLoadResult& result, const IoCommand& command);
    void counter_read(const CounterReading& reading);
    void counter_status(int counter, std::uint8_t status);
    void info(const BoardInfo& info);
    // utc: the wall-clock time of the start, "2027-01-04T13:03:56.123456Z".
    void watch_start(const std::vector<LineValue>& levels, std::int64_t time_ns, const std::string& utc); // flushed
    // A warning that goes with every reading from now on: on stderr once, in each JSON result.
    void warn_readings(const std::string& warning);
    void watch_event(const WatchEvent& event); // flushed at once
    void watch_summary(const WatchSummary& summary);
    // json: the document, one object or an array of one per command.
    void finish();

private:
    void result(nlohmann::json doc);
    void reading(nlohmann::json doc); // a result that reads the board: the warning goes with it

    IoFormat format_;
    std::FILE* out_;
    std::FILE* err_;
    nlohmann::json results_ = nlohmann::json::array();
    nlohmann::json events_ = nlohmann::json::array(); // json: the watch under way
    nlohmann::json start_;
    std::string warning_;
};

using platform::host::signal_name;

} // namespace io
