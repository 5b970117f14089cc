#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "app/core/TextCoding.h"
#include "app/core/WorkerThreads.h"
#include "platform/nbase/AtExitManager.h"
#include "platform/nbase/ThreadManager.h"
#include "platform/nbase/WeakCallback.h"
#include "tests/support/WaitUntil.h"

namespace {

// Blocks the loop it runs on until released, so tests control queue contents.
class Gate {
public:
    void Wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cond.wait(lock, [this] { return m_open; });
    }
    void Open() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_cond.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_open = false;
};

TEST(WorkerThreads, ClosuresPostedToCurlThreadRunInOrderOnIt) {
    CurlThread curl(kCurlThreadId, "Curl http thread");
    ASSERT_TRUE(curl.Start());

    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::promise<std::thread::id> workerId;
    ASSERT_TRUE(PostToCurlThread([&] { workerId.set_value(std::this_thread::get_id()); }));
    const std::thread::id worker = workerId.get_future().get();
    EXPECT_NE(worker, std::this_thread::get_id());

    // Two posting threads: each one's closures keep their order.
    constexpr int kPerPoster = 500;
    auto poster = [&](int base) {
        for (int i = 0; i < kPerPoster; ++i) {
            nbase::ThreadManager::PostTask(kCurlThreadId, [&, base, i] {
                std::lock_guard<std::mutex> lock(mutex);
                order.push_back(base + i);
                threads.push_back(std::this_thread::get_id());
            });
        }
    };
    std::thread a(poster, 0);
    std::thread b(poster, 100000);
    a.join();
    b.join();
    std::promise<void> drained;
    PostToCurlThread([&] { drained.set_value(); });
    drained.get_future().wait();

    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(order.size(), 2u * kPerPoster);
    int lastA = -1;
    int lastB = 99999;
    for (int v : order) {
        int& last = v < 100000 ? lastA : lastB;
        EXPECT_EQ(v, last + 1);
        last = v;
    }
    for (const auto& id : threads) EXPECT_EQ(id, worker);
}

TEST(WorkerThreads, IdsComeAndGoWithTheThreads) {
    EXPECT_FALSE(PostToCurlThread([] {}));
    {
        MiscThread misc(kMiscThreadId, "Curl http thread");
        ASSERT_TRUE(misc.Start());
        EXPECT_FALSE(misc.Start());
        std::promise<int> id;
        ASSERT_TRUE(PostToMiscThread([&] { id.set_value(nbase::ThreadManager::QueryThreadId()); }));
        EXPECT_EQ(id.get_future().get(), kMiscThreadId);
        EXPECT_FALSE(PostToCurlThread([] {}));
        EXPECT_EQ(nbase::ThreadManager::QueryThreadId(), -1);
    }
    EXPECT_FALSE(PostToMiscThread([] {}));
}

TEST(WorkerThreads, StopRunsWhatWasPostedBeforeAndDropsTheRest) {
    auto curl = std::make_unique<CurlThread>(kCurlThreadId, "Curl http thread");
    ASSERT_TRUE(curl->Start());
    Gate gate;
    std::atomic<int> ran{0};
    ASSERT_TRUE(PostToCurlThread([&] { gate.Wait(); }));
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(PostToCurlThread([&] { ++ran; }));

    std::thread stopper([&] { curl->Stop(); });
    // The loop is quitting (or gone): new work is refused.
    testsupport::WaitUntil([] { return !PostToCurlThread([] {}); }, 10000, 1);
    EXPECT_FALSE(PostToCurlThread([&] { ran += 1000; }));
    gate.Open();
    stopper.join();
    EXPECT_EQ(ran.load(), 10);
    EXPECT_FALSE(curl->IsRunning());
    curl.reset();
}

TEST(WorkerThreads, ThrowingClosureKeepsTheLoopAlive) {
    CurlThread curl(kCurlThreadId, "Curl http thread");
    ASSERT_TRUE(curl.Start());
    PostToCurlThread([] { throw std::runtime_error("boom"); });
    std::promise<void> after;
    PostToCurlThread([&] { after.set_value(); });
    EXPECT_EQ(after.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST(ThreadManagerTest, OnlyFrameworkThreadsRegister) {
    EXPECT_FALSE(nbase::ThreadManager::RegisterThread(77));
    EXPECT_FALSE(nbase::ThreadManager::UnregisterThread());
    EXPECT_FALSE(nbase::ThreadManager::PostTask(77, [] {}));

    // A second live thread cannot take an id that is in use.
    CurlThread first(kCurlThreadId, "first");
    ASSERT_TRUE(first.Start());
    nbase::FrameworkThread second("second");
    ASSERT_TRUE(second.Start());
    std::promise<bool> taken;
    second.PostTask([&] { taken.set_value(nbase::ThreadManager::RegisterThread(kCurlThreadId)); });
    EXPECT_FALSE(taken.get_future().get());
    std::promise<std::string> where;
    PostToCurlThread([&] { where.set_value(nbase::FrameworkThread::Current()->thread_name()); });
    EXPECT_EQ(where.get_future().get(), "first");
}

struct Owner : nbase::SupportWeakCallback {
    int calls = 0;
};

TEST(WeakCallbacks, DoNothingOnceTheOwnerIsGone) {
    auto owner = std::make_unique<Owner>();
    Owner* raw = owner.get();
    auto add = owner->ToWeakCallback([raw](int n) { raw->calls += n; return raw->calls; });
    EXPECT_EQ(add(2), 2);
    EXPECT_FALSE(add.Expired());
    owner.reset();
    EXPECT_TRUE(add.Expired());
    EXPECT_EQ(add(5), 0);  // not called: value-initialised result

    nbase::WeakCallbackFlag flag;
    int hits = 0;
    auto hit = flag.ToWeakCallback([&hits] { ++hits; });
    hit();
    flag.Cancel();
    hit();
    auto later = flag.ToWeakCallback([&hits] { hits += 10; });
    later();
    EXPECT_EQ(hits, 11);
}

TEST(WeakCallbacks, ReplyPostedToAWorkerSkipsADeletedOwner) {
    CurlThread curl(kCurlThreadId, "Curl http thread");
    ASSERT_TRUE(curl.Start());
    Gate gate;
    std::atomic<int> calls{0};
    auto owner = std::make_unique<Owner>();
    PostToCurlThread([&] { gate.Wait(); });
    PostToCurlThread(owner->ToWeakCallback([&calls] { ++calls; }));
    owner.reset();
    gate.Open();
    std::promise<void> done;
    PostToCurlThread([&] { done.set_value(); });
    done.get_future().wait();
    EXPECT_EQ(calls.load(), 0);
}

TEST(AtExit, RunsCallbacksLastFirst) {
    std::vector<int> order;
    EXPECT_FALSE(nbase::AtExitManager::RegisterCallback([] {}));
    {
        nbase::AtExitManager manager;
        nbase::AtExitManager::RegisterCallback([&] { order.push_back(1); });
        nbase::AtExitManager::RegisterCallback([&] { order.push_back(2); });
    }
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
}

}  // namespace
