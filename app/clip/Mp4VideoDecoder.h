#pragma once

// H.264 packets of the MP4 parser to packed pictures (Y, then U, then V
// plane, rows without padding) through libavcodec's "h264" decoder: I420 for
// the usual 8-bit 4:2:0 streams, else 4:2:2 or 4:4:4 planes and 16-bit
// samples for 9 and 10 bits as the stream codes them.

#include <stdint.h>

#include <map>
#include <vector>

#include "app/clip/Mp4FileParser.h"

struct AVCodecContext;
struct AVFrame;

// How a packed picture lies in its buffer. The chroma planes are
// (width >> chromaShiftW) x (height >> chromaShiftH) samples; samples of more
// than 8 bits take two bytes, little-endian.
struct PictureLayout {
    int width = 0, height = 0;
    int chromaShiftW = 1, chromaShiftH = 1;
    int bitDepth = 8;

    int BytesPerSample() const { return bitDepth > 8 ? 2 : 1; }
    int PlaneWidth(int plane) const { return plane == 0 ? width : width >> chromaShiftW; }
    int PlaneHeight(int plane) const { return plane == 0 ? height : height >> chromaShiftH; }
    size_t PlaneBytes(int plane) const { return size_t(PlaneWidth(plane)) * PlaneHeight(plane) * BytesPerSample(); }
    size_t Bytes() const { return PlaneBytes(0) + 2 * PlaneBytes(1); }
    bool IsI420() const { return chromaShiftW == 1 && chromaShiftH == 1 && bitDepth == 8; }
    bool operator==(const PictureLayout& o) const {
        return width == o.width && height == o.height && chromaShiftW == o.chromaShiftW &&
               chromaShiftH == o.chromaShiftH && bitDepth == o.bitDepth;
    }
    bool operator!=(const PictureLayout& o) const { return !(*this == o); }
};

// A packed picture as 8-bit I420 (for showing it); false for a layout
// without a conversion.
bool PackedToI420(const uint8_t* picture, const PictureLayout& layout, std::vector<uint8_t>* i420);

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

    // The stream's parameter sets (Annex B), given to every decoder opened
    // from now on: a stream whose key frames are no IDR pictures does not
    // carry them there.
    void SetParameterSets(const uint8_t* data, int size);
    // Only pictures decoded from a point where decoding could start come
    // out (an IDR picture, or the recovery point a key frame names).
    bool InitDecoder(int iWidth, int iHeight);
    // Sends one packet (none to drain) and receives at most one picture. The
    // picture stays valid until the next call; Layout() tells how it lies.
    // timeStamp and duration become -1 when the decoder refused the packet as
    // invalid data.
    bool DecodeVideo(const CMp4Packet* packet, uint8_t** picture, int* width, int* height, int64_t* timeStamp,
                     int64_t* duration);
    bool Reset();
    bool IsInitialised() const { return m_bInit != 0; }
    const PictureLayout& Layout() const { return m_layout; }

private:
    bool AllocPicture(size_t bytes);

    uint8_t m_bInit = 0;
    int m_width = 0, m_height = 0;
    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    uint8_t* m_picture = nullptr;
    size_t m_pictureSize = 0;
    PictureLayout m_layout;
    std::vector<uint8_t> m_parameterSets;
    char m_error[256] = {0};
    std::map<int64_t, int64_t> m_ptsDuration;
};
