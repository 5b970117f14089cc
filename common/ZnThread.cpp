/*
 * Provides an event that resets itself and a pthread wrapper that runs Execute. Start creates a
 * State shared by the object and its thread, so the mutex, condition and finished flag stay valid
 * for a thread that Stop gave up on. Stop clears m_running, signals the event and, if asked, waits
 * for finished before joining; past the time-out it detaches instead.
 */
#include "common/ZnThread.h"

#include "common/CommonLog.h"
#include "common/ZnSignalStack.h"

#include <chrono>

namespace zn {

void AutoResetEvent::Set() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_signalled = true;
    }
    m_cond.notify_one();
}

uint32_t AutoResetEvent::Wait(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // This value means no limit; as a plain count it would be about 49.7 days.
    if (timeoutMs == 0xFFFFFFFFu) {
        m_cond.wait(lock, [this] { return m_signalled; });
    } else if (!m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [this] { return m_signalled; })) {
        return kWaitTimeout;
    }
    // Cleared under the same lock that saw it set, so one Set lets one Wait through, and several
    // Sets before a Wait count as one.
    m_signalled = false;
    return kWaitObject0;
}

// Longest thread name Linux keeps, without the terminator.
constexpr size_t kMaxNameChars = 15;

CThread::CThread(std::string name) : m_event(new AutoResetEvent) { SetThreadName(std::move(name)); }

void CThread::SetThreadName(std::string name) {
    if (name.size() > kMaxNameChars) name.resize(kMaxNameChars);
    m_name = std::move(name);
}

CThread::~CThread() {
    // Also after a Stop without waiting: the thread must not outlive the object.
    if (m_running.load() || m_state) Stop(true, 50000);
}

void* CThread::ThreadProc(void* arg) {
    // The thread holds its own reference to the shared state.
    std::shared_ptr<State> state = *static_cast<std::shared_ptr<State>*>(arg);
    // Frees only the heap-held pointer that Start passed; the local copy keeps the State alive
    // until this function returns.
    delete static_cast<std::shared_ptr<State>*>(arg);
    if (!state->name.empty()) pthread_setname_np(pthread_self(), state->name.c_str());
    EnsureSignalStack();
    state->owner->Execute();
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->finished = true;
    }
    state->done.notify_all();
    return nullptr;
}

int CThread::Start() {
    if (m_state) {
        // A thread left by a Stop without waiting: reap it if it has ended.
        std::unique_lock<std::mutex> lock(m_state->mutex);
        // Start also fails while an earlier thread is still running.
        if (!m_state->finished) return 0;
        // The mutex lives in the State that the reset below may destroy, so it is released first.
        lock.unlock();
        pthread_join(m_state->handle, nullptr);
        m_state.reset();
    }
    if (!m_event) m_event.reset(new AutoResetEvent);
    auto state = std::make_shared<State>();
    state->owner = this;
    state->name = m_name;
    // Set before the thread exists, so Execute finds it set from its first instruction unless Stop
    // comes in between.
    m_running = 1;
    auto* arg = new std::shared_ptr<State>(state);
    if (pthread_create(&state->handle, nullptr, &CThread::ThreadProc, arg) != 0) {
        // No thread took over the pointer, so it is freed here. WaitEvent gives kWaitFailed until
        // a later Start makes a new event.
        delete arg;
        m_event.reset();
        m_running = 0;
        return 0;
    }
    m_state = std::move(state);
    return 1;
}

uint32_t CThread::Stop(bool waitForExit, uint32_t timeoutMs) {
    // Cleared before the signal, so a body woken by it already reads zero.
    m_running = 0;
    SignalEvent();
    if (!waitForExit || !m_state) return 0;

    // Empties m_state whatever the outcome, so Start can make a new thread even after a time-out.
    std::shared_ptr<State> state = std::move(m_state);
    bool finished;
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        finished = state->done.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                        [&] { return state->finished; });
    }
    if (finished) {
        pthread_join(state->handle, nullptr);
        return kWaitObject0;
    }
    pthread_detach(state->handle);
    common_log::Write(common_log::kWarn,
                      "zn::CThread::Stop thread did not end within %u ms, left running detached",
                      timeoutMs);
    return kWaitTimeout;
}

uint32_t CThread::WaitEvent(uint32_t timeoutMs) {
    return m_event ? m_event->Wait(timeoutMs) : kWaitFailed;
}

void CThread::SignalEvent() {
    if (m_event) m_event->Set();
}

pthread_t CThread::GetThreadHandle() const {
    return m_state ? m_state->handle : pthread_t{};
}

}  // namespace zn
