#include "common/Worker.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <string>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(Worker, ThreadCarriesItsNameCutToTheSystemLimit) {
    Worker worker;
    std::string name;
    ASSERT_TRUE(worker.Start("WorkerNameLongerThanFifteen", [&] {
        char buf[32] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        name = buf;
    }));
    worker.Join();
    EXPECT_EQ(name, "WorkerNameLonge");
}

// A stop request cuts the body's sleep short; the destructor stops and joins.
TEST(Worker, StopRequestEndsTheSleepAtOnce) {
    std::atomic<int> loops{0};
    auto t0 = Clock::now();
    {
        Worker worker;
        ASSERT_TRUE(worker.Start("sleeper", [&] {
            while (!worker.SleepFor(60s)) ++loops;
        }));
        EXPECT_FALSE(worker.Start("second", [] {}));
        EXPECT_FALSE(worker.WaitFor(20ms));
        EXPECT_TRUE(worker.HasThread());
    }
    EXPECT_LT(Clock::now() - t0, 10s);
    EXPECT_EQ(loops, 0);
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
