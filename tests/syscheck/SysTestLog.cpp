// Stands in for the library's log so the tests can read the checker's lines.
#include "SysTestLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "runtime/include/TraceLog.h"
#include "runtime/src/log/TrcLog.h"

namespace {
// Keeps log lines in memory, each as a level number, a space and the text, so that tests can
// search them. TrcLogInfo and TrcLogError format their arguments through AddV, TrcWrite hands its
// text on directly, and both ways end in Add. One mutex guards the list for writers and readers.
std::mutex g_lock;
std::vector<std::string> g_lines;

void Add(int level, const char* text) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_lines.push_back(std::to_string(level) + " " + text);
}

void AddV(int level, const char* format, va_list args) {
    // Text beyond 2047 characters is cut off, since vsnprintf keeps room for the terminator.
    char line[2048] = {};
    std::vsnprintf(line, sizeof line, format, args);
    Add(level, line);
}
}  // namespace

void TrcLogInfo(const char* format, ...) {
    va_list args;
    va_start(args, format);
    AddV(TRC_LEVEL_INFO, format, args);
    va_end(args);
}

void TrcLogError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    AddV(TRC_LEVEL_ERROR, format, args);
    va_end(args);
}

int TrcWrite(const char*, int level, const char* text) {
    Add(level, text);
    return 1;
}

std::vector<std::string> SysLogLines() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_lines;
}

void ClearSysLogLines() {
    std::lock_guard<std::mutex> lock(g_lock);
    g_lines.clear();
}

bool SysLogHas(const std::vector<std::string>& pieces) {
    // Searches a copy, so the lock is free during the search.
    for (const std::string& line : SysLogLines()) {
        bool all = true;
        for (const std::string& p : pieces) all = all && line.find(p) != std::string::npos;
        if (all) return true;
    }
    return false;
}
