#pragma once

// Log lines of the capture library: printf-style into a zeroed buffer of 2048
// characters, written through the runtime's trace log (module null). Lines
// carry the library's own tags ("videv > ", "videv < ", "videv - "). Any thread.

void VidevLogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));   // level 4
void VidevLogWarn(const char* format, ...) __attribute__((format(printf, 1, 2)));   // level 8
void VidevLogError(const char* format, ...) __attribute__((format(printf, 1, 2)));  // level 16

// A failed check, reported the way every deliverable reports one.
#define VIDEV_ASSERT_FAILED(file, expr) \
    VidevLogError("Assert failed: file=%s line=%d expr=%s", file, __LINE__, expr)
