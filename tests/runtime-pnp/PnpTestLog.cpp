// Stands in for the library's log lines, so the notifier tests can read them.
#include "runtime/src/log/TrcLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {
std::mutex g_lock;
std::vector<std::string> g_lines;

// Puts the level in front, so "x" is kept as "4 x" or "16 x", and cuts the line at 2047
// characters. The buffer is local, so only the append needs the lock.
void Add(int level, const char* format, va_list args) {
    char line[2048];
    int n = std::snprintf(line, sizeof line, "%d ", level);
    std::vsnprintf(line + n, sizeof line - n, format, args);
    std::lock_guard<std::mutex> lock(g_lock);
    g_lines.emplace_back(line);
}
}  // namespace

void TrcLogInfo(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Add(4, format, args);
    va_end(args);
}

void TrcLogError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Add(16, format, args);
    va_end(args);
}

// Returns a copy, so the caller can search it while other threads go on logging.
std::vector<std::string> PnpLogLines() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_lines;
}

void ClearPnpLogLines() {
    std::lock_guard<std::mutex> lock(g_lock);
    g_lines.clear();
}
