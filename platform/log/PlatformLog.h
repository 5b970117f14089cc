#pragma once

// The log of the platform layers. A layer that has something to say and no
// caller to say it to (a codec's warning, a network camera's reader thread)
// writes a line here; the line goes to the sink the process installed, or to
// stderr while none is. In the program the trace log is the sink: every
// deliverable that links libTessel.so installs it when it loads, so the lines
// reach the trace log as they stand.
//
// Any thread may write, and may install a sink, at any time. A sink must take
// lines from any thread, several at once, and must not write to this log.

#include <cstdarg>

namespace plat {

// Levels of a line; the values are the trace log's own.
enum class LogLevel { kStatus = 2, kInfo = 4, kWarn = 8, kError = 16 };

// Receives every line, without a line end.
using LogSink = void (*)(LogLevel level, const char* line);

// Installs sink for every later line; null sends the lines to stderr again.
void SetPlatformLogSink(LogSink sink);

// Formats into 1024 bytes (longer lines are cut) and hands the line to the sink.
void PlatformLog(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void PlatformLogV(LogLevel level, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

}  // namespace plat
