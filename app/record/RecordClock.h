#pragma once

// The recording clock: milliseconds in a 32-bit unsigned word, on which every
// time stamp, span and total of a recording is counted (stamps are "now" less
// the paused time). It runs on the monotonic clock from the first reading in
// the process, so it never jumps back (at midnight, or when the wall clock is
// set) and wraps only after 49 days. Any thread.

#include <cstdint>

uint32_t RecordClockNow();

// Replaces the clock's source; null restores the monotonic one. For tests.
using RecordClockSource = uint32_t (*)();
void SetRecordClockSourceForTest(RecordClockSource source);
