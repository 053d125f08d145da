// The type-ahead buffer: keys in order, extended keys whole, a full buffer drops keys.
#include "platform/terminal/key_queue.h"

#include <gtest/gtest.h>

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
    EXPECT_FALSE(q.push(PcKey{}));
    EXPECT_TRUE(q.key_ready());
    EXPECT_TRUE(q.key_ready());
    EXPECT_EQ(q.get_key(), 'a');
    EXPECT_EQ(q.get_key(), 0);
    EXPECT_TRUE(q.key_ready());
    EXPECT_EQ(q.get_key(), 59);
    EXPECT_FALSE(q.key_ready());
}

TEST(KeyQueue, FullBufferDropsWholeKeysAndWrapsAround)
{
    KeyQueue q;
    for (std::size_t i = 0; i + 1 < KeyQueue::capacity; ++i) ASSERT_TRUE(q.push(ordinary_key('x')));
    EXPECT_FALSE(q.push(extended_key(72))) << "an extended key needs both bytes free";
    EXPECT_TRUE(q.push(ordinary_key('y')));
    EXPECT_FALSE(q.push(ordinary_key('z')));
    for (std::size_t i = 0; i + 1 < KeyQueue::capacity; ++i) ASSERT_EQ(q.get_key(), 'x');
    EXPECT_EQ(q.get_key(), 'y');
    // The ring goes on past its end.
    for (int round = 0; round < 3; ++round) {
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
    std::thread producer([&] { q.push(extended_key(80)); });
    EXPECT_EQ(q.get_key(), 0);
    EXPECT_EQ(q.get_key(), 80);
    producer.join();
}

} // namespace
