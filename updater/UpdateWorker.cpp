/*
 * Runs one update on a thread of its own and ends it early through a shared abort switch that the
 * run itself has to watch.
 */
#include "updater/UpdateWorker.h"

UpdateWorker::UpdateWorker() : m_stop(std::make_shared<oss::AbortSwitch>()) {}

UpdateWorker::~UpdateWorker() {
    Stop();
    Join();
}

bool UpdateWorker::Start(std::function<void()> run, std::function<void()> finished) {
    if (m_started) return false;
    m_started = true;
    // Set before the thread starts, so that a run ending at once is not marked running again
    // afterwards.
    m_running.store(true);
    const bool started = m_thread.Start("update-worker", [this, run = std::move(run), finished = std::move(finished)] {
        run();
        m_running.store(false);
        if (finished) finished();
    });
    if (!started) m_running.store(false);
    return started;
}

void UpdateWorker::Stop() {
    m_stop->Abort();
}

void UpdateWorker::Join() { m_thread.Join(); }
