/*
 * Checks a recursive lock and the guard that holds an ISyncObject for a scope. The lock is tested
 * with real threads, for re-entry, exclusion and exact counting. The guard is also tested on an
 * object that only counts its calls, which shows when it locks and unlocks.
 */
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
    // started only shows that the thread runs; entered turns true once the guard has the lock.
    std::thread other([&] {
        started = true;
        AutoSyncLock guard(&lock);
        entered = true;
    });
    // Two Lock calls were made, so this brings the count from 2 to 1 and the lock stays with this
    // thread.
    lock.Unlock();
    while (!started) std::this_thread::yield();
    // A quiet spell: the other thread is at the lock and may not get it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered.load()) << "one Unlock of two must not release the lock";
    lock.Unlock();
    // Joining before the second Unlock would leave both threads waiting for each other.
    other.join();
    EXPECT_TRUE(entered.load());
}

// Counts the calls the guard makes, in order.
class CountingSync : public ISyncObject {
public:
    int32_t Lock(uint32_t timeoutMs) override {
        ++locks;
        lastTimeout = timeoutMs;
        return 1;
    }
    int32_t Unlock() override {
        ++unlocks;
        return 1;
    }
    int locks = 0;
    int unlocks = 0;
    uint32_t lastTimeout = 0;
};

TEST(AutoSyncLock, HoldsTheObjectForItsScopeAndSkipsANullOne) {
    CountingSync sync;
    {
        AutoSyncLock guard(&sync);
        EXPECT_EQ(sync.locks, 1);
        EXPECT_EQ(sync.lastTimeout, 0xFFFFFFFFu) << "the guard waits as long as needed";
        EXPECT_EQ(sync.unlocks, 0) << "released before the scope ends";
        {
            AutoSyncLock none(nullptr);
        }
        EXPECT_EQ(sync.locks, 1);
        EXPECT_EQ(sync.unlocks, 0) << "a null guard touched the held object";
    }
    EXPECT_EQ(sync.locks, 1);
    EXPECT_EQ(sync.unlocks, 1);
}

TEST(WCritSec, CountsStayExactUnderContention) {
    WCritSec lock;
    // A plain long, protected by the lock alone: a lost increment would leave it below 160000.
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
