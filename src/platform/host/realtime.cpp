// Only system calls and atomics, so that a signal handler may undo what enter_realtime did.
#include "platform/host/realtime.h"

#include <atomic>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

namespace platform::host {

namespace {

// The lowest real-time priority: above every normal process, below the kernel's own threads,
// and the one an RLIMIT_RTPRIO of 1 already allows.
constexpr int realtime_priority = 1;

std::atomic<int> depth{0};
std::atomic<pid_t> raised_thread{0}; // 0: nothing to undo
std::atomic<int> saved_policy{SCHED_OTHER};
std::atomic<int> saved_priority{0};
std::atomic<bool> memory_locked{false};

} // namespace

bool RealtimeScheduling::enter_realtime()
{
    if (depth.fetch_add(1) > 0) return running_realtime();
    const pid_t thread = ::gettid();
    const int policy = ::sched_getscheduler(thread);
    sched_param param{};
    if (policy < 0 || ::sched_getparam(thread, &param) != 0) return false;
    const int plain = policy & ~SCHED_RESET_ON_FORK;
    if (plain == SCHED_FIFO || plain == SCHED_RR) return true; // already real-time: leave it be
    sched_param fifo{};
    fifo.sched_priority = realtime_priority;
    // Refused without the right to it: the checks run at normal priority, as they always could.
    if (::sched_setscheduler(thread, SCHED_FIFO | SCHED_RESET_ON_FORK, &fifo) != 0) return false;
    saved_policy = policy;
    saved_priority = param.sched_priority;
    raised_thread = thread;
    // Pages already resident stay so; MCL_ONFAULT does not fault in the untouched reservations
    // (a sanitizer's shadow memory is terabytes of them).
    memory_locked = ::mlockall(MCL_CURRENT | MCL_ONFAULT) == 0;
    return true;
}

void RealtimeScheduling::leave_realtime()
{
    if (depth.load() <= 0) return;
    if (depth.fetch_sub(1) > 1) return;
    leave_realtime_now();
}

void leave_realtime_now()
{
    depth = 0;
    const pid_t thread = raised_thread.exchange(0);
    if (thread == 0) return;
    sched_param param{};
    param.sched_priority = saved_priority;
    ::sched_setscheduler(thread, saved_policy, &param);
    if (memory_locked.exchange(false)) ::munlockall();
}

bool running_realtime()
{
    const int policy = ::sched_getscheduler(::gettid());
    return policy >= 0 && (policy & ~SCHED_RESET_ON_FORK) == SCHED_FIFO;
}

} // namespace platform::host
