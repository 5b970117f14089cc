#pragma once

// Log lines of the system checker: "tessel - Class::Method() ..." at level
// 4, 8 or 16, each formatted into a zeroed 2048-byte buffer (longer output is
// cut) and handed to the trace log with no module name.

#include "runtime/src/log/TrcLog.h"

int TrcLogWarn(const char* format, ...) __attribute__((format(printf, 1, 2)));

// An assertion that fails logs "Assert failed: file=%s line=%d expr=%s" with
// the unit's source path and the expression, and the function returns ret.
#define SYSCHECK_ASSERT_RET(expr, unit, ret)                                                  \
    do {                                                                                     \
        if (!(expr)) {                                                                       \
            TrcLogError("Assert failed: file=%s line=%d expr=%s", unit, __LINE__, #expr);    \
            return ret;                                                                      \
        }                                                                                    \
    } while (0)

// The same without leaving the function; gives the expression's truth.
#define SYSCHECK_CHECK(expr, unit) \
    ((expr) ? true : (TrcLogError("Assert failed: file=%s line=%d expr=%s", unit, __LINE__, #expr), false))
