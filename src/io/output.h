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
    // Whether a write to out has failed: what comes after it is not written.
    bool failed() const { return error_ != 0; }
    // Flushes out; false, with "<program>: write error: ..." told on err, when anything written
    // did not reach it.
    bool complete();

private:
    void result(nlohmann::json doc);
    // text to out, flushed when flush; the first failure is kept and ends the output.
    void emit(const std::string& text, bool flush);
    void reading(nlohmann::json doc); // a result that reads the board: the warning goes with it

    IoFormat format_;
    std::FILE* out_;
    std::FILE* err_;
    int error_ = 0; // errno of the first failed write
    nlohmann::json results_ = nlohmann::json::array();
    nlohmann::json events_ = nlohmann::json::array(); // json: the watch under way
    nlohmann::json start_;
    std::string warning_;
};

using platform::host::signal_name;

} // namespace io
