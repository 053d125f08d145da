// The handler records the signal, and acts only on a second one where the program asked it to.
#include "platform/host/stop_signals.h"

#include <csignal>
#include <cstddef>
#include <unistd.h>

namespace platform::host {

namespace {

constexpr std::array<int, 3> stop_signals = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> stopping{0};
// Set before the handlers are installed and left alone while they are.
SecondSignal second_signal = SecondSignal::asks_again;
SafeNow safe_now_hook = nullptr;

extern "C" void on_stop_signal(int signal)
{
    if (second_signal == SecondSignal::ends_now && stopping.load(std::memory_order_relaxed) != 0) {
        if (safe_now_hook) safe_now_hook();
        ::_exit(128 + signal);
    }
    stopping.store(signal, std::memory_order_relaxed);
}

} // namespace

StopSignals::StopSignals(SecondSignal second, SafeNow safe_now)
{
    second_signal = second;
    safe_now_hook = safe_now;
    stopping.store(0);
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (int s : stop_signals) sigaddset(&action.sa_mask, s); // one handler at a time
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < stop_signals.size(); ++i) {
        // One ignored when the program starts (nohup, a shell's background job) stays ignored,
        // as a shell expects of its commands.
        sigaction(stop_signals[i], nullptr, &saved_[i]);
        if (saved_[i].sa_handler != SIG_IGN || (saved_[i].sa_flags & SA_SIGINFO) != 0)
            sigaction(stop_signals[i], &action, nullptr);
    }
}

StopSignals::~StopSignals()
{
    for (std::size_t i = 0; i < stop_signals.size(); ++i) sigaction(stop_signals[i], &saved_[i], nullptr);
    safe_now_hook = nullptr;
    second_signal = SecondSignal::asks_again;
}

const std::atomic<int>& stop_signal() { return stopping; }

} // namespace platform::host
