#pragma once

// Log lines of the capture library: printf-style, at most 2048 characters,
// written through the runtime's trace log (module null). Lines carry the
// library's own tags ("videv > ", "videv < ", "videv - "). Any thread.

#include "common/CommonLog.h"

#define VidevLogInfo(...) common_log::Write(common_log::kInfo, __VA_ARGS__)
#define VidevLogWarn(...) common_log::Write(common_log::kWarn, __VA_ARGS__)
#define VidevLogError(...) common_log::Write(common_log::kError, __VA_ARGS__)

// A failed check, reported the way every deliverable reports one.
#define VIDEV_ASSERT_FAILED(file, expr) \
    VidevLogError("Assert failed: file=%s line=%d expr=%s", file, __LINE__, expr)
