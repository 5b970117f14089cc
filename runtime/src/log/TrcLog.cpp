/*
 * Formats printf-style messages into a stack buffer and queues them through TrcWrite, the called
 * function deciding the level and the null module choosing the default files.
 */
#include "runtime/src/log/TrcLog.h"

#include <cstdarg>
#include <cstdio>

#include "runtime/include/TraceLog.h"

namespace {

void WriteV(int level, const char* format, va_list args) {
    char line[2048];
    // Longer text is cut to 2047 bytes.
    std::vsnprintf(line, sizeof line, format, args);
    TrcWrite(nullptr, level, line);
}

}  // namespace

void TrcLogInfo(const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteV(TRC_LEVEL_INFO, format, args);
    va_end(args);
}

void TrcLogError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteV(TRC_LEVEL_ERROR, format, args);
    va_end(args);
}
