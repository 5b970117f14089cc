/*
 * Checks that a guarded value changes as a whole under contention, and that its lock can serve a
 * condition variable. Writers mix the two ways of access while the main thread looks for unequal
 * fields. The second test waits on a flag that another thread sets.
 */
#include "common/Guarded.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

namespace {

struct Pair {
    int a = 0;
    int b = 0;
};

}  // namespace

// Two fields changed together are never seen apart, through either accessor.
TEST(Guarded, UpdatesAreNeverSeenHalfDone) {
    Guarded<Pair> state;
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                if (i % 2) {
                    auto s = state.Lock();
                    ++s->a;
                    ++s->b;
                } else {
                    state.With([](Pair& p) {
                        ++p.a;
                        ++p.b;
                    });
                }
            }
        });
    }
    int torn = 0;
    // Reads while the writers run, so a half-done update would show as unequal fields.
    for (int i = 0; i < 20000; ++i) torn += state.With([](Pair& p) { return p.a != p.b; }) ? 1 : 0;
    for (auto& w : writers) w.join();
    EXPECT_EQ(torn, 0);
    auto s = state.Lock();
    // Four writers with 20000 steps each; a lost update would leave less.
    EXPECT_EQ(s->a, 80000);
    EXPECT_EQ((*s).b, 80000);
}

// The accessor's lock serves a condition wait on the guarded state.
TEST(Guarded, AccessorLockWaitsOnACondition) {
    Guarded<bool> ready(false);
    std::condition_variable cond;
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        *ready.Lock() = true;
        cond.notify_all();
    });
    auto r = ready.Lock();
    EXPECT_TRUE(cond.wait_for(r.Lock(), std::chrono::seconds(10), [&] { return *r; }));
    // Unlocked before the join, so a setter still waiting for the guard can finish.
    r.Lock().unlock();
    setter.join();
}
