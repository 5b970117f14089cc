/*
 * Formats each line into a fixed stack buffer and passes it on to the process's trace log. The
 * variadic wrappers differ only in the level and in whether the line goes through TrcWrite or
 * ForceWrite.
 */
#include "app/core/Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "TraceLog.h"

namespace {

// Longest line text; the buffer keeps room for the terminator behind it.
constexpr size_t kMaxLineChars = 2048;

int WriteV(int level, const char* format, va_list args, bool now = false) {
    char line[kMaxLineChars + 4];
    std::memset(line, 0, kMaxLineChars + 2);
    // The size counts the terminator, so 2048 characters fit and the rest is cut. A null format
    // passes on the empty line prepared above.
    if (format) std::vsnprintf(line, kMaxLineChars + 1, format, args);
    return now ? ForceWrite(nullptr, level, line) : TrcWrite(nullptr, level, line);
}

}  // namespace

int LogInfo(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = WriteV(TRC_LEVEL_INFO, format, args);
    va_end(args);
    return result;
}

int LogWarn(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = WriteV(TRC_LEVEL_WARN, format, args);
    va_end(args);
    return result;
}

int LogError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = WriteV(TRC_LEVEL_ERROR, format, args);
    va_end(args);
    return result;
}


int LogErrorNow(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = WriteV(TRC_LEVEL_ERROR, format, args, true);
    va_end(args);
    return result;
}
