// The keyboard's type-ahead buffer: the display thread puts decoded PC keys in, the system's
// con_getkey waits on it and con_key_ready only looks at a count.
#pragma once

#include "platform/platform.h"
#include "platform/terminal/key_decode.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace platform::terminal {

class KeyQueue final : public Keyboard {
public:
    // Room for this many key bytes; a key that does not fit whole is dropped, as the BIOS
    // drops keys typed into a full buffer.
    static constexpr std::size_t capacity = 64;

    bool push(const PcKey& key); // any thread; false when dropped
    int get_key() override;      // blocks until a byte is there
    bool key_ready() override;   // no lock, no system call
    void clear();

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::array<std::uint8_t, capacity> bytes_{};
    std::size_t head_ = 0; // next byte to read
    std::atomic<std::size_t> count_{0};
};

} // namespace platform::terminal
