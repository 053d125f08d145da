// How vx420-io writes its results: text for people and shell scripts, one JSON document for the
// whole run, or JSON lines (one object a command, and a line per watch event as it happens).
#pragma once

#include "io/operations.h"
#include "io/settings.h"
#include "io/watch.h"
#include "platform/host/signal_name.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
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
    void watch_start(const std::vector<LineValue>& levels, std::int64_t time_ns); // flushed at once
    void watch_event(const WatchEvent& event);                                    // flushed at once
    void watch_summary(const WatchSummary& summary);
    // json: the document, one object or an array of one per command.
    void finish();

private:
    void result(nlohmann::json doc);

    IoFormat format_;
    std::FILE* out_;
    std::FILE* err_;
    nlohmann::json results_ = nlohmann::json::array();
    nlohmann::json events_ = nlohmann::json::array(); // json: the watch under way
    nlohmann::json start_;
};

using platform::host::signal_name;

} // namespace io
