/*
 * Formats printf-style messages and passes them to TrcWrite with a null module; the three entry
 * points differ only in level.
 */
#include "media/capture/VidevLog.h"

#include <cstdarg>
#include <cstdio>

#include "TraceLog.h"

namespace {

void Write(int level, const char* format, va_list args) {
    char buffer[2048] = {};
    // Output is cut to 2047 characters plus the terminator, so longer messages lose their tail.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    TrcWrite(nullptr, level, buffer);
}

}  // namespace

void VidevLogInfo(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Write(TRC_LEVEL_INFO, format, args);
    va_end(args);
}

void VidevLogWarn(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Write(TRC_LEVEL_WARN, format, args);
    va_end(args);
}

void VidevLogError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Write(TRC_LEVEL_ERROR, format, args);
    va_end(args);
}
