/*
 * Records log lines as level, colon and text through a static sink, set on construction and
 * removed on destruction. The list and its mutex are shared by all instances. Take copies without
 * clearing; only a new capture empties it.
 */
#pragma once

#include "common/CommonLog.h"

#include <mutex>
#include <string>
#include <vector>

// Collects the lines the shared code logs while it is alive.
class LogCapture {
public:
    LogCapture() { common_log::SetSink(&LogCapture::Sink); Lines().clear(); }
    ~LogCapture() { common_log::SetSink(nullptr); }
    static std::vector<std::string> Take() {
        std::lock_guard<std::mutex> lock(Mutex());
        return Lines();
    }

private:
    static void Sink(int level, const char* text) {
        std::lock_guard<std::mutex> lock(Mutex());
        Lines().push_back(std::to_string(level) + ":" + text);
    }
    static std::vector<std::string>& Lines() { static std::vector<std::string> v; return v; }
    static std::mutex& Mutex() { static std::mutex m; return m; }
};
