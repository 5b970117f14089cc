#pragma once

// A named thread with a stop request, joined at the latest by the destructor.
// The body polls StopRequested or sleeps with SleepFor, which a stop request
// cuts short. Start, RequestStop, WaitFor and Join on the owner's thread;
// StopRequested and SleepFor on the worker thread (any thread for
// StopRequested). Restartable once joined.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class Worker {
public:
    Worker() = default;
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // name: up to 15 characters are shown by the system. False when a thread
    // is still there or one cannot be made.
    bool Start(std::string name, std::function<void()> body);
    void RequestStop();
    bool StopRequested() const { return m_stop.load(std::memory_order_acquire); }
    // Sleeps up to timeout; true when a stop was requested.
    bool SleepFor(std::chrono::milliseconds timeout);
    // True when there is no thread or it ended within timeout (it is then
    // joined); false while it still runs.
    bool WaitFor(std::chrono::milliseconds timeout);
    // Waits as long as the thread runs.
    void Join();
    bool HasThread() const { return m_thread.joinable(); }

private:
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_finished = true;
};
