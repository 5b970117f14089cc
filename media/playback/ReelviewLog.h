#pragma once

// Log lines of the playback library: printf-style, at most 2048 characters,
// written through the runtime's trace log (module null). Lines carry the
// library's own tag ("reelv > ", "reelv < ", "reelv - "). Any thread.

#include "common/CommonLog.h"

#define ReelvLogInfo(...) common_log::Write(common_log::kInfo, __VA_ARGS__)
#define ReelvLogWarn(...) common_log::Write(common_log::kWarn, __VA_ARGS__)
#define ReelvLogError(...) common_log::Write(common_log::kError, __VA_ARGS__)

// A failed check, reported the way every deliverable reports one.
#define REELV_ASSERT_FAILED(file, expr) \
    ReelvLogError("Assert failed: file=%s line=%d expr=%s", file, __LINE__, expr)
