// Stands in for the trace-log connection of the allocators, so the tests can
// read their log lines.
#include "tests/runtime-pool/PoolTestLog.h"

#include "runtime/src/pool/PoolLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {
std::mutex g_lock;
std::vector<std::string> g_lines;
}  // namespace

namespace tessel_pool {

void PoolLog(int level, const char* format, ...) {
    char line[2048];
    int n = std::snprintf(line, sizeof line, "%d ", level);
    va_list args;
    va_start(args, format);
    std::vsnprintf(line + n, sizeof line - n, format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(g_lock);
    g_lines.emplace_back(line);
}

}  // namespace tessel_pool

std::vector<std::string> PoolLogLines() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_lines;
}

void ClearPoolLogLines() {
    std::lock_guard<std::mutex> lock(g_lock);
    g_lines.clear();
}
