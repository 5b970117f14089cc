#include "common/CommonLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace common_log {
namespace {

std::atomic<Sink> g_sink{nullptr};

void StderrSink(int level, const char* text) {
    std::fprintf(stderr, "[%d] %s\n", level, text);
}

}  // namespace

void SetSink(Sink sink) {
    g_sink.store(sink, std::memory_order_release);
}

void Write(int level, const char* format, ...) {
    char line[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    Sink sink = g_sink.load(std::memory_order_acquire);
    (sink ? sink : StderrSink)(level, line);
}

}  // namespace common_log
