#pragma once

// Operation record of the RTMP connection, also the stream packet that the
// live-stream interleaver hands on: start, stop, one AAC frame or one H.264
// access unit. A record owns its payload and is freed by whoever takes it
// last (the worker after running it, or a queue that drops it).

#include <cstdint>

enum {
    OPTYPE_START_RTMP = 1,
    OPTYPE_STOP_RTMP = 2,
    OPTYPE_SEND_AUDIO = 3,
    OPTYPE_SEND_VIDEO = 4,
};

struct RtmpOperation {
    int iType = 0;
    // Start: the tick of the request. Audio and video: the RTMP timestamp of
    // the tag (the send timestamp the interleaver gave it).
    uint32_t dwTimeStamp = 0;
    // The tick when the record was made; for media, when the data was handed in.
    uint32_t dwCreateTime = 0;
    // Payload bytes; for start, the publish flag (1 to publish).
    int iLen = 0;
    // Owned (new[]). Start: NUL-terminated URL. Audio: one AAC frame with its
    // 7-byte ADTS header. Video: one access unit in Annex B form.
    uint8_t* pData = nullptr;

    RtmpOperation() = default;
    ~RtmpOperation() { delete[] pData; }
    RtmpOperation(const RtmpOperation&) = delete;
    RtmpOperation& operator=(const RtmpOperation&) = delete;

    // A record with a copy of iDataLen bytes at pSrc (none when pSrc is null
    // or iDataLen is not above 0); null when memory runs out.
    static RtmpOperation* Make(int iType, uint32_t dwTimeStamp, uint32_t dwCreateTime, int iLen,
                               const uint8_t* pSrc, int iDataLen);
};
