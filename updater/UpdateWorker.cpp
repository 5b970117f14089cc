#include "updater/UpdateWorker.h"

#include <pthread.h>

UpdateWorker::UpdateWorker() : m_stop(std::make_shared<oss::AbortSwitch>()) {}

UpdateWorker::~UpdateWorker() {
    Stop();
    Join();
}

bool UpdateWorker::Start(std::function<void()> run, std::function<void()> finished) {
    if (m_started) return false;
    m_started = true;
    m_running.store(true);
    m_thread = std::thread([this, run = std::move(run), finished = std::move(finished)] {
        pthread_setname_np(pthread_self(), "update-worker");
        run();
        m_running.store(false);
        if (finished) finished();
    });
    return true;
}

void UpdateWorker::Stop() {
    m_stop->Abort();
}

void UpdateWorker::Join() {
    if (m_thread.joinable()) m_thread.join();
}
