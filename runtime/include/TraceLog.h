#pragma once

#include "TesselApi.h"

// Trace log of the process: one writer thread appends stamped lines to a ring
// of size-limited files per process and day, beside the executable (when the
// user may write there, else in the "log" folder of the per-user data folder)
// or in the "logdir" of the "logout" section of system.ini beside the
// executable. No file is ever written through a link at its name. Any thread
// may call these functions.

// Levels; only the low 16 bits of a level count.
#define TRC_LEVEL_STATUS 2
#define TRC_LEVEL_INFO 4
#define TRC_LEVEL_WARN 8
#define TRC_LEVEL_ERROR 16

// Stamps text and queues it for the writer thread. module null or empty: the
// process's default files; else the ring named module_<index>.log (relative to
// the current folder unless module is absolute). 1 when queued, 0 when no
// memory was left for the line. Never blocks on file work.
TESSEL_CAPI int TrcWrite(const char* module, int level, const char* text);

// Formats into a 1024-byte buffer (longer output is cut), then as TrcWrite.
TESSEL_CAPI int TrcWritef(const char* module, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Waits (at most 5 s) until the writer thread has written every line queued
// before, then writes this line to its file on the caller's thread, whatever
// the output type. Gives 1.
TESSEL_CAPI int ForceWrite(const char* module, int level, const char* text);

// Sends every later line to stderr only (no files). Gives 1.
TESSEL_CAPI int SetNoLogFile();
