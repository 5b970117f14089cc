#pragma once

// Log hook of the shared building blocks. Each deliverable routes it to its own
// log at start-up; until then lines go to stderr.
namespace common_log {

enum Level { kStatus = 2, kInfo = 4, kWarn = 8, kError = 16 };

using Sink = void (*)(int level, const char* text);

// Replaces the sink of this deliverable's copy; null restores stderr. Any thread.
void SetSink(Sink sink);

// Formats into a 2048-byte buffer and hands the line to the sink. Any thread.
void Write(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace common_log

// Logs a failed check the way every deliverable reports one, without stopping.
#define COMMON_ASSERT_FAILED(expr)                                                      \
    common_log::Write(common_log::kError, "Assert failed: file=%s line=%d expr=%s",    \
                      __FILE__, __LINE__, expr)
