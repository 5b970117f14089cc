#pragma once

#include <string>

#include "TesselApi.h"

// Small system queries of the runtime. Any thread.

// 1 when a process of that name runs on this machine (a trailing ".service"
// is ignored): a process whose kernel command name (first 15 characters) or
// executable file name equals name. Read from the process table (/proc).
TESSEL_CAPI int IsServiceRuning(const char* name);

// 1: privileged actions always need an explicit elevation on this system.
TESSEL_CAPI int IsUacEnabled();

// Diagnostic counts: *out1 = 0, *out2 = critical sections of the library
// alive, *out3 = threads of the process, *out4 = milliseconds spent, which is
// also the result. Null pointers are skipped.
TESSEL_CAPI int GetCSNum(int* out1, int* out2, int* out3, int* out4);

// An empty text.
TESSEL_CAPI std::string GetHardwareBootTime();
