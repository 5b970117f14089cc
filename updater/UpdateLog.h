#pragma once

// The updater's log line: printf-style into 2048 bytes (longer output is
// cut), handed to the trace log with level 4 and no module name. Every line
// begins "update - " and the class and method; wide texts are logged in the
// 8-bit code page (WideToAnsi). Any thread; no state.

#include "common/LogFunction.h"

void UpdateLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
