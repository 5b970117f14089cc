/*
 * Runs posted closures one at a time on a dedicated thread. Start publishes a shared MessageLoop
 * from the new thread, runs Init and then wakes its caller. PostTask takes a copy of the loop
 * pointer under the thread's mutex and queues under the loop's own. After Stop sets the quit flag,
 * the loop drains its queue, Cleanup runs and the loop is unpublished.
 */
#include "platform/nbase/FrameworkThread.h"

#include <exception>
#include <utility>

#include "common/LogFunction.h"
#include "platform/log/PlatformLog.h"

namespace nbase {
namespace {

thread_local FrameworkThread* t_current = nullptr;

}  // namespace

bool MessageLoop::Post(StdClosure task) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Tested under the same lock as the push, so an accepted task precedes the quit flag and
        // Run still reaches it.
        if (m_quitting) return false;
        m_tasks.push_back(std::move(task));
    }
    m_cond.notify_one();
    return true;
}

void MessageLoop::Quit() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quitting = true;
    }
    m_cond.notify_all();
}

void MessageLoop::Run() {
    for (;;) {
        StdClosure task;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cond.wait(lock, [this] { return m_quitting || !m_tasks.empty(); });
            // Quitting alone does not end the loop: with two tasks queued at Quit, both run before
            // the queue is found empty.
            if (m_tasks.empty()) return;  // quitting and drained
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // A task's exception must not end the loop or leave the thread.
        try {
            if (task) task();
        } catch (const std::exception& e) {
            plat::PlatformLog(plat::LogLevel::kError, "nbase - %s() task threw: %s", LOG_FN, e.what());
        } catch (...) {
            plat::PlatformLog(plat::LogLevel::kError, "nbase - %s() task threw", LOG_FN);
        }
    }
}

void MessageLoop::DropPending() {
    std::deque<StdClosure> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quitting = true;
        dropped.swap(m_tasks);
    }
    // Destroyed outside the lock: a closure's captures may post elsewhere.
}

FrameworkThread::FrameworkThread(const char* name) : m_name(name ? name : "") {}

FrameworkThread::~FrameworkThread() {
    Stop();
}

bool FrameworkThread::Start() {
    if (m_thread.HasThread()) return false;
    auto loop = std::make_shared<MessageLoop>();
    std::mutex startedMutex;
    std::condition_variable startedCond;
    bool started = false;
    // The lambda shares ownership of the loop but borrows the three start variables from this
    // stack frame, hence the wait below.
    const bool made = m_thread.Start(m_name, [this, loop, &startedMutex, &startedCond, &started] {
        t_current = this;
        {
            // Published before Init, so that Init can already post to this thread or register it
            // with ThreadManager.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_loop = loop;
        }
        Init();
        {
            // Notified under the lock: Start, whose stack holds both,
            // returns only once this thread is done with them.
            std::lock_guard<std::mutex> lock(startedMutex);
            started = true;
            startedCond.notify_one();
        }
        Run(loop);
    });
    if (!made) {
        plat::PlatformLog(plat::LogLevel::kError, "nbase - %s() %s: no thread", LOG_FN, m_name.c_str());
        return false;
    }
    std::unique_lock<std::mutex> lock(startedMutex);
    startedCond.wait(lock, [&started] { return started; });
    return true;
}

void FrameworkThread::Run(std::shared_ptr<MessageLoop> loop) {
    loop->Run();
    // m_loop is still set here, so Cleanup can call ThreadManager::UnregisterThread, which needs
    // it; posting already fails.
    Cleanup();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_loop.reset();
    }
    loop->DropPending();
    t_current = nullptr;
}

void FrameworkThread::Stop() {
    std::shared_ptr<MessageLoop> loop = this->loop();
    if (loop) loop->Quit();
    // A thread cannot join itself, so after a Stop from one of its own closures the owner's Stop
    // does the join.
    if (!m_thread.OnThread()) m_thread.Join();
}

bool FrameworkThread::PostTask(StdClosure task) {
    std::shared_ptr<MessageLoop> loop = this->loop();
    return loop && loop->Post(std::move(task));
}

bool FrameworkThread::IsRunning() const {
    return loop() != nullptr;
}

FrameworkThread* FrameworkThread::Current() {
    return t_current;
}

std::shared_ptr<MessageLoop> FrameworkThread::loop() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_loop;
}

}  // namespace nbase
