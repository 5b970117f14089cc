#include "common/Worker.h"

#include <pthread.h>

#include "common/ZnSignalStack.h"

Worker::~Worker() {
    RequestStop();
    Join();
}

bool Worker::Start(std::string name, std::function<void()> body) {
    if (m_thread.joinable()) return false;
    m_stop = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = false;
    }
    if (name.size() > 15) name.resize(15);
    try {
        m_thread = std::thread([this, name = std::move(name), body = std::move(body)] {
            zn::EnsureSignalStack();
            pthread_setname_np(pthread_self(), name.c_str());
            body();
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_finished = true;
            }
            m_cond.notify_all();
        });
    } catch (...) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
        return false;
    }
    return true;
}

void Worker::RequestStop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_cond.notify_all();
}

bool Worker::SleepFor(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, timeout, [this] { return StopRequested(); });
}

bool Worker::WaitFor(std::chrono::milliseconds timeout) {
    if (!m_thread.joinable()) return true;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_cond.wait_for(lock, timeout, [this] { return m_finished; })) return false;
    }
    m_thread.join();
    return true;
}

void Worker::Join() {
    if (m_thread.joinable()) m_thread.join();
}
