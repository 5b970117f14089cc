/*
 * Checks a thread base class whose subclasses supply Execute: starting, stopping, waking, time
 * limits, restart and thread names. The small subclasses each show one behaviour: waiting on the
 * event in a loop, sleeping through a stop request, or recording the thread's name. Results pass
 * from worker to test through atomics, or through a plain member that is read after Stop has
 * waited for the end. The auto-reset event is also tested on its own.
 */
#include "common/ZnThread.h"

#include "LogCapture.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using Clock = std::chrono::steady_clock;

namespace {

// Loops on the flag, waking on the event.
class PollingThread final : public zn::CThread {
public:
    // The stop belongs in this destructor: by the time the base class is destroyed, the members
    // Execute uses are already gone.
    ~PollingThread() { Stop(true, 20000); }
    std::atomic<int> wakeups{0};
    std::atomic<bool> looping{false};

protected:
    void Execute() override {
        while (RunningFlag()) {
            looping = true;
            // A wake-up alone does not end the loop. It is counted, and then the flag decides
            // whether to wait again.
            if (WaitEvent(10000) == zn::kWaitObject0) ++wakeups;
        }
    }
};

// Ignores the flag for a while.
class StubbornThread final : public zn::CThread {
public:
    explicit StubbornThread(int ms) : m_ms(ms) {}
    ~StubbornThread() { Stop(true, 10000); }
    std::atomic<bool> done{false};

protected:
    void Execute() override {
        std::this_thread::sleep_for(std::chrono::milliseconds(m_ms));
        done = true;
    }

private:
    int m_ms;
};

// Keeps the name its thread carries.
class NameProbe final : public zn::CThread {
public:
    using zn::CThread::CThread;
    ~NameProbe() { Stop(true, 20000); }
    std::string seen;

protected:
    void Execute() override {
        char name[16] = {};
        // Sixteen bytes hold the longest name Linux keeps for a thread, with its terminating zero.
        pthread_getname_np(pthread_self(), name, sizeof name);
        seen = name;
    }
};

long ElapsedMs(Clock::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

}  // namespace

TEST(ZnThread, StopWakesTheLoopAtOnce) {
    PollingThread thread;
    ASSERT_EQ(thread.Start(), 1);
    // Stop is timed only after the worker has entered its loop; otherwise the worker might end
    // without having waited at all.
    testsupport::WaitUntil([&] { return thread.looping.load(); }, 10000, 1);
    ASSERT_TRUE(thread.looping);
    auto t0 = Clock::now();
    EXPECT_EQ(thread.Stop(true, 20000), zn::kWaitObject0);
    EXPECT_LT(ElapsedMs(t0), 5000) << "the event must cut the 10 s wait short";
    EXPECT_FALSE(thread.HasThread());
}

TEST(ZnThread, SignalEventWakesWorker) {
    PollingThread thread;
    ASSERT_EQ(thread.Start(), 1);
    // The count is checked first and the event signalled again if it is still zero, so the test
    // does not depend on one signal arriving at the right moment.
    testsupport::WaitUntil([&] {
        if (thread.wakeups.load() > 0) return true;
        thread.SignalEvent();
        return false;
    }, 10000, 10);
    EXPECT_GT(thread.wakeups.load(), 0);
}

TEST(ZnThread, StopWithoutWaitReturnsAtOnce) {
    StubbornThread thread(3000);
    ASSERT_EQ(thread.Start(), 1);
    auto t0 = Clock::now();
    // The worker sleeps for 3 s, so a return within 1.5 s shows that Stop did not wait for it.
    EXPECT_EQ(thread.Stop(false, 0), 0u);
    EXPECT_LT(ElapsedMs(t0), 1500);
}

TEST(ZnThread, StopTimesOutWithinItsBoundAndWarns) {
    LogCapture capture;
    auto* thread = new StubbornThread(4000);
    ASSERT_EQ(thread->Start(), 1);
    auto t0 = Clock::now();
    EXPECT_EQ(thread->Stop(true, 100), zn::kWaitTimeout);
    long ms = ElapsedMs(t0);
    // The lower bound leaves 5 ms for rounding. The upper one lies below the worker's 4 s sleep,
    // so a Stop that waited for the worker would fail here.
    EXPECT_GE(ms, 95);
    EXPECT_LT(ms, 2500);
    auto lines = LogCapture::Take();
    ASSERT_EQ(lines.size(), 1u);
    // Searching backwards from position 0 can match only at the start of the line, so this tests
    // the prefix.
    EXPECT_EQ(lines[0].rfind("8:", 0), 0u) << lines[0];
    // The detached thread still runs on the object: keep it alive until done.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return thread->done.load(); }, 60000, 10));
    delete thread;
}

TEST(ZnThread, StopWithoutThreadAndRestart) {
    PollingThread thread;
    EXPECT_EQ(thread.Stop(true, 100), 0u);
    ASSERT_EQ(thread.Start(), 1);
    EXPECT_EQ(thread.Stop(true, 20000), zn::kWaitObject0);
    ASSERT_EQ(thread.Start(), 1) << "the event survives a stop";
    EXPECT_EQ(thread.Stop(true, 20000), zn::kWaitObject0);
}

TEST(ZnThread, DestructorStopsARunningThread) {
    auto t0 = Clock::now();
    {
        // The scope ends while the worker may be in its 10 s wait, so the destructor has to wake
        // it to stay within the limit.
        PollingThread thread;
        ASSERT_EQ(thread.Start(), 1);
    }
    EXPECT_LT(ElapsedMs(t0), 1000);
}

TEST(ZnThread, ThreadCarriesItsNameFromTheConstructorOrSetThreadName) {
    // The test thread creates the probes, so its own name is what an unnamed probe is expected to
    // carry.
    char own[16] = {};
    pthread_getname_np(pthread_self(), own, sizeof own);
    struct Case {
        const char *given, *carried;
    } cases[] = {
        {"task-worker", "task-worker"},
        {"a-much-too-long-name", "a-much-too-long"},  // Linux keeps 15 characters
        {"", own},                                     // unnamed: the creator's name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        NameProbe byConstructor(c.given);
        ASSERT_EQ(byConstructor.Start(), 1);
        ASSERT_EQ(byConstructor.Stop(true, 20000), zn::kWaitObject0);
        // The worker wrote seen without a lock; reading it is in order because Stop has waited for
        // the thread to end.
        EXPECT_EQ(byConstructor.seen, c.carried);

        NameProbe bySetter;
        bySetter.SetThreadName(c.given);
        ASSERT_EQ(bySetter.Start(), 1);
        ASSERT_EQ(bySetter.Stop(true, 20000), zn::kWaitObject0);
        EXPECT_EQ(bySetter.seen, c.carried);
    }
    NameProbe renamed("first");
    ASSERT_EQ(renamed.Start(), 1);
    ASSERT_EQ(renamed.Stop(true, 20000), zn::kWaitObject0);
    renamed.SetThreadName("second");
    ASSERT_EQ(renamed.Start(), 1);
    ASSERT_EQ(renamed.Stop(true, 20000), zn::kWaitObject0);
    EXPECT_EQ(renamed.seen, "second") << "a new name counts from the next start";
}

TEST(AutoResetEvent, SignalIsConsumedByOneWait) {
    zn::AutoResetEvent event;
    event.Set();
    // The first wait uses up the signal, so the second finds none and runs into its 20 ms limit.
    EXPECT_EQ(event.Wait(0), zn::kWaitObject0);
    EXPECT_EQ(event.Wait(20), zn::kWaitTimeout);
}
