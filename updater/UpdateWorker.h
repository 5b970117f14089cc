#pragma once

// The thread of the window's update run, owned by the window: at most one
// run per worker. Stop throws the run's stop switch (its download ends at
// once, the run ends at its next step) without waiting; the owner joins the
// thread once it reported its end, and the destructor stops and joins it,
// so no run outlives its owner. Start, Join and the destructor on the
// owner's thread; Stop, Running and StopSwitch on any thread.

#include <atomic>
#include <functional>
#include <memory>

#include "common/Worker.h"
#include "platform/oss/OssAbortSwitch.h"

class UpdateWorker {
public:
    UpdateWorker();
    ~UpdateWorker();
    UpdateWorker(const UpdateWorker&) = delete;
    UpdateWorker& operator=(const UpdateWorker&) = delete;

    // Runs run on the thread, then finished (on the thread, after run
    // returned). False when a run was started before or no thread can be made.
    bool Start(std::function<void()> run, std::function<void()> finished);
    // Started and not yet past its finished call.
    bool Running() const { return m_running.load(); }
    void Stop();
    bool StopRequested() const { return m_stop->Aborted(); }
    // Waits for the thread; at once when none was started.
    void Join();
    const std::shared_ptr<oss::AbortSwitch>& StopSwitch() const { return m_stop; }

private:
    std::shared_ptr<oss::AbortSwitch> m_stop;
    std::atomic<bool> m_running{false};
    bool m_started = false;
    Worker m_thread;  // last: joined before the rest goes
};
