// Real-time scheduling for the thread that measures the counters: SCHED_FIFO with the
// process's resident memory locked, where root, CAP_SYS_NICE or an RLIMIT_RTPRIO allow it.
#pragma once

#include "platform/platform.h"

namespace platform::host {

// Enter and leave may nest; only the outermost pair changes anything. Only the thread that
// entered is made real-time, so a display thread beside it keeps its normal share.
class RealtimeScheduling final : public Scheduling {
public:
    bool enter_realtime() override;
    void leave_realtime() override;
};

// Puts the thread that entered back to its normal scheduling and unlocks the memory, at once
// and whatever the nesting. Async-signal-safe (system calls and atomics only): a handler that
// ends the process while a check measures calls it before it does anything else.
void leave_realtime_now();

// Whether the calling thread runs real-time at this moment (for tests and benchmarks).
bool running_realtime();

} // namespace platform::host
