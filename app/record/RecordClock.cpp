/*
 * Serves the recording clock through a replaceable source, read and set atomically.
 */
#include "app/record/RecordClock.h"

#include <atomic>
#include <chrono>

namespace {

uint32_t MonotonicNow() {
    using Clock = std::chrono::steady_clock;
    // The first call gives about 0; unsigned subtraction of two readings stays right across the
    // wrap.
    static const Clock::time_point start = Clock::now();
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

std::atomic<RecordClockSource> g_source{&MonotonicNow};

}  // namespace

uint32_t RecordClockNow() { return g_source.load()(); }

void SetRecordClockSourceForTest(RecordClockSource source) { g_source = source ? source : &MonotonicNow; }
