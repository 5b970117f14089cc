#pragma once

// The library's own log lines: formatted into a 2048-byte buffer and written
// to the default files at level 4 (info) or 16 (error). Any thread.

#include "common/LogFunction.h"

void TrcLogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void TrcLogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
