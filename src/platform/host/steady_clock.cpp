// Nanoseconds of the host's monotonic clock since the machine started.
#include "platform/host/steady_clock.h"

namespace platform::host {

std::int64_t SteadyClock::now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - zero_).count();
}

} // namespace platform::host
