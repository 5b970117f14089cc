/*
 * Passes the ticks of a platform periodic timer on as the Qt signal timeout. An id of 0 means no
 * timer, so stop() may be called repeatedly.
 */
#include "app/widgets/AutoTimer.h"

#include "platform/hrtimer/HrTimer.h"

AutoTimer::AutoTimer(int iIntervalMs, QObject* parent) : QObject(parent), m_iInterval(iIntervalMs) {}

AutoTimer::~AutoTimer() { stop(); }

void AutoTimer::start() {
    stop();
    m_uTimerId = hrtimer::SetPeriodicTimer(m_iInterval, &AutoTimer::TimerProc, this);
}

void AutoTimer::stop() {
    if (m_uTimerId == 0) return;
    hrtimer::KillTimer(m_uTimerId);
    m_uTimerId = 0;
}

void AutoTimer::TimerProc(uint32_t, void* user) { emit static_cast<AutoTimer*>(user)->timeout(); }
