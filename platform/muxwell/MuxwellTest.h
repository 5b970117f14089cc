#pragma once

// Test hooks of the MP4 writer: they let small files take the paths that real
// files take only past 4 GiB, and let tests and benchmarks write the plain
// layout. Not for the program.

#include <stdint.h>

#include "platform/muxwell/Muxwell.h"

// Largest offset or box size written in 32 bits by MP4Close and
// OptimizeMP4File (default 0xFFFFFFFF); 0 restores the default. Process-wide.
void MuxwellSetOffsetLimitForTest(uint64_t limit);

// Layout of the files MP4Create makes from now on: false (the default) the
// fragmented layout, true the plain layout with the index written by
// MP4Close. Process-wide.
void MuxwellSetPlainLayoutForTest(bool plain);

// Writes the pending chunks (fragments), then leaves a hole of `bytes` bytes in
// the media data (a sparse region on file systems that have them); in the
// fragmented layout the hole is a free box of at least 16 bytes. False on
// error.
bool MuxwellSkipForTest(MP4FileHandle hFile, uint64_t bytes);
