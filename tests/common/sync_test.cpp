#include "common/WCritSec.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

TEST(WCritSec, IsRecursiveForTheOwner) {
    WCritSec lock;
    EXPECT_EQ(lock.Lock(0), 1);
    EXPECT_EQ(lock.Lock(0), 1);  // would deadlock if not re-entrant
    {
        AutoSyncLock again(&lock);
    }
    EXPECT_EQ(lock.Unlock(), 1);
    EXPECT_EQ(lock.Unlock(), 1);
}

TEST(WCritSec, ExcludesOtherThreadsUntilFullyReleased) {
    WCritSec lock;
    std::atomic<bool> started{false};
    std::atomic<bool> entered{false};
    lock.Lock(0);
    lock.Lock(0);
    std::thread other([&] {
        started = true;
        AutoSyncLock guard(&lock);
        entered = true;
    });
    lock.Unlock();
    while (!started) std::this_thread::yield();
    // A quiet spell: the other thread is at the lock and may not get it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered.load()) << "one Unlock of two must not release the lock";
    lock.Unlock();
    other.join();
    EXPECT_TRUE(entered.load());
}

TEST(AutoSyncLock, NullObjectDoesNothing) {
    AutoSyncLock guard(nullptr);
    SUCCEED();
}

TEST(WCritSec, CountsStayExactUnderContention) {
    WCritSec lock;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) { AutoSyncLock guard(&lock); ++counter; }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 8 * 20000);
}
