// Every thread base of the program gives its threads an alternate signal
// stack, on which a crash handler can still run after the thread's own stack
// overflowed (the dump tests show the dump itself).
#include "common/ZnSignalStack.h"
#include "common/ZnThread.h"
#include "platform/hrtimer/HrTimer.h"
#include "platform/nbase/FrameworkThread.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace {

// What the thread that runs it finds as its signal stack.
struct SignalStack {
    bool enabled = false;
    size_t size = 0;
};

SignalStack Current() {
    stack_t s{};
    SignalStack out;
    if (::sigaltstack(nullptr, &s) == 0 && !(s.ss_flags & SS_DISABLE)) {
        out.enabled = true;
        out.size = s.ss_size;
    }
    return out;
}

class ProbeThread final : public zn::CThread {
public:
    ~ProbeThread() { Stop(true, 5000); }
    std::promise<SignalStack> seen;

protected:
    void Execute() override { seen.set_value(Current()); }
};

SignalStack OnCThread() {
    ProbeThread t;
    std::future<SignalStack> f = t.seen.get_future();
    EXPECT_EQ(t.Start(), 1);
    return f.get();
}

SignalStack OnFrameworkThread() {
    nbase::FrameworkThread t("probe");
    EXPECT_TRUE(t.Start());
    std::promise<SignalStack> seen;
    std::future<SignalStack> f = seen.get_future();
    EXPECT_TRUE(t.PostTask([&seen] { seen.set_value(Current()); }));
    const SignalStack s = f.get();
    t.Stop();
    return s;
}

struct TimerProbe {
    std::promise<SignalStack> seen;
    std::atomic<bool> once{false};
};

SignalStack OnTimerThread() {
    TimerProbe probe;
    std::future<SignalStack> f = probe.seen.get_future();
    const uint32_t id = hrtimer::SetPeriodicTimer(
        1,
        [](uint32_t, void* user) {
            auto* p = static_cast<TimerProbe*>(user);
            if (!p->once.exchange(true)) p->seen.set_value(Current());
        },
        &probe);
    EXPECT_NE(id, 0u);
    const SignalStack s = f.get();
    hrtimer::KillTimer(id);
    return s;
}

struct BaseCase {
    const char* name;
    std::function<SignalStack()> run;
};

class ThreadBase : public ::testing::TestWithParam<BaseCase> {};

TEST_P(ThreadBase, GivesItsThreadsASignalStack) {
    for (int round = 0; round < 3; ++round) {  // a thread's stack goes with it, the next one gets its own
        const SignalStack s = GetParam().run();
        EXPECT_TRUE(s.enabled);
        EXPECT_GE(s.size, zn::kSignalStackSize);
    }
}

INSTANTIATE_TEST_SUITE_P(Bases, ThreadBase,
                         ::testing::Values(BaseCase{"CThread", OnCThread},
                                           BaseCase{"FrameworkThread", OnFrameworkThread},
                                           BaseCase{"HrTimer", OnTimerThread}),
                         [](const ::testing::TestParamInfo<BaseCase>& info) { return info.param.name; });

TEST(SignalStack, KeepsALargeEnoughStackAndReplacesASmallOne) {
    std::thread([] {
        // A small one, as a library may have set: replaced.
        static char small[16 * 1024];
        stack_t s{};
        s.ss_sp = small;
        s.ss_size = sizeof small;
        ASSERT_EQ(::sigaltstack(&s, nullptr), 0);
        zn::EnsureSignalStack();
        const SignalStack after = Current();
        EXPECT_TRUE(after.enabled);
        EXPECT_GE(after.size, zn::kSignalStackSize);
        stack_t mine{};
        ASSERT_EQ(::sigaltstack(nullptr, &mine), 0);
        zn::EnsureSignalStack();  // again: kept
        stack_t again{};
        ASSERT_EQ(::sigaltstack(nullptr, &again), 0);
        EXPECT_EQ(again.ss_sp, mine.ss_sp);
    }).join();

    std::thread([] {
        // A large one of someone else's: kept, and not freed at the end.
        const size_t size = 2 * zn::kSignalStackSize;
        void* big = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(big, MAP_FAILED);
        stack_t s{};
        s.ss_sp = big;
        s.ss_size = size;
        ASSERT_EQ(::sigaltstack(&s, nullptr), 0);
        zn::EnsureSignalStack();
        stack_t now{};
        ASSERT_EQ(::sigaltstack(nullptr, &now), 0);
        EXPECT_EQ(now.ss_sp, big);
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        ::munmap(big, size);
    }).join();
}

}  // namespace
