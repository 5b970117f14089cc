#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "app/core/AutoTimer.h"
#include "tests/support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;

class AutoTimerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "autotimer_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }
};

// Counts timeouts where they are emitted.
struct Ticks {
    explicit Ticks(AutoTimer* t) {
        QObject::connect(t, &AutoTimer::timeout, t, [this] {
            ++count;
            if (QThread::currentThread() == QCoreApplication::instance()->thread()) onOwnerThread = true;
        }, Qt::DirectConnection);
    }
    std::atomic<int> count{0};
    std::atomic<bool> onOwnerThread{false};
};

// Polls done() until it holds or limit has passed; gives done().
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    return testsupport::WaitUntil(done, int(limit.count()), 1);
}

// Most ticks a timer of periodMs can give between two points in time. Only
// the upper bound is tight: a loaded machine may start the timer late.
int MostTicks(std::chrono::steady_clock::time_point from, int periodMs) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from);
    return int(ms.count() / periodMs) + 1;
}

TEST_F(AutoTimerTest, TicksComeFromATimerThread) {
    AutoTimer timer(10);
    Ticks ticks(&timer);
    const auto from = std::chrono::steady_clock::now();
    timer.start();
    EXPECT_TRUE(WaitFor([&] { return ticks.count >= 3; }));
    timer.stop();
    EXPECT_LE(ticks.count, MostTicks(from, 10));
    EXPECT_FALSE(ticks.onOwnerThread);
}

TEST_F(AutoTimerTest, StopWhenStoppedDoesNothingAndStartTwiceKeepsOneTimer) {
    AutoTimer timer(20);
    Ticks ticks(&timer);
    timer.stop();
    const auto from = std::chrono::steady_clock::now();
    timer.start();
    timer.start();
    // One timer: at most one tick a period, two would give twice as many.
    EXPECT_TRUE(WaitFor([&] { return ticks.count >= 10; }));
    timer.stop();
    timer.stop();
    EXPECT_LE(ticks.count, MostTicks(from, 20));
    const int count = ticks.count;
    // A quiet spell of three periods in which a running timer would tick.
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(ticks.count, count);
    // Stopped and started again, it ticks again.
    timer.start();
    EXPECT_TRUE(WaitFor([&] { return ticks.count > count; }));
    timer.stop();
}

TEST_F(AutoTimerTest, DestroyingARunningTimerEndsItsTicks) {
    std::atomic<int> count{0};
    std::atomic<bool> destroyed{false};
    std::atomic<bool> afterDestroy{false};
    auto* timer = new AutoTimer(2);
    QObject::connect(timer, &AutoTimer::timeout, [&] {
        if (destroyed) afterDestroy = true;
        ++count;
        std::this_thread::sleep_for(1ms);
    });
    timer->start();
    EXPECT_TRUE(WaitFor([&] { return count > 3; }));
    delete timer;
    destroyed = true;
    // A quiet spell of fifteen periods in which a timer left running would tick.
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(afterDestroy);
}

TEST_F(AutoTimerTest, IntervalBelowOneMillisecondGivesNoTimer) {
    AutoTimer timer(0);
    Ticks ticks(&timer);
    timer.start();
    std::this_thread::sleep_for(30ms);  // a quiet spell: nothing may tick
    timer.stop();
    EXPECT_EQ(ticks.count, 0);
}

TEST_F(AutoTimerTest, ReceiverInAnotherThreadGetsEveryTickQueuedThere) {
    // 1000 / 30 = 33 ms, as a frame rate of 30 gives.
    AutoTimer timer(1000 / 30);
    Ticks emitted(&timer);
    QThread worker;
    QObject receiver;
    receiver.moveToThread(&worker);
    std::atomic<int> received{0};
    std::atomic<bool> wrongThread{false};
    QObject::connect(&timer, &AutoTimer::timeout, &receiver, [&] {
        if (QThread::currentThread() != &worker) wrongThread = true;
        ++received;
    });
    worker.start();
    timer.start();
    EXPECT_TRUE(WaitFor([&] { return emitted.count >= 10; }));
    timer.stop();
    // Queued ticks are all delivered, none coalesced.
    EXPECT_TRUE(WaitFor([&] { return received >= emitted.count; }));
    worker.quit();
    worker.wait();
    EXPECT_EQ(received, emitted.count);
    EXPECT_FALSE(wrongThread);
}

}  // namespace
