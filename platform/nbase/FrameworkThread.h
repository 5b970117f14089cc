#pragma once

// A thread with a message loop of its own. Closures posted to it run on it one
// after another in posting order. Subclasses hook Init (on the new thread,
// before the loop runs) and Cleanup (on the thread, after the loop ended); a
// subclass that overrides them calls Stop in its own destructor, since the
// hooks must not run on a half-destroyed object.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "common/Worker.h"
#include "platform/nbase/Closure.h"

namespace nbase {

class MessageLoop;

class FrameworkThread {
public:
    explicit FrameworkThread(const char* name);
    virtual ~FrameworkThread();  // Stop()
    FrameworkThread(const FrameworkThread&) = delete;
    FrameworkThread& operator=(const FrameworkThread&) = delete;

    // Starts the thread and waits until Init has run and the loop runs. False
    // when the thread runs already or cannot be created. Owner thread only.
    bool Start();

    // Ends the loop after the closures posted before this call and joins the
    // thread; closures posted later are dropped. From the thread itself it only
    // asks the loop to end. Owner thread (or the thread itself).
    void Stop();

    // Queues a closure for the loop; false (the closure is dropped) when the
    // loop is not running. Any thread.
    bool PostTask(StdClosure task);

    bool IsRunning() const;
    const std::string& thread_name() const { return m_name; }

    // The framework thread the caller runs on, or null on any other thread.
    static FrameworkThread* Current();

    // The loop of this thread while it runs (null before Start and after the
    // loop ended). For the thread manager.
    std::shared_ptr<MessageLoop> loop() const;

protected:
    virtual void Init() {}
    virtual void Cleanup() {}

private:
    void Run(std::shared_ptr<MessageLoop> loop);

    const std::string m_name;
    mutable std::mutex m_mutex;
    std::shared_ptr<MessageLoop> m_loop;  // guarded by m_mutex
    Worker m_thread;                      // owner thread only; its loop is the MessageLoop
};

// The queue behind a framework thread. Shared so that a poster holding it
// never touches a freed loop: posting to a loop that has quit fails.
class MessageLoop {
public:
    bool Post(StdClosure task);  // false once the loop has quit
    void Quit();                 // ends Run after the closures already queued
    void Run();                  // on the loop's thread

private:
    friend class FrameworkThread;
    void DropPending();

    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<StdClosure> m_tasks;
    bool m_quitting = false;
};

}  // namespace nbase
