#pragma once

// Test hooks of the MP4 writer: they let small files take the paths that real
// files take only past 4 GiB. Not for the program.

#include <stdint.h>

#include "platform/muxwell/Muxwell.h"

// Largest offset or box size written in 32 bits by MP4Close and
// OptimizeMP4File (default 0xFFFFFFFF); 0 restores the default. Process-wide.
void MuxwellSetOffsetLimitForTest(uint64_t limit);

// Writes the pending chunks, then leaves a hole of `bytes` zero bytes in the
// media data (a sparse region on file systems that have them). False on error.
bool MuxwellSkipForTest(MP4FileHandle hFile, uint64_t bytes);
