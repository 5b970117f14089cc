/*
 * Formats a warning into a fixed buffer and passes the finished line to the trace log.
 */
#include "runtime/syscheck/SysLog.h"

#include <cstdarg>
#include <cstdio>

#include "runtime/include/TraceLog.h"

int TrcLogWarn(const char* format, ...) {
    char line[2048] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return TrcWrite(nullptr, TRC_LEVEL_WARN, line);
}
