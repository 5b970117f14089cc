#include "app/clip/H264FrameEncoder.h"

#include <libyuv/planar_functions.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "app/clip/X264Enc.h"

CH264FrameEncoder::~CH264FrameEncoder() { Close(); }

bool CH264FrameEncoder::Init(const uint8_t*, int, const uint8_t*, int, int width, int height, int fps,
                             int keyInterval, int bitRate) {
    Close();
    m_width = width;
    m_height = height;
    m_fps = fps;
    m_keyInterval = keyInterval;
    m_bitRate = bitRate;
    m_picture = enc_picture_create(0, width, height);
    m_context = enc_context_create();
    if (!m_picture || !m_context) {
        Close();
        return false;
    }
    X264Settings s{};
    s.width = width;
    s.height = height;
    s.fps = fps;
    // Unused at constant QP; computed wide so that a source above 2.1 Mbit/s
    // does not overflow.
    s.bitRate = static_cast<int32_t>(
        std::max<int64_t>(0, std::min<int64_t>(int64_t(bitRate) * 1000, std::numeric_limits<int32_t>::max())));
    s.fpsNum = m_fpsNum;
    s.fpsDen = m_fpsDen;
    s.keyInterval = keyInterval;
    s.constantQp = 1;
    s.qp = 26;
    s.profile_idc = 100;
    s.spsId = m_spsId;
    if (enc_context_open(m_context, &s) != 0) {
        Close();
        return false;
    }
    m_bOpen = 1;
    return true;
}

bool CH264FrameEncoder::Encode(const uint8_t* i420, uint8_t* dest, int capacity, int* outSize, bool* outKey) {
    if (!m_bOpen || !i420 || !dest || !outSize || !outKey) return false;
    int strideY = 0, strideU = 0, strideV = 0;
    uint8_t* y = enc_picture_plane(m_picture, 0, &strideY);
    uint8_t* u = enc_picture_plane(m_picture, 1, &strideU);
    uint8_t* v = enc_picture_plane(m_picture, 2, &strideV);
    const int cw = m_width / 2, ch = m_height / 2;
    const uint8_t* srcU = i420 + size_t(m_width) * m_height;
    const uint8_t* srcV = srcU + size_t(cw) * ch;
    libyuv::CopyPlane(i420, m_width, y, strideY, m_width, m_height);
    libyuv::CopyPlane(srcU, cw, u, strideU, cw, ch);
    libyuv::CopyPlane(srcV, cw, v, strideV, cw, ch);
    int size = 0, key = 0;
    if (enc_context_encode(m_context, m_picture, dest, capacity, &size, &key) < 0) return false;
    *outSize = size;
    *outKey = key != 0;
    return true;
}

void CH264FrameEncoder::Close() {
    enc_context_destroy(m_context);
    m_context = nullptr;
    enc_picture_destroy(m_picture);
    m_picture = nullptr;
    m_bOpen = 0;
    m_width = m_height = m_fps = m_keyInterval = m_bitRate = 0;
}
