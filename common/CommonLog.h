#pragma once

// Log hook of the shared building blocks. Lines go to the process's trace log
// when the deliverable links libTessel.so, else to stderr, unless a sink is set.

#include "common/LogFunction.h"

namespace common_log {

enum Level { kStatus = 2, kInfo = 4, kWarn = 8, kError = 16 };

using Sink = void (*)(int level, const char* text);

// Replaces the sink of this deliverable's copy; null restores the default. Any thread.
void SetSink(Sink sink);

// Formats into a 2048-byte buffer and hands the line to the sink. Any thread.
void Write(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace common_log

// Logs a failed check the way every deliverable reports one, without stopping.
#define COMMON_ASSERT_FAILED(expr)                                                      \
    common_log::Write(common_log::kError, "Assert failed: file=%s line=%d expr=%s",    \
                      __FILE__, __LINE__, expr)
