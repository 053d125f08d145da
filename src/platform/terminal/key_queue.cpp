// A fixed ring of key bytes under one lock, with the byte count readable without it.
#include "platform/terminal/key_queue.h"

namespace platform::terminal {

bool KeyQueue::push(const PcKey& key)
{
    if (key.kind != PcKey::key) return false;
    {
        std::lock_guard lock(mutex_);
        const std::size_t count = count_.load(std::memory_order_relaxed);
        if (count + key.count > capacity) return false;
        for (std::size_t i = 0; i < key.count; ++i) bytes_[(head_ + count + i) % capacity] = key.bytes[i];
        count_.store(count + key.count, std::memory_order_release);
    }
    ready_.notify_one();
    return true;
}

int KeyQueue::get_key()
{
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return count_.load(std::memory_order_relaxed) > 0; });
    const std::uint8_t byte = bytes_[head_];
    head_ = (head_ + 1) % capacity;
    count_.store(count_.load(std::memory_order_relaxed) - 1, std::memory_order_release);
    return byte;
}

bool KeyQueue::key_ready() { return count_.load(std::memory_order_acquire) > 0; }

void KeyQueue::clear()
{
    std::lock_guard lock(mutex_);
    head_ = 0;
    count_.store(0, std::memory_order_release);
}

} // namespace platform::terminal
