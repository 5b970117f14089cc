#pragma once

// Pooled picture and sound records of the recording pipeline.
//
// Records are lent by the encoder threads' pools (CH264EncThread::GetFreeFrame,
// CAacEncThread::GetFreeAudioBlock), filled by the MP4 recorder and handed back
// to the thread that lent them. Time stamps are milliseconds of the recording
// clock; stream times are milliseconds of the stream clock counted from the
// sound samples.

#include <cstdint>
#include <cstdlib>

#include "common/MyBufferMgr.h"

// One raw picture (BGR24 or I420, top row first) or one encoded access unit.
struct VideoFrameRecord {
    uint8_t* pData = nullptr;   // 16-byte aligned (AlignedMalloc16), owned
    int iLen = 0;               // bytes used
    int iWidth = 0;
    int iHeight = 0;
    uint32_t dwTimeStamp = 0;
    uint32_t dwStreamTime = 0;
    uint32_t dwDuration = 0;    // set by the H.264 encoder thread
    uint8_t bKeyFrame = 0;
    uint8_t bFirstFrame = 0;    // opened the stream clock: encoded as key frame, may start a new file
    uint8_t bI420 = 0;          // raw picture in I420 (planes one after another), not BGR24
    int iBufSize = 0;           // bytes allocated at pData
};

// One PCM block (16-bit interleaved) or one AAC frame.
struct AudioBlockRecord {
    uint8_t* pData = nullptr;   // malloc'ed, owned
    int iLen = 0;
    uint32_t dwTimeStamp = 0;
    uint32_t dwStreamTime = 0;
    uint32_t dwSamples = 0;     // samples per channel
    int iBufSize = 0;           // bytes allocated at pData
};

// How each kind's data is allocated, for the encoder threads' pools.
struct VideoRecordTraits {
    static uint8_t* Alloc(int bytes) { return static_cast<uint8_t*>(AlignedMalloc16(bytes)); }
    static void Free(uint8_t* data) { AlignedFree16(data); }
};
struct AudioRecordTraits {
    static uint8_t* Alloc(int bytes) {
        return static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bytes > 0 ? bytes : 1), 1));
    }
    static void Free(uint8_t* data) { std::free(data); }
};
