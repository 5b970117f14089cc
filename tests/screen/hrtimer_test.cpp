#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/hrtimer/HrTimer.h"
#include "tests/support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;

struct Counter {
    std::atomic<int> calls{0};
    std::atomic<bool> inside{false};
    std::atomic<int> sleepMs{0};  // every call sleeps this long
    std::atomic<int> firstSleepMs{0};
    std::atomic<uint32_t> killFromInsideAt{0};  // this call kills its timer
};

// Polls done() until it holds or limit has passed; gives done().
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    return testsupport::WaitUntil(done, int(limit.count()), 1);
}

void Count(uint32_t id, void* user) {
    auto* c = static_cast<Counter*>(user);
    c->inside = true;
    const int n = ++c->calls;
    if (int ms = c->firstSleepMs.exchange(0)) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    if (int ms = c->sleepMs.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    if (c->killFromInsideAt && uint32_t(n) == c->killFromInsideAt) {
        EXPECT_TRUE(hrtimer::KillTimer(id));
    }
    c->inside = false;
}

TEST(HrTimer, RefusesBadArguments) {
    Counter c;
    EXPECT_EQ(hrtimer::SetPeriodicTimer(0, Count, &c), 0u);
    EXPECT_EQ(hrtimer::SetPeriodicTimer(-5, Count, &c), 0u);
    EXPECT_EQ(hrtimer::SetPeriodicTimer(10, nullptr, &c), 0u);
    EXPECT_EQ(hrtimer::SetPeriodicTimer(std::chrono::nanoseconds(999'999), Count, &c), 0u);
    EXPECT_EQ(hrtimer::SetPeriodicTimer(std::chrono::nanoseconds(0), Count, &c), 0u);
    EXPECT_FALSE(hrtimer::KillTimer(0));
    EXPECT_FALSE(hrtimer::KillTimer(0xfffffff0u));
}

TEST(HrTimer, DeadlinesDoNotDriftWithLateCallbacks) {
    // Every call takes 60 % of the period and the first one three periods:
    // the count still follows the clock (50), where sleeping a period after
    // each call would give about 31. Periods of 100 ms leave room for the
    // wake-ups of a busy machine.
    Counter c;
    c.sleepMs = 60;
    c.firstSleepMs = 300;
    const auto start = std::chrono::steady_clock::now();
    const uint32_t id = hrtimer::SetPeriodicTimer(100, Count, &c);
    ASSERT_NE(id, 0u);
    std::this_thread::sleep_until(start + 5000ms);
    EXPECT_TRUE(hrtimer::KillTimer(id));
    // The bound follows the time the kill really came: this thread may wake late.
    const auto ran = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_GE(c.calls, 42);
    EXPECT_LE(c.calls, int(ran.count() / 100) + 1);
    EXPECT_FALSE(hrtimer::KillTimer(id));
}

struct Stamps {
    std::chrono::steady_clock::time_point at[240];
    std::atomic<int> calls{0};
};

void Stamp(uint32_t, void* user) {
    auto* s = static_cast<Stamps*>(user);
    const int n = s->calls.load();
    if (n < 240) s->at[n] = std::chrono::steady_clock::now();
    s->calls = n + 1;
}

TEST(HrTimer, AFractionalMillisecondPeriodKeepsItsRate) {
    // 120 a second: call k is due k x 8.333 ms after the start and never comes
    // before; a period cut to 8 ms would bring call 240 some 80 ms early.
    Stamps s;
    const auto period = std::chrono::nanoseconds(std::chrono::seconds(1)) / 120;
    const auto start = std::chrono::steady_clock::now();
    const uint32_t id = hrtimer::SetPeriodicTimer(period, Stamp, &s);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(WaitFor([&] { return s.calls >= 240; }));
    EXPECT_TRUE(hrtimer::KillTimer(id));
    for (int k = 0; k < 240; ++k) ASSERT_GE(s.at[k], start + period * (k + 1)) << "call " << k + 1;
    // Late calls are caught up at once: the last one is not a period late.
    EXPECT_LT(s.at[239], start + period * 240 + 250ms);
}

TEST(HrTimer, KillWaitsForARunningCallback) {
    Counter c;
    c.sleepMs = 150;
    const uint32_t id = hrtimer::SetPeriodicTimer(5, Count, &c);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(WaitFor([&] { return c.inside.load(); }));
    EXPECT_TRUE(hrtimer::KillTimer(id));
    EXPECT_FALSE(c.inside);
    const int calls = c.calls;
    std::this_thread::sleep_for(50ms);  // a quiet spell of ten periods
    EXPECT_EQ(c.calls, calls);
}

TEST(HrTimer, KillFromInsideTheCallbackEndsIt) {
    // The killing call still runs to its end after KillTimer returned inside
    // it, with nothing to wait on: its data outlives the test.
    static Counter c;
    c.killFromInsideAt = 3;
    const uint32_t id = hrtimer::SetPeriodicTimer(5, Count, &c);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(WaitFor([] { return c.calls >= 3; }));
    // A quiet spell of twenty periods in which a timer still running would
    // have called again.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(c.calls, 3);
    EXPECT_FALSE(hrtimer::KillTimer(id));
}

TEST(HrTimer, TimersAreIndependent) {
    Counter a, b;
    const uint32_t ia = hrtimer::SetPeriodicTimer(10, Count, &a);
    const uint32_t ib = hrtimer::SetPeriodicTimer(10, Count, &b);
    ASSERT_NE(ia, 0u);
    ASSERT_NE(ib, 0u);
    EXPECT_NE(ia, ib);
    ASSERT_TRUE(WaitFor([&] { return a.calls >= 4 && b.calls >= 1; }));
    EXPECT_TRUE(hrtimer::KillTimer(ia));
    const int bBefore = b.calls;
    EXPECT_TRUE(WaitFor([&] { return b.calls > bBefore; }));
    EXPECT_TRUE(hrtimer::KillTimer(ib));
}

}  // namespace
