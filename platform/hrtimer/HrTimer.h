#pragma once

// Periodic high-resolution timers. Each timer owns a thread that sleeps to
// absolute CLOCK_MONOTONIC deadlines (start + n x period), so the period does
// not drift with the time the callback takes, and calls the callback there.
// All functions may be called from any thread.

#include <chrono>
#include <cstdint>

namespace hrtimer {

using TimerProc = void (*)(uint32_t timerId, void* user);

// Starts a periodic timer: proc(id, user) every periodMs milliseconds, the
// first call one period from now, on the timer's own thread. A callback that
// returns late is followed by the missed calls at once, unless the timer fell
// more than a second behind, where it starts counting afresh. Returns the
// timer's id, never 0; 0 when periodMs is below 1, proc is null or no thread
// could be made.
uint32_t SetPeriodicTimer(int periodMs, TimerProc proc, void* user);

// The same with a period of any length from 1 ms up, kept to the nanosecond:
// a rate that is no whole number of milliseconds (15 a second) keeps its rate.
uint32_t SetPeriodicTimer(std::chrono::nanoseconds period, TimerProc proc, void* user);

// Ends a timer. Returns once no call of its proc runs any more, so the user
// data may be freed afterwards. Called from inside that timer's own proc it
// cannot wait: it returns at once and no further call follows the running one.
// False for 0 or an id that is not (or no longer) a running timer.
bool KillTimer(uint32_t timerId);

}  // namespace hrtimer
