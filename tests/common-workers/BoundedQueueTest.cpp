#include "common/BoundedQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(BoundedQueue, FullPushFailsWithoutBlockingAndKeepsTheItem) {
    BoundedQueue<std::unique_ptr<int>> queue(2);
    EXPECT_TRUE(queue.TryPush(std::make_unique<int>(1)));
    EXPECT_TRUE(queue.TryPush(std::make_unique<int>(2)));
    auto third = std::make_unique<int>(3);
    EXPECT_FALSE(queue.TryPush(std::move(third)));
    ASSERT_TRUE(third);  // the producer still has it, to drop and count
    EXPECT_EQ(queue.Size(), 2u);
    // A lower limit is full earlier; one above the capacity does not raise it.
    EXPECT_FALSE(queue.TryPushWithin(std::move(third), 1));
    EXPECT_FALSE(queue.TryPushWithin(std::move(third), 100));
    EXPECT_EQ(*queue.TryPop().value(), 1);
    EXPECT_TRUE(queue.TryPushWithin(std::move(third), 2));
    EXPECT_EQ(*queue.TryPop().value(), 2);
    EXPECT_EQ(*queue.TryPop().value(), 3);
    EXPECT_FALSE(queue.TryPop());
}

// Each way a wait ends: an item, the timeout, a wake, a close.
TEST(BoundedQueue, PopWaitsUntilItemTimeoutWakeOrClose) {
    BoundedQueue<int> queue(4);
    auto t0 = Clock::now();
    EXPECT_FALSE(queue.PopFor(30ms));
    EXPECT_GE(Clock::now() - t0, 30ms);

    std::thread producer([&] {
        std::this_thread::sleep_for(20ms);
        queue.TryPush(7);
    });
    EXPECT_EQ(queue.PopFor(10s), 7);
    producer.join();

    for (bool close : {false, true}) {
        std::thread waker([&] {
            std::this_thread::sleep_for(20ms);
            close ? queue.Close() : queue.Wake();
        });
        t0 = Clock::now();
        EXPECT_FALSE(queue.WaitForItems(10s)) << close;
        EXPECT_LT(Clock::now() - t0, 5s) << close;
        waker.join();
    }
}

TEST(BoundedQueue, CloseRefusesPushesButKeepsQueuedItems) {
    BoundedQueue<int> queue(4);
    queue.TryPush(1);
    queue.TryPush(2);
    queue.Close();
    EXPECT_FALSE(queue.TryPush(3));
    EXPECT_EQ(queue.PopFor(10s), 1);
    EXPECT_EQ(queue.TakeAll(), std::deque<int>{2});
    EXPECT_FALSE(queue.PopFor(10s));  // closed and empty: no wait
    queue.Reopen();
    EXPECT_TRUE(queue.TryPush(3));
}

// Producers never block on a slow consumer; what is not refused arrives once,
// in order per producer.
TEST(BoundedQueue, ProducersCountWhatTheyDrop) {
    BoundedQueue<int> queue(8);
    constexpr int kProducers = 3;
    constexpr int kEach = 5000;
    std::atomic<int> dropped{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i)
                if (!queue.TryPush(p * kEach + i)) ++dropped;
        });
    }
    std::vector<int> last(kProducers, -1);
    int received = 0;
    std::thread consumer([&] {
        while (auto v = queue.PopFor(10s)) {
            const int p = *v / kEach;
            EXPECT_GT(*v, last[p]);
            last[p] = *v;
            ++received;
        }
    });
    for (auto& t : producers) t.join();
    queue.Close();
    consumer.join();
    EXPECT_EQ(received + dropped, kProducers * kEach);
}

// A wake while nobody waits ends the next wait, once.
TEST(BoundedQueue, WakeIsKeptForTheNextWait) {
    BoundedQueue<int> queue(1);
    queue.Wake();
    auto t0 = Clock::now();
    EXPECT_FALSE(queue.WaitForItems(10s));
    EXPECT_LT(Clock::now() - t0, 5s);
    EXPECT_FALSE(queue.PopFor(20ms));
    EXPECT_GE(Clock::now() - t0, 20ms);
}

// The unbounded pop ends only on an item, a wake or a close.
TEST(BoundedQueue, UnboundedPopEndsOnItemWakeOrClose) {
    BoundedQueue<int> queue(2);
    queue.TryPush(5);
    EXPECT_EQ(queue.Pop(), 5);
    queue.Wake();
    EXPECT_FALSE(queue.Pop());
    std::optional<int> late = 0;
    std::thread consumer([&] { late = queue.Pop(); });
    queue.Close();  // before or during the wait
    consumer.join();
    EXPECT_FALSE(late);
    queue.Reopen();
    queue.TryPush(6);
    queue.Close();
    EXPECT_EQ(queue.Pop(), 6);  // closed, still queued
    EXPECT_FALSE(queue.Pop());
}

// The unbounded wait for items ends as the unbounded pop, and takes nothing.
TEST(BoundedQueue, UnboundedWaitForItemsEndsOnItemWakeOrClose) {
    BoundedQueue<int> queue(2);
    queue.Wake();
    EXPECT_FALSE(queue.WaitForItems());
    bool seen = false;
    std::thread consumer([&] { seen = queue.WaitForItems(); });
    queue.TryPush(7);  // before or during the wait
    consumer.join();
    EXPECT_TRUE(seen);
    EXPECT_EQ(queue.Size(), 1u);
    EXPECT_EQ(queue.Pop(), 7);
    std::thread closed([&] { seen = queue.WaitForItems(); });
    queue.Close();
    closed.join();
    EXPECT_FALSE(seen);
}
