#pragma once

// A named thread with a stop request and a wake, joined at the latest by the
// destructor. The body polls StopRequested or sleeps with SleepFor,
// SleepUntil or WaitForWake, which a stop request or a Wake cuts short. A
// Wake given while the body is not sleeping is kept for its next sleep (one,
// however many Wakes came), so a producer that changes shared state and then
// wakes is never missed.
//
// Start, WaitFor, Join and Detach on the owner's thread; the sleeps on the
// worker thread; RequestStop, StopRequested, Wake, HasThread and OnThread on
// any thread. Join on the worker thread itself (a stop asked from inside the
// body) detaches it instead: it ends once the body returns. Restartable once
// joined, or once a detached thread has ended.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class Worker {
public:
    using Clock = std::chrono::steady_clock;

    Worker() = default;
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // name: up to 15 characters are shown by the system; empty keeps the
    // starting thread's. Clears an earlier stop request and wake. False when
    // a thread is still there or one cannot be made.
    bool Start(std::string name, std::function<void()> body);
    void RequestStop();
    bool StopRequested() const { return m_stop.load(std::memory_order_acquire); }
    void Wake();
    // Each sleeps until a stop request, a Wake or its bound; true when a
    // stop was requested.
    bool SleepFor(std::chrono::milliseconds timeout);
    bool SleepUntil(Clock::time_point deadline);
    bool WaitForWake();
    // True when there is no thread or it ended within timeout (it is then
    // joined); false while it still runs.
    bool WaitFor(std::chrono::milliseconds timeout);
    // Waits as long as the thread runs (see above for the worker thread).
    void Join();
    // Leaves a thread that outlived a bounded wait to end on its own. The
    // Worker must outlive it (keep it in state the body holds); Join, WaitFor
    // and the destructor wait for its end, Start fails until then.
    void Detach();
    // From Start until the thread is joined, or ended once detached.
    bool HasThread() const;
    // The caller runs on this worker's thread.
    bool OnThread() const { return m_id.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

private:
    template <typename Wait>
    bool Sleep(Wait wait);
    // m_mutex held: joins an ended thread (none once detached).
    void JoinLocked(std::unique_lock<std::mutex>& lock);

    std::atomic<bool> m_stop{false};
    std::atomic<std::thread::id> m_id{};  // set by the thread itself
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::thread m_thread;    // under m_mutex
    bool m_woken = false;    // under m_mutex
    bool m_finished = true;  // under m_mutex: the body returned
    bool m_live = false;     // under m_mutex: started, not yet joined or ended detached
};
