#pragma once

// Log lines of the playback library: printf-style into a zeroed buffer of 2048
// characters, written through the runtime's trace log (module null). Lines
// carry the library's own tag ("reelv > ", "reelv < ", "reelv - "). Any thread.

void ReelvLogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));   // level 4
void ReelvLogWarn(const char* format, ...) __attribute__((format(printf, 1, 2)));   // level 8
void ReelvLogError(const char* format, ...) __attribute__((format(printf, 1, 2)));  // level 16

// A failed check, reported the way every deliverable reports one.
#define REELV_ASSERT_FAILED(file, expr) \
    ReelvLogError("Assert failed: file=%s line=%d expr=%s", file, __LINE__, expr)
