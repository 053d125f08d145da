// A fixed ring of key bytes under one lock, with the byte count readable without it.
#include "platform/terminal/key_queue.h"

#include <algorithm>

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
        waiting_.store(false); // a key is there: the reader no longer waits for one
    }
    ready_.notify_all();
    return true;
}

bool KeyQueue::wait_locked(std::unique_lock<std::mutex>& lock, const std::chrono::steady_clock::time_point* deadline)
{
    const auto queued = [this] { return count_.load(std::memory_order_relaxed) > 0; };
    if (queued()) return true;
    waiting_.store(true); // ordered against the display's frame_held
    if (auto hook = on_wait_) {
        lock.unlock();
        hook();
        lock.lock();
    }
    bool ready = true;
    if (deadline) ready = ready_.wait_until(lock, *deadline, queued);
    else ready_.wait(lock, queued);
    waiting_.store(false);
    return ready;
}

// At most a day at a time, so that no timeout overflows the clock; the caller asks again. A wait
// of no time still tells the display that the reader waits, so what was drawn goes out.
bool KeyQueue::wait_key(std::int64_t timeout_ns)
{
    if (key_ready()) return true;
    constexpr std::int64_t longest_ns = 86'400'000'000'000;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::nanoseconds(std::clamp(timeout_ns, std::int64_t{0}, longest_ns));
    std::unique_lock lock(mutex_);
    return wait_locked(lock, &deadline);
}

int KeyQueue::get_key()
{
    std::unique_lock lock(mutex_);
    wait_locked(lock, nullptr);
    const std::uint8_t byte = bytes_[head_];
    head_ = (head_ + 1) % capacity;
    const std::size_t count = count_.load(std::memory_order_relaxed) - 1;
    count_.store(count, std::memory_order_release);
    void (*room_now)() = nullptr;
    if (wanted_room_ != 0 && capacity - count >= wanted_room_) {
        wanted_room_ = 0;
        room_now = on_room_;
    }
    lock.unlock();
    if (room_now) room_now();
    return byte;
}

bool KeyQueue::key_ready() { return count_.load(std::memory_order_acquire) > 0; }

void KeyQueue::clear()
{
    void (*room_now)() = nullptr;
    {
        std::lock_guard lock(mutex_);
        head_ = 0;
        count_.store(0, std::memory_order_release);
        if (wanted_room_ != 0) room_now = on_room_;
        wanted_room_ = 0;
    }
    if (room_now) room_now();
}

std::size_t KeyQueue::room() const { return capacity - count_.load(std::memory_order_acquire); }

bool KeyQueue::ask_for_room(std::size_t bytes)
{
    // Room only grows but by push, which is the asker's own: enough now stays enough.
    if (capacity - count_.load(std::memory_order_acquire) >= bytes) return true;
    std::lock_guard lock(mutex_);
    if (capacity - count_.load(std::memory_order_relaxed) >= bytes) return true;
    wanted_room_ = bytes;
    return false;
}

void KeyQueue::set_hooks(void (*on_room)(), void (*on_wait)())
{
    std::lock_guard lock(mutex_);
    on_room_ = on_room;
    on_wait_ = on_wait;
}

} // namespace platform::terminal
