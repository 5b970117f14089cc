/*
 * Turns each report of a worker into a line of text, so that a test can wait for the end of a
 * transfer and then compare the lines in order. The callbacks append under a mutex and wake
 * WaitForEnd, so reports may come from another thread. Without and Progress then work on the copy
 * that Events returns. Call Clear before a second transfer on the same sink, or WaitForEnd finds
 * the first one's end and returns at once.
 */
#pragma once

// What the transfer worker reports, kept for the upload tests, and a wait
// on a condition with a deadline.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/files/IYunUploadFile.h"
#include "tests/support/WaitUntil.h"

namespace uploadtest {

// The condition is tried once more after a timeout, so one that comes true right at the deadline
// still counts.
inline bool WaitUntil(const std::function<bool()>& condition, int seconds = 60) {
    return testsupport::WaitUntil(condition, seconds * 1000, 10) || condition();
}

// Everything the worker reports, as "progress N", "state N", "complete".
class RecordingSink : public IYunUploadFileSink {
public:
    int OnFileProgress(const std::string& uuid, int percent) override {
        Add(uuid, "progress " + std::to_string(percent));
        return 0;
    }
    int OnFileState(const std::string& uuid, int state) override {
        Add(uuid, "state " + std::to_string(state));
        return 0;
    }
    int OnFileComplete(const std::string& localPath, const std::string& uuid) override {
        Add(uuid, "complete " + localPath);
        return 0;
    }
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.clear();
    }
    // Waits for the transfer's last report (failure or completion).
    bool WaitForEnd(int seconds = 120) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The list is checked before any waiting, so an end reported earlier is not missed; false
        // means the time ran out.
        return m_cond.wait_for(lock, std::chrono::seconds(seconds), [this] {
            for (const std::string& e : m_events) {
                if (e.rfind("state 3", 0) == 0 || e.rfind("complete", 0) == 0) return true;
            }
            return false;
        });
    }
    std::string uuidSeen;

private:
    void Add(const std::string& uuid, const std::string& event) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            uuidSeen = uuid;
            m_events.push_back(event);
        }
        // Notified after the lock is released, so the woken thread can take the mutex.
        m_cond.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<std::string> m_events;
};

inline std::vector<std::string> Without(const std::vector<std::string>& events, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& e : events) {
        if (e.rfind(prefix, 0) != 0) out.push_back(e);
    }
    return out;
}

inline std::vector<int> Progress(const std::vector<std::string>& events) {
    std::vector<int> out;
    for (const std::string& e : events) {
        // The prefix has 9 characters, so "progress 40" leaves "40".
        if (e.rfind("progress ", 0) == 0) out.push_back(std::stoi(e.substr(9)));
    }
    return out;
}

}  // namespace uploadtest
