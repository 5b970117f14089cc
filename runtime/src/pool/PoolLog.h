#pragma once

// Log lines of the memory pools; they go to the process's trace log.

#include "common/LogFunction.h"

namespace tessel_pool {

enum { kLogInfo = 4, kLogError = 16 };

void PoolLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace tessel_pool
