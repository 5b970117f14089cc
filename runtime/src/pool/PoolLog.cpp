/*
 * Formats a pool message into a 2048-byte stack buffer, cutting longer text short, and passes it
 * to TrcWrite.
 */
#include "runtime/src/pool/PoolLog.h"

#include "runtime/include/TraceLog.h"

#include <cstdarg>
#include <cstdio>

namespace tessel_pool {

void PoolLog(int level, const char* format, ...) {
    char line[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    TrcWrite(nullptr, level, line);
}

}  // namespace tessel_pool
