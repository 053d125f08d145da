// The handlers record the first signal and act only on a second one.
#include "platform/host/stop_signals.h"

#include <csignal>
#include <unistd.h>

namespace platform::host {

namespace {

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t first_signal = 0;
SafeNow safe_now_hook = nullptr;

extern "C" void on_stop_signal(int signal)
{
    if (first_signal == 0) {
        first_signal = signal;
        return;
    }
    if (safe_now_hook) safe_now_hook();
    ::_exit(128 + signal);
}

} // namespace

void catch_stop_signals(SafeNow safe_now)
{
    safe_now_hook = safe_now;
    first_signal = 0;
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (int s : stop_signals) sigaddset(&action.sa_mask, s); // one handler at a time
    action.sa_flags = SA_RESTART;
    for (int s : stop_signals) sigaction(s, &action, nullptr);
}

void release_stop_signals()
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int s : stop_signals) sigaction(s, &action, nullptr);
    safe_now_hook = nullptr;
}

int stop_signal() { return first_signal; }

} // namespace platform::host
