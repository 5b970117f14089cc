#pragma once

// Log wrappers of the recording program: printf-style, each line cut at 2048
// characters and handed to the process's trace log with a fixed level. Lines
// follow the program's tags ("lumo - ", "lumo > ", "lumo < "); the wrappers add
// nothing. Any thread; no state; no heap use of their own. The result is the
// trace log's (1 queued, 0 no memory), which callers may ignore. A prefix names
// its function through LOG_FN: LogInfo("lumo - %s() ...", LOG_FN).

#include "common/LogFunction.h"

int LogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));   // level 4
int LogWarn(const char* format, ...) __attribute__((format(printf, 1, 2)));   // level 8
int LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));  // level 16
// LogError written to its file before it returns, after every line queued
// before it (waits at most 5 s): the last line of a process that ends at once.
int LogErrorNow(const char* format, ...) __attribute__((format(printf, 1, 2)));

