#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>

// Periodic timer that does not depend on any event loop: timeout() is emitted
// on a timer thread of its own, every interval (whole milliseconds, or any
// length from 1 ms up to the nanosecond, so a rate like 15 a second keeps its
// rate). Receivers connected with the automatic connection type get each
// tick queued into their own thread; ticks that pile up while a receiver is
// busy all arrive later. start() and stop() belong to one thread at a time.
class AutoTimer : public QObject {
    Q_OBJECT
public:
    AutoTimer(int iIntervalMs, QObject* parent = nullptr);
    AutoTimer(std::chrono::nanoseconds interval, QObject* parent = nullptr);
    ~AutoTimer() override;  // stop() first

signals:
    void timeout();

public slots:
    // Starts the periodic timer, ending one that runs. When no timer can be
    // made (an interval below 1 ms), nothing happens and no timeout() comes.
    void start();
    // Ends the timer; returns once no timeout() of it is being emitted.
    void stop();

private:
    static void TimerProc(uint32_t timerId, void* user);

    std::chrono::nanoseconds m_interval;
    unsigned m_uTimerId = 0;  // 0 while no timer runs
};
