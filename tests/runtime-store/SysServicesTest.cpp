/*
 * Compares the runtime's process lookup and small counters with state that the tests set up
 * themselves. The lookup is tried on a probe started under a chosen file name, before its start,
 * while it runs and after its end, and on the test executable itself. The counters are read while
 * helper threads are parked on a condition variable, so a lower bound is known.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/include/SysServices.h"
#include "tests/runtime-log/ProbeProcess.h"
#include "tests/support/WaitUntil.h"

namespace {

namespace fs = std::filesystem;

std::string OwnExeName() {
    return fs::read_symlink("/proc/self/exe").filename().string();
}

TEST(IsServiceRuning, FindsProcessesByNameInTheProcessTable) {
    fs::path dir = probe::FreshDir("service-probe");
    probe::Process service("STORE_PROBE", dir, "lmsvc");
    ASSERT_TRUE(service.Ok());
    EXPECT_EQ(IsServiceRuning("lmsvc"), 0);
    service.Start({"sleep", "20000"});
    // The new process needs a moment to show up under its name, so the lookup is polled.
    const bool seen = testsupport::WaitUntil([] { return IsServiceRuning("lmsvc") == 1; }, 10000, 10);
    EXPECT_TRUE(seen);
    EXPECT_EQ(IsServiceRuning("lmsvc.service"), 1);
    EXPECT_EQ(IsServiceRuning("lmsv"), 0) << "a prefix is another name";
    service.Kill();
    // A killed child keeps its process table entry until it is reaped, so the lookup is repeated
    // only after Wait.
    service.Wait();
    EXPECT_EQ(IsServiceRuning("lmsvc"), 0);
}

TEST(IsServiceRuning, LongNamesMatchInFullNotByTheKernelsCutName) {
    const std::string own = OwnExeName();
    // The kernel's short name holds 15 characters, so only a longer name can tell a full match
    // from a cut one.
    ASSERT_GT(own.size(), 15u) << own;
    EXPECT_EQ(IsServiceRuning(own.c_str()), 1);
    EXPECT_EQ(IsServiceRuning(own.substr(0, 15).c_str()), 0);
    EXPECT_EQ(IsServiceRuning((own + "x").c_str()), 0);
}

TEST(IsServiceRuning, EmptyOrPathNamesAreNotServices) {
    EXPECT_EQ(IsServiceRuning(nullptr), 0);
    EXPECT_EQ(IsServiceRuning(""), 0);
    EXPECT_EQ(IsServiceRuning(("/proc/self/../" + OwnExeName()).c_str()), 0);
}

TEST(SmallServices, UacCountsAsOnAndBootTimeIsEmpty) {
    EXPECT_EQ(IsUacEnabled(), 1);
    EXPECT_EQ(GetHardwareBootTime(), "");
}

TEST(SmallServices, GetCSNumCountsThreadsAndLiveCriticalSections) {
    std::mutex mu;
    std::condition_variable cv;
    bool release = false;
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&] {
            std::unique_lock<std::mutex> lock(mu);
            cv.wait(lock, [&] { return release; });
        });
    int out1 = -1, out2 = -1, out3 = -1, out4 = -1;
    int result = GetCSNum(&out1, &out2, &out3, &out4);
    {
        std::lock_guard<std::mutex> lock(mu);
        release = true;
    }
    cv.notify_all();
    for (auto& t : threads) t.join();

    EXPECT_EQ(out1, 0);
    EXPECT_GE(out2, 1) << "the data store's lock lives as long as the library";
    // Three parked threads and the calling one make four.
    EXPECT_GE(out3, 4);
    EXPECT_GE(out4, 0);
    EXPECT_EQ(result, out4);
    EXPECT_GE(GetCSNum(nullptr, nullptr, nullptr, nullptr), 0);
}

}  // namespace
