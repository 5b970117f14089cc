/*
 * Runs a body on its own thread and follows its life through flags under m_mutex. Start sets
 * m_live, the thread sets m_finished after the body returns, and m_live falls once the thread is
 * joined or, if detached, has ended. One condition variable serves both the body's sleeps and the
 * waits for its end, hence notify_all throughout.
 */
#include "common/Worker.h"

#include <pthread.h>

#include "common/ZnSignalStack.h"

Worker::~Worker() {
    RequestStop();
    Join();
}

bool Worker::Start(std::string name, std::function<void()> body) {
    if (name.size() > 15) name.resize(15);
    // Made under the lock, so a body that detaches itself at once finds it.
    std::lock_guard<std::mutex> lock(m_mutex);
    // While m_live is false m_thread is not joinable; assigning over a joinable std::thread would
    // terminate the process.
    if (m_live) return false;
    m_live = true;
    m_finished = false;
    m_woken = false;
    m_stop = false;
    try {
        m_thread = std::thread([this, name = std::move(name), body = std::move(body)] {
            // Relaxed is enough, since OnThread is true only for the thread that made this store
            // itself.
            m_id.store(std::this_thread::get_id(), std::memory_order_relaxed);
            zn::EnsureSignalStack();
            if (!name.empty()) pthread_setname_np(pthread_self(), name.c_str());
            body();
            // Notified under the lock: a waiter for a detached thread may
            // destroy the Worker as soon as it sees the flag.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
            if (!m_thread.joinable()) m_live = false;  // detached: no join comes
            m_cond.notify_all();
        });
    } catch (...) {
        m_live = false;
        m_finished = true;
        return false;
    }
    return true;
}

void Worker::RequestStop() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Set under the lock so that a sleeper cannot test the flag, miss the notification and then
    // block.
    m_stop = true;
    m_cond.notify_all();
}

void Worker::Wake() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_woken = true;
    m_cond.notify_all();
}

template <typename Wait>
bool Worker::Sleep(Wait wait) {
    std::unique_lock<std::mutex> lock(m_mutex);
    wait(lock, [this] { return StopRequested() || m_woken; });
    // The stop flag stays set, so later sleeps return at once, while a wake is used up by the
    // sleep it ends.
    if (StopRequested()) return true;
    m_woken = false;
    return false;
}

bool Worker::SleepFor(std::chrono::milliseconds timeout) {
    return Sleep([&](auto& lock, auto done) { m_cond.wait_for(lock, timeout, done); });
}

bool Worker::SleepUntil(Clock::time_point deadline) {
    return Sleep([&](auto& lock, auto done) { m_cond.wait_until(lock, deadline, done); });
}

bool Worker::WaitForWake() {
    return Sleep([&](auto& lock, auto done) { m_cond.wait(lock, done); });
}

bool Worker::WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_live) return true;
    if (OnThread()) return false;
    if (!m_cond.wait_for(lock, timeout, [this] { return m_finished; })) return false;
    JoinLocked(lock);
    return true;
}

void Worker::Join() {
    if (OnThread()) {
        Detach();
        return;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_live) return;
    if (!m_thread.joinable()) m_cond.wait(lock, [this] { return m_finished; });  // detached
    JoinLocked(lock);
}

void Worker::JoinLocked(std::unique_lock<std::mutex>& lock) {
    std::thread thread = std::move(m_thread);
    // The ending thread needs m_mutex to set m_finished, so joining with it held would deadlock.
    // m_live stays true meanwhile, which makes Start refuse.
    lock.unlock();
    if (thread.joinable()) thread.join();
    lock.lock();
    m_live = false;
}

void Worker::Detach() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_thread.joinable()) return;
    m_thread.detach();
    // A body that finished before this call saw a joinable thread and left m_live set, so it is
    // cleared here.
    if (m_finished) m_live = false;
}

bool Worker::HasThread() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_live;
}
