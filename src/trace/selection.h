// Which of a trace's events a command shows: a time window, a chip, a register. A command
// still decodes every access (the chips' state depends on all of them) and shows only these.
#pragma once

#include "trace/decoder.h"
#include "trace/settings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trace {

// "1500" (microseconds, as the trace writes them), "22.088ms", "1.5s", "250us"; a leading
// "+" makes it relative to the first access. False when it is none.
bool parse_time(std::string_view text, TimeSpec& time);

// The window in the trace's own microseconds once its first access is known.
struct Window {
    std::int64_t from = 0;
    std::int64_t to = INT64_MAX;
};
Window resolve(const Selection& selection, std::int64_t first_us);

// The event is about the chip and register chosen: a control word, latch or read-back counts
// for the counters it names, a port C bit set/reset for port C, a mode word for every port.
bool selects(const Selection& selection, const Event& event);
// Whether the chosen chip and register include this address (base-relative offset).
bool selects_offset(const Selection& selection, int offset);

// An event cut to the window: a run keeps the accesses that fall inside it, spread evenly over
// its time as the trace has them. False when none does.
bool clip(Event& event, const Window& window);
// The same for a trace line: how many of its accesses fall inside, and when the first and last.
bool clip(Access& access, const Window& window);

} // namespace trace
