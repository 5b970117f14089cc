/*
 * Formats each log line on the stack and hands it to the sink current at that moment, loaded
 * atomically so that another thread may replace it between lines.
 */
#include "common/CommonLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

// The trace log of libTessel.so, when the deliverable is linked with it.
extern "C" int TrcWrite(const char* module, int level, const char* text) __attribute__((weak));

namespace common_log {
namespace {

std::atomic<Sink> g_sink{nullptr};

void DefaultSink(int level, const char* text) {
    // A weak symbol that nothing defines has a null address, so this tests whether TrcWrite was
    // linked in.
    if (TrcWrite) {
        TrcWrite(nullptr, level, text);
    } else {
        std::fprintf(stderr, "[%d] %s\n", level, text);
    }
}

}  // namespace

void SetSink(Sink sink) {
    g_sink.store(sink, std::memory_order_release);
}

void Write(int level, const char* format, ...) {
    char line[2048];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 2047 characters and the terminator.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    Sink sink = g_sink.load(std::memory_order_acquire);
    (sink ? sink : DefaultSink)(level, line);
}

}  // namespace common_log
