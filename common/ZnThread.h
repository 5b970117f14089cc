#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>

namespace zn {

// Results of the waits, as the callers compare them.
constexpr uint32_t kWaitObject0 = 0;
constexpr uint32_t kWaitTimeout = 258;
constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;

// Auto-reset event: a successful wait consumes the signal.
class AutoResetEvent {
public:
    void Set();
    // kWaitObject0 when signalled within timeoutMs (0xFFFFFFFF waits forever),
    // else kWaitTimeout.
    uint32_t Wait(uint32_t timeoutMs);

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_signalled = false;
};

// Thread base: subclasses put their loop into Execute, which runs while
// RunningFlag() is set and sleeps interruptibly with WaitEvent. The thread
// names itself (pthread_setname_np, at most 15 characters) with the name
// given to the constructor or to SetThreadName before Start. Start and Stop
// are called by the owning thread. There is no forced kill: a thread that does
// not leave within Stop's bound is detached with a warning, and its object must
// then outlive it. A subclass stops its thread in its own destructor, since
// Execute must not run on a half-destroyed object.
class CThread {
public:
    explicit CThread(std::string name = {});
    ~CThread();  // Stops a running thread, waiting at most 50 s.
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // 1 when the thread started, 0 otherwise (the object then has no event).
    int Start();
    // Owner thread; takes effect at the next Start. Cut to 15 characters.
    void SetThreadName(std::string name);
    // Clears the flag and wakes the thread. Without waitForExit, or with no
    // thread, gives 0 at once; else kWaitObject0 when the thread ended within
    // timeoutMs, kWaitTimeout when it did not.
    uint32_t Stop(bool waitForExit, uint32_t timeoutMs);
    uint32_t WaitEvent(uint32_t timeoutMs);
    void SignalEvent();

    bool HasThread() const { return m_state != nullptr; }
    pthread_t GetThreadHandle() const;
    std::atomic<int>& RunningFlag() { return m_running; }

protected:
    virtual void Execute() = 0;

private:
    // Shared with the thread, so a detached thread never touches freed state
    // of its own.
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        pthread_t handle{};
        CThread* owner = nullptr;
        std::string name;
    };
    static void* ThreadProc(void* arg);

    std::shared_ptr<State> m_state;
    std::atomic<int> m_running{0};
    std::unique_ptr<AutoResetEvent> m_event;
    std::string m_name;
};

}  // namespace zn
