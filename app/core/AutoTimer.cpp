/*
 * Ties one hrtimer periodic timer to each object: m_uTimerId names the running one, and the static
 * callback gets the object back through its user pointer.
 */
#include "app/core/AutoTimer.h"

#include <algorithm>

#include "platform/hrtimer/HrTimer.h"

AutoTimer::AutoTimer(int iIntervalMs, QObject* parent)
    : AutoTimer(std::chrono::milliseconds(std::max(iIntervalMs, 0)), parent) {}

AutoTimer::AutoTimer(std::chrono::nanoseconds interval, QObject* parent) : QObject(parent), m_interval(interval) {}

// Must end the timer first, since its callback holds a raw pointer to this object.
AutoTimer::~AutoTimer() { stop(); }

void AutoTimer::start() {
    stop();
    m_uTimerId = hrtimer::SetPeriodicTimer(m_interval, &AutoTimer::TimerProc, this);
}

void AutoTimer::stop() {
    if (m_uTimerId == 0) return;
    hrtimer::KillTimer(m_uTimerId);
    m_uTimerId = 0;
}

void AutoTimer::TimerProc(uint32_t, void* user) { emit static_cast<AutoTimer*>(user)->timeout(); }
