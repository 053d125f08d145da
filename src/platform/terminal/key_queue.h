// The keyboard's type-ahead buffer: the display thread puts decoded PC keys in, the system's
// con_getkey waits on it and con_key_ready only looks at a count.
#pragma once

#include "platform/platform.h"
#include "platform/terminal/key_forms.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace platform::terminal {

class KeyQueue final : public Keyboard {
public:
    // Room for this many key bytes: the terminal is read as long as there is room, so a
    // Ctrl+C behind a long paste is still seen at once. Beyond it the filler asks for room
    // before it reads more, so keys wait in the terminal's own buffer rather than being lost.
    static constexpr std::size_t capacity = 64 * 1024;

    bool push(const PcKey& key);                     // any thread; false when it does not fit whole
    int get_key() override;                          // blocks until a byte is there
    bool key_ready() override;                       // no lock, no system call
    bool wait_key(std::int64_t timeout_ns) override; // as get_key waits, for timeout_ns at most
    void clear();

    std::size_t room() const;
    // True when room has at least `bytes` free now; otherwise false, and the room hook runs
    // once as soon as get_key has made that much room.
    bool ask_for_room(std::size_t bytes);
    // True while the reader waits in get_key or wait_key with nothing queued.
    bool reader_waiting() const { return waiting_.load(); }

    // Hooks run on the reader's thread, outside the lock: the room asked for is there; the
    // reader is about to wait for a key.
    void set_hooks(void (*on_room)(), void (*on_wait)());

private:
    // With the lock held: waits until a byte is queued or the deadline (if any) has passed;
    // true when one is there.
    bool wait_locked(std::unique_lock<std::mutex>& lock, const std::chrono::steady_clock::time_point* deadline);

    std::mutex mutex_;
    std::condition_variable ready_;
    std::array<std::uint8_t, capacity> bytes_{};
    std::size_t head_ = 0; // next byte to read
    std::atomic<std::size_t> count_{0};
    std::size_t wanted_room_ = 0; // 0: nobody asked
    std::atomic<bool> waiting_{false};
    void (*on_room_)() = nullptr;
    void (*on_wait_)() = nullptr;
};

} // namespace platform::terminal
