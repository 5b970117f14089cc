#pragma once

// The clip worker's H.264 encoder: packed pictures (I420 unless another
// format is set) to Annex B access units (AUD first, SPS/PPS before every key
// frame) at constant QP 26.

#include <stdint.h>

struct X264Context;
struct X264Picture;

class CH264FrameEncoder {
public:
    CH264FrameEncoder() = default;
    ~CH264FrameEncoder();
    CH264FrameEncoder(const CH264FrameEncoder&) = delete;
    CH264FrameEncoder& operator=(const CH264FrameEncoder&) = delete;

    // The SPS and PPS given are not used: the encoder writes its own.
    bool Init(const uint8_t* sps, int spsLength, const uint8_t* pps, int ppsLength, int width, int height, int fps,
              int keyInterval, int bitRate);
    // Encodes one packed picture (Y, U, V planes without padding, in the
    // format set) into dest, which holds capacity bytes.
    // True with size 0 when nothing came out yet; false on failure or when the
    // access unit does not fit.
    bool Encode(const uint8_t* picture, uint8_t* dest, int capacity, int* outSize, bool* outKey);
    void Close();
    // Id of the SPS and PPS that the next Init writes (0 to 31, default 0),
    // so that its units can stand beside another stream's.
    void SetParameterSetId(int id) { m_spsId = id; }
    // Frame rate num/den that the next Init declares in its SPS (0: the
    // whole fps given to Init).
    void SetFrameRate(int num, int den) {
        m_fpsNum = num;
        m_fpsDen = den;
    }
    // The pictures the next Init takes: chroma format 1 (4:2:0), 2 (4:2:2)
    // or 3 (4:4:4), 8 or 10 bits (10 as 16-bit little-endian samples),
    // full-range samples; the stream stays within the H.264 profile
    // profile_idc (0: none).
    void SetPictureFormat(int chromaFormat, int bitDepth, bool fullRange, int profileIdc) {
        m_chromaFormat = chromaFormat;
        m_bitDepth = bitDepth;
        m_fullRange = fullRange;
        m_profileIdc = profileIdc;
    }
    bool IsOpen() const { return m_bOpen != 0; }
    const X264Context* Context() const { return m_context; }

private:
    uint8_t m_bOpen = 0;
    int m_width = 0, m_height = 0, m_fps = 0, m_keyInterval = 0, m_bitRate = 0;
    int m_spsId = 0;
    int m_fpsNum = 0, m_fpsDen = 0;
    int m_chromaFormat = 1, m_bitDepth = 8, m_profileIdc = 0;
    bool m_fullRange = false;
    X264Context* m_context = nullptr;
    X264Picture* m_picture = nullptr;
};
