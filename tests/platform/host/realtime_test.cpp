// The measuring thread's real-time section: SCHED_FIFO and locked memory inside it where the
// process may have them, the thread's own scheduling and unlocked memory after it in every
// case, nesting, the signal-safe way back, and silence where the right is missing.
#include "platform/host/realtime.h"
#include "support/as_user.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

// AddressSanitizer turns mlockall into nothing: there no memory is ever locked.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool locking_works = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool locking_works = false;
#else
constexpr bool locking_works = true;
#endif
#else
constexpr bool locking_works = true;
#endif

using platform::host::RealtimeScheduling;
using platform::host::running_realtime;

// Whether a fresh thread of this process may make itself SCHED_FIFO: the right the section uses.
bool may_run_realtime()
{
    bool allowed = false;
    std::thread probe([&] {
        sched_param p{};
        p.sched_priority = 1;
        allowed = ::sched_setscheduler(0, SCHED_FIFO, &p) == 0;
    });
    probe.join();
    return allowed;
}

// The process's locked memory in kB, from /proc/self/status.
long locked_kb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmLck:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

TEST(Realtime, OnlyInsideTheSectionAndBackToTheThreadsOwnScheduling)
{
    const bool allowed = may_run_realtime();
    RealtimeScheduling scheduling;
    ASSERT_FALSE(running_realtime());
    ASSERT_EQ(locked_kb(), 0);

    scheduling.enter_realtime();
    EXPECT_EQ(running_realtime(), allowed);
    // Root may lock any amount; others up to RLIMIT_MEMLOCK, which a test process exceeds.
    EXPECT_EQ(locked_kb() > 0, locking_works && allowed && ::geteuid() == 0)
        << "memory locked while measuring, where allowed";
    scheduling.enter_realtime(); // nested: the inner pair changes nothing
    scheduling.leave_realtime();
    EXPECT_EQ(running_realtime(), allowed) << "still inside the outer section";
    scheduling.leave_realtime();
    EXPECT_FALSE(running_realtime());
    EXPECT_EQ(::sched_getscheduler(0), SCHED_OTHER);
    EXPECT_EQ(locked_kb(), 0);
    scheduling.leave_realtime(); // one leave too many is harmless
    EXPECT_FALSE(running_realtime());

    // The signal path's way back ends every nesting at once.
    scheduling.enter_realtime();
    scheduling.enter_realtime();
    platform::host::leave_realtime_now();
    EXPECT_FALSE(running_realtime());
    EXPECT_EQ(locked_kb(), 0);
    scheduling.leave_realtime();
    scheduling.leave_realtime();
    EXPECT_FALSE(running_realtime());

    // Another thread's section leaves this one alone.
    scheduling.enter_realtime();
    bool other = true;
    std::thread display([&] { other = running_realtime(); });
    display.join();
    EXPECT_FALSE(other) << "only the measuring thread is raised";
    scheduling.leave_realtime();
}

TEST(Realtime, WithoutTheRightItCarriesOnSilently)
{
    // Made nobody, the process keeps only what RLIMIT_RTPRIO grants (0 by default: nothing).
    const std::optional<std::string> seen = testing_support::run_unprivileged([] {
        rlimit limit{};
        ::getrlimit(RLIMIT_RTPRIO, &limit);
        RealtimeScheduling scheduling;
        std::string s;
        scheduling.enter_realtime();
        s += running_realtime() == (limit.rlim_cur >= 1) ? "as allowed, " : "against the limit, ";
        scheduling.leave_realtime();
        s += ::sched_getscheduler(0) == SCHED_OTHER && locked_kb() == 0 ? "then normal" : "then changed";
        return s;
    });
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(*seen, "as allowed, then normal");
}

} // namespace
