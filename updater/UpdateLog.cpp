/*
 * Formats a message printf-style into a fixed stack buffer and hands the text to the trace log as
 * one informational line.
 */
#include "updater/UpdateLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "TraceLog.h"

void UpdateLog(const char* format, ...) {
    constexpr size_t kLineBytes = 2048;
    char line[kLineBytes + 1];  // and the terminating zero
    std::memset(line, 0, sizeof line);
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    TrcWrite(nullptr, TRC_LEVEL_INFO, line);
}
