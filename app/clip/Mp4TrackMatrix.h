#pragma once

// The display matrix (rotation, mirroring) of the video track of a written
// MP4 file, set in place.

#include <stdint.h>

// Writes the nine values (as a tkhd holds them) into the tkhd of the file's
// video track; false when the file cannot be read or written, or holds no
// video track.
bool SetVideoTrackMatrix(const char* path, const int32_t matrix[9]);
