/*
 * Formats printf-style messages and passes each to the installed sink, or to stderr while none is
 * set. The sink is an atomic pointer, so it can be exchanged while other threads log.
 */
#include "platform/log/PlatformLog.h"

#include <atomic>
#include <cstdio>

namespace plat {

namespace {

std::atomic<LogSink> g_sink{nullptr};

void StderrSink(LogLevel level, const char* line) {
    std::fprintf(stderr, "[%d] %s\n", static_cast<int>(level), line);
}

}  // namespace

void SetPlatformLogSink(LogSink sink) {
    g_sink.store(sink, std::memory_order_release);
}

void PlatformLogV(LogLevel level, const char* format, va_list args) {
    // Longer messages are cut to 1023 bytes plus the terminating zero.
    char line[1024];
    std::vsnprintf(line, sizeof line, format, args);
    // Loaded once, so the null test and the call use the same sink.
    const LogSink sink = g_sink.load(std::memory_order_acquire);
    (sink ? sink : StderrSink)(level, line);
}

void PlatformLog(LogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    PlatformLogV(level, format, args);
    va_end(args);
}

}  // namespace plat
