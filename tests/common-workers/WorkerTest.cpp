#include "common/Worker.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

std::string ThreadName() {
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    return buf;
}

}  // namespace

TEST(Worker, ThreadCarriesItsNameCutToTheSystemLimitOrTheStartersName) {
    pthread_setname_np(pthread_self(), "the-starter");
    struct Case {
        std::string given, shown;
    } cases[] = {{"WorkerNameLongerThanFifteen", "WorkerNameLonge"}, {"", "the-starter"}};
    for (const Case& c : cases) {
        Worker worker;
        std::string name;
        ASSERT_TRUE(worker.Start(c.given, [&] { name = ThreadName(); }));
        worker.Join();
        EXPECT_EQ(name, c.shown);
    }
}

// A stop request cuts each kind of sleep short; the destructor stops and joins.
TEST(Worker, StopRequestEndsEverySleepAtOnce) {
    const std::pair<const char*, std::function<bool(Worker&)>> sleeps[] = {
        {"SleepFor", [](Worker& w) { return w.SleepFor(60s); }},
        {"SleepUntil", [](Worker& w) { return w.SleepUntil(Clock::now() + 60s); }},
        {"WaitForWake", [](Worker& w) { return w.WaitForWake(); }},
    };
    for (const auto& [kind, sleep] : sleeps) {
        SCOPED_TRACE(kind);
        std::atomic<int> loops{0};
        auto t0 = Clock::now();
        {
            Worker worker;
            ASSERT_TRUE(worker.Start("sleeper", [&, sleep = sleep] {
                while (!sleep(worker)) ++loops;
            }));
            EXPECT_FALSE(worker.Start("second", [] {}));
            EXPECT_FALSE(worker.WaitFor(20ms));
            EXPECT_TRUE(worker.HasThread());
        }
        EXPECT_LT(Clock::now() - t0, 10s);
        EXPECT_EQ(loops, 0);
    }
}

// A wake ends a sleep without being a stop; wakes given while the body does
// not sleep are kept for its next sleep, as one.
TEST(Worker, WakeIsKeptForTheNextSleepAsOne) {
    Worker worker;
    std::promise<void> go;
    std::promise<bool> first;
    std::atomic<bool> second{false};
    ASSERT_TRUE(worker.Start("woken", [&, goFuture = go.get_future().share()] {
        goFuture.wait();
        first.set_value(worker.WaitForWake());
        second = worker.WaitForWake();  // ends only with the stop
    }));
    worker.Wake();
    worker.Wake();
    worker.Wake();
    go.set_value();
    EXPECT_FALSE(first.get_future().get());
    worker.RequestStop();
    worker.Join();
    EXPECT_TRUE(second);
    // A past deadline ends the sleep at once, as no stop.
    ASSERT_TRUE(worker.Start("deadline", [&] { second = worker.SleepUntil(Clock::now() - 1s); }));
    worker.Join();
    EXPECT_FALSE(second);
}

TEST(Worker, WaitForJoinsAnEndedThreadAndAllowsARestart) {
    Worker worker;
    EXPECT_TRUE(worker.WaitFor(0ms));  // no thread
    std::atomic<int> runs{0};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(worker.Start("once", [&] { ++runs; }));
        EXPECT_TRUE(worker.WaitFor(10s));
        EXPECT_FALSE(worker.HasThread());
    }
    EXPECT_EQ(runs, 2);
    worker.RequestStop();
    ASSERT_TRUE(worker.Start("fresh", [&] { runs = worker.StopRequested() ? -1 : 3; }));
    worker.Join();
    EXPECT_EQ(runs, 3);  // a start clears an earlier stop request
}

// A body that stops its own worker (a callback that ends its source) and
// then drops the last reference to it, which ends the Worker on its own
// thread: neither may join the thread it runs on.
TEST(Worker, StoppedAndDestroyedOnItsOwnThread) {
    struct Owner {
        Worker worker;
        std::promise<void>* gone = nullptr;
        ~Owner() {
            worker.RequestStop();
            worker.Join();
            gone->set_value();
        }
    };
    std::promise<void> gone;
    auto owner = std::make_shared<Owner>();
    owner->gone = &gone;
    std::promise<void> go;
    Owner* raw = owner.get();
    ASSERT_TRUE(raw->worker.Start("self-stop", [held = owner, goFuture = go.get_future().share()] {
        goFuture.wait();
        EXPECT_TRUE(held->worker.OnThread());
        held->worker.RequestStop();
        held->worker.Join();  // detaches
        EXPECT_FALSE(held->worker.WaitFor(0ms));  // never waits for itself
    }));
    EXPECT_FALSE(raw->worker.OnThread());
    owner.reset();
    go.set_value();
    EXPECT_EQ(gone.get_future().wait_for(10s), std::future_status::ready);
}

// A thread that outlived a bounded wait is detached: the Worker still knows
// it until it ends, refuses a second start meanwhile and waits for its end.
TEST(Worker, DetachedThreadIsWaitedForByItsEnd) {
    Worker worker;
    std::promise<void> release;
    std::atomic<bool> ended{false};
    ASSERT_TRUE(worker.Start("held", [&, f = release.get_future().share()] {
        f.wait();
        ended = true;
    }));
    EXPECT_FALSE(worker.WaitFor(10ms));
    worker.Detach();
    EXPECT_TRUE(worker.HasThread());
    EXPECT_FALSE(worker.Start("second", [] {}));
    release.set_value();
    EXPECT_TRUE(worker.WaitFor(10s));
    EXPECT_TRUE(ended);
    EXPECT_FALSE(worker.HasThread());
    std::atomic<bool> again{false};
    ASSERT_TRUE(worker.Start("again", [&] { again = true; }));
    worker.Join();
    EXPECT_TRUE(again);
}
