// The type-ahead buffer: keys in order, extended keys whole, a full buffer refuses keys, and
// the hooks that ask for room and tell of a reader waiting.
#include "platform/terminal/key_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <thread>

namespace {

using platform::terminal::extended_key;
using platform::terminal::KeyQueue;
using platform::terminal::ordinary_key;
using platform::terminal::PcKey;

TEST(KeyQueue, KeysComeOutInOrderAndReadyOnlyLooks)
{
    KeyQueue q;
    EXPECT_FALSE(q.key_ready());
    EXPECT_TRUE(q.push(ordinary_key('a')));
    EXPECT_TRUE(q.push(extended_key(59)));
    // An empty key is refused and leaves nothing behind: the reads below go straight from 'a' to
    // the 0 that starts key 59.
    EXPECT_FALSE(q.push(PcKey{}));
    EXPECT_TRUE(q.key_ready());
    EXPECT_TRUE(q.key_ready());
    EXPECT_EQ(q.get_key(), 'a');
    EXPECT_EQ(q.get_key(), 0);
    // An extended key is read in two calls, 0 and then its code, so a key counts as ready while
    // only the second byte is left.
    EXPECT_TRUE(q.key_ready());
    EXPECT_EQ(q.get_key(), 59);
    EXPECT_FALSE(q.key_ready());
}

TEST(KeyQueue, FullBufferDropsWholeKeysAndWrapsAround)
{
    KeyQueue q;
    // Leaves one byte free, so the two-byte key is refused whole, 'y' takes the last place and 'z'
    // finds none.
    for (std::size_t i = 0; i + 1 < KeyQueue::capacity; ++i) ASSERT_TRUE(q.push(ordinary_key('x')));
    EXPECT_FALSE(q.push(extended_key(72))) << "an extended key needs both bytes free";
    EXPECT_TRUE(q.push(ordinary_key('y')));
    EXPECT_FALSE(q.push(ordinary_key('z')));
    for (std::size_t i = 0; i + 1 < KeyQueue::capacity; ++i) ASSERT_EQ(q.get_key(), 'x');
    EXPECT_EQ(q.get_key(), 'y');
    // The ring goes on past its end.
    for (int round = 0; round < 3; ++round) {
        // Each round queues 40 bytes and drains them again. The first key has code 0 and is read
        // as 0, 0, yet unlike PcKey{} it is accepted.
        for (int i = 0; i < 20; ++i) ASSERT_TRUE(q.push(extended_key(static_cast<std::uint8_t>(i))));
        for (int i = 0; i < 20; ++i) {
            ASSERT_EQ(q.get_key(), 0);
            ASSERT_EQ(q.get_key(), i);
        }
    }
    EXPECT_FALSE(q.key_ready());
}

TEST(KeyQueue, GetKeyWaitsForAnotherThread)
{
    KeyQueue q;
    // Either thread may get there first, so the reads must work both when the key is already
    // queued and when it is still to come.
    std::thread producer([&] { q.push(extended_key(80)); });
    EXPECT_EQ(q.get_key(), 0);
    EXPECT_EQ(q.get_key(), 80);
    producer.join();
}

std::atomic<int> room_calls{0};
std::atomic<int> wait_calls{0};

TEST(KeyQueue, RoomAskedForIsReportedOnceWhenTheReaderMakesIt)
{
    room_calls = 0;
    KeyQueue q;
    q.set_hooks([] { ++room_calls; }, nullptr);
    EXPECT_TRUE(q.ask_for_room(3));
    for (std::size_t i = 0; i < KeyQueue::capacity - 1; ++i) ASSERT_TRUE(q.push(ordinary_key('k')));
    EXPECT_EQ(q.room(), 1u);
    // One byte is free here, so the request stays open: the first read makes 2, the second makes 3
    // and runs the hook.
    EXPECT_FALSE(q.ask_for_room(3));
    EXPECT_EQ(q.get_key(), 'k');
    EXPECT_EQ(room_calls, 0) << "2 free of the 3 asked for";
    EXPECT_EQ(q.get_key(), 'k');
    EXPECT_EQ(room_calls, 1);
    EXPECT_EQ(q.get_key(), 'k');
    EXPECT_EQ(room_calls, 1) << "once per request";
    // Three reads have left 4 bytes free, so this request is met at once and owes no call. The
    // next one needs an empty buffer, which clear() provides.
    EXPECT_TRUE(q.ask_for_room(3));
    EXPECT_FALSE(q.ask_for_room(KeyQueue::capacity));
    q.clear();
    EXPECT_EQ(room_calls, 2) << "clearing makes room too";
    EXPECT_EQ(q.room(), KeyQueue::capacity);
}

TEST(KeyQueue, TheWaitHookRunsOnlyWhenNothingIsQueued)
{
    wait_calls = 0;
    KeyQueue q;
    q.set_hooks(nullptr, [] { ++wait_calls; });
    ASSERT_TRUE(q.push(ordinary_key('a')));
    EXPECT_EQ(q.get_key(), 'a');
    EXPECT_EQ(wait_calls, 0);
    EXPECT_FALSE(q.reader_waiting());
    // The count is raised on the reader's thread and polled on this one, hence the atomic. Nothing
    // is pushed until the hook has run, so the reader is still waiting at the check below.
    std::thread reader([&] { EXPECT_EQ(q.get_key(), 'b'); });
    while (wait_calls == 0) std::this_thread::yield();
    EXPECT_TRUE(q.reader_waiting());
    ASSERT_TRUE(q.push(ordinary_key('b')));
    reader.join();
    EXPECT_FALSE(q.reader_waiting());
}

// A wait up to a timeout: at once when a key is queued, false when none came, and woken by a
// key from another thread; meanwhile the reader counts as waiting, as in get_key. Nothing is
// consumed.
TEST(KeyQueue, WaitKeyEndsWithAKeyOrItsTimeout)
{
    wait_calls = 0;
    KeyQueue q;
    q.set_hooks(nullptr, [] { ++wait_calls; });
    ASSERT_TRUE(q.push(ordinary_key('a')));
    EXPECT_TRUE(q.wait_key(1'000'000'000'000));
    EXPECT_EQ(wait_calls, 0);
    EXPECT_EQ(q.get_key(), 'a');
    EXPECT_FALSE(q.wait_key(1'000'000)) << "1 ms without a key";
    EXPECT_EQ(wait_calls, 1);
    EXPECT_FALSE(q.reader_waiting());
    EXPECT_FALSE(q.wait_key(0));
    EXPECT_FALSE(q.wait_key(-5));
    EXPECT_EQ(wait_calls, 3) << "a wait of no time still lets the display send its frame";
    std::thread waiter([&] { EXPECT_TRUE(q.wait_key(std::numeric_limits<std::int64_t>::max())); });
    while (wait_calls < 4) std::this_thread::yield();
    EXPECT_TRUE(q.reader_waiting());
    ASSERT_TRUE(q.push(extended_key(80)));
    waiter.join();
    EXPECT_FALSE(q.reader_waiting());
    EXPECT_EQ(q.get_key(), 0);
    EXPECT_EQ(q.get_key(), 80);
}

} // namespace

namespace {

std::atomic<int> waits_told{0};

// wait_key consumes nothing, tells the display that the reader waits (as get_key does), and
// comes back with a key pushed from another thread, or false once its timeout has passed.
TEST(KeyQueue, WaitKeyWaitsForAKeyOrItsTimeout)
{
    KeyQueue q;
    waits_told = 0;
    q.set_hooks(nullptr, [] { ++waits_told; });
    EXPECT_FALSE(q.wait_key(0));
    EXPECT_EQ(waits_told.load(), 1);
    std::thread pusher([&] {
        while (!q.reader_waiting()) std::this_thread::yield();
        q.push(ordinary_key('k'));
    });
    EXPECT_TRUE(q.wait_key(3'600'000'000'000));
    pusher.join();
    EXPECT_FALSE(q.reader_waiting());
    EXPECT_TRUE(q.wait_key(3'600'000'000'000)) << "a key already there: at once";
    EXPECT_EQ(waits_told.load(), 2);
    EXPECT_EQ(q.get_key(), 'k');
}

} // namespace
