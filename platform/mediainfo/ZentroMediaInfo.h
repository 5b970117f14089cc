#pragma once

// Media information of a file, read through libavformat.

#include <stdint.h>

// The record GetMediaInfo fills: 156 bytes, zero-filled by the caller.
struct ZentroMediaInfoRecord {
    int32_t nDuration;       // whole seconds, rounded to the nearest
    uint32_t nFileSizeLow;   // file size in bytes, low and high 32 bits
    uint32_t nFileSizeHigh;
    uint8_t reserved[144];
};
static_assert(sizeof(ZentroMediaInfoRecord) == 156, "the record is 156 bytes");

extern "C" {

// Fills *pInfo (a ZentroMediaInfoRecord) for the file pFileName, a name in the
// program's 8-bit code page (GBK). Only local files are read. Non-zero when the
// file holds audio or video of a known duration; on failure *pInfo is left as
// it was. Any thread.
int GetMediaInfo(const char* pFileName, void* pInfo);

}
