#pragma once

// H.264 packets of the MP4 parser to packed I420 pictures (Y, then U, then V
// plane, rows without padding) through libavcodec's "h264" decoder.

#include <stdint.h>

#include <map>

#include "app/clip/Mp4FileParser.h"

struct AVCodecContext;
struct AVFrame;

void* AlignedMalloc(size_t length);  // 16-byte aligned
void AlignedFree(void* block);

// Packed I420 to RGB (byte 0 red), BT.601 limited range. False, writing
// nothing, for a size below 1 or a missing buffer.
bool I420ToRgb24(const uint8_t* i420, uint8_t* rgb, int width, int height);

class CMp4VideoDecoder {
public:
    CMp4VideoDecoder() = default;
    ~CMp4VideoDecoder();
    CMp4VideoDecoder(const CMp4VideoDecoder&) = delete;
    CMp4VideoDecoder& operator=(const CMp4VideoDecoder&) = delete;

    bool InitDecoder(int iWidth, int iHeight);
    // Sends one packet (none to drain) and receives at most one picture. The
    // picture stays valid until the next call. timeStamp and duration become
    // -1 when the decoder refused the packet as invalid data.
    bool DecodeVideo(const CMp4Packet* packet, uint8_t** picture, int* width, int* height, int64_t* timeStamp,
                     int64_t* duration);
    bool Reset();
    bool IsInitialised() const { return m_bInit != 0; }

private:
    bool AllocPicture(int width, int height);

    uint8_t m_bInit = 0;
    int m_width = 0, m_height = 0;
    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    uint8_t* m_picture = nullptr;
    size_t m_pictureSize = 0;
    char m_error[256] = {0};
    std::map<int64_t, int64_t> m_ptsDuration;
};
