#include "platform/hrtimer/HrTimer.h"

#include <sys/prctl.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>

#include "common/Worker.h"

namespace hrtimer {
namespace {

using Clock = Worker::Clock;  // steady: CLOCK_MONOTONIC

// A timer that fell further behind than this skips the missed calls.
constexpr auto kMaxLag = std::chrono::seconds(1);

// Sleep precision of the timer thread: the default slack of 50 us is fine
// for millisecond periods, but an explicit small value keeps it so even when
// the process was started with a larger one.
constexpr unsigned long kTimerSlackNs = 20'000;

struct Timer {
    uint32_t id = 0;
    Clock::duration period{};
    TimerProc proc = nullptr;
    void* user = nullptr;
    // Its body holds the timer, so a thread stopped from its own callback
    // never outlives its Worker.
    Worker thread;
};

std::mutex g_tableMutex;
std::map<uint32_t, std::shared_ptr<Timer>>& Table() {
    static auto* table = new std::map<uint32_t, std::shared_ptr<Timer>>();
    return *table;
}
uint32_t g_lastId = 0;  // under g_tableMutex

void Run(Timer* timer) {
    prctl(PR_SET_TIMERSLACK, kTimerSlackNs, 0, 0, 0);
    Clock::time_point next = Clock::now() + timer->period;
    // Nothing wakes the timer: a sleep that ends without a stop is the deadline.
    while (!timer->thread.SleepUntil(next)) {
        timer->proc(timer->id, timer->user);
        next += timer->period;
        Clock::time_point now = Clock::now();
        if (now - next > kMaxLag) next = now + timer->period;
    }
}

}  // namespace

uint32_t SetPeriodicTimer(int periodMs, TimerProc proc, void* user) {
    if (periodMs < 1) return 0;
    return SetPeriodicTimer(std::chrono::milliseconds(periodMs), proc, user);
}

uint32_t SetPeriodicTimer(std::chrono::nanoseconds period, TimerProc proc, void* user) {
    if (period < std::chrono::milliseconds(1) || !proc) return 0;
    auto timer = std::make_shared<Timer>();
    timer->period = std::chrono::duration_cast<Clock::duration>(period);
    timer->proc = proc;
    timer->user = user;

    std::lock_guard<std::mutex> tableLock(g_tableMutex);
    do {
        ++g_lastId;
    } while (g_lastId == 0 || Table().count(g_lastId));
    timer->id = g_lastId;
    // The thread waits for the table lock nowhere, so starting it under the
    // table lock is safe.
    if (!timer->thread.Start("hrtimer", [timer] { Run(timer.get()); })) return 0;
    Table()[timer->id] = timer;
    return timer->id;
}

bool KillTimer(uint32_t timerId) {
    std::shared_ptr<Timer> timer;
    {
        std::lock_guard<std::mutex> tableLock(g_tableMutex);
        auto it = Table().find(timerId);
        if (it == Table().end()) return false;
        timer = it->second;
        Table().erase(it);
    }
    timer->thread.RequestStop();
    // Inside the callback the thread is only detached: the loop sees the
    // stop once the callback returns.
    timer->thread.Join();
    return true;
}

}  // namespace hrtimer
