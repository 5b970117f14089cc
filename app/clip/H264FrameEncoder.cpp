/*
 * Copies packed planar pictures into an encoder-owned picture and turns them into H.264 units
 * through the enc_ functions. The setters must run before Init, which builds both the picture and
 * the context from their values; Encode then works until Close. Setter values survive Close, so a
 * reopened encoder keeps them, while size and rates come anew with each Init.
 */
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
    m_picture = enc_picture_create_format(m_chromaFormat, m_bitDepth, width, height);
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
    s.profile_idc = m_profileIdc;
    s.spsId = m_spsId;
    s.chromaFormat = m_chromaFormat;
    s.bitDepth = m_bitDepth;
    s.fullRange = m_fullRange ? 1 : 0;
    if ((m_profileIdc ? enc_context_open_within(m_context, &s) : enc_context_open(m_context, &s)) != 0) {
        Close();
        return false;
    }
    m_bOpen = 1;
    return true;
}

bool CH264FrameEncoder::Encode(const uint8_t* picture, uint8_t* dest, int capacity, int* outSize, bool* outKey) {
    if (!m_bOpen || !picture || !dest || !outSize || !outKey) return false;
    // Format 1 halves chroma both ways, 2 only the width, 3 neither: at 1920x1080 a chroma plane
    // is 960x540, 960x1080 or 1920x1080. The format must still be the one Init used, since
    // m_picture was created for it.
    const int shiftW = m_chromaFormat == 3 ? 0 : 1, shiftH = m_chromaFormat == 1 ? 1 : 0;
    const int planeW[3] = {m_width, m_width >> shiftW, m_width >> shiftW};
    const int planeH[3] = {m_height, m_height >> shiftH, m_height >> shiftH};
    const uint8_t* src = picture;
    for (int p = 0; p < 3; ++p) {
        int stride = 0;
        uint8_t* dst = enc_picture_plane(m_picture, p, &stride);
        if (m_bitDepth > 8) {
            // The 16-bit copy counts strides in samples, so the byte stride is halved, while src
            // is a byte pointer and advances two bytes per sample.
            libyuv::CopyPlane_16(reinterpret_cast<const uint16_t*>(src), planeW[p], reinterpret_cast<uint16_t*>(dst),
                                 stride / 2, planeW[p], planeH[p]);
            src += size_t(planeW[p]) * planeH[p] * 2;
        } else {
            libyuv::CopyPlane(src, planeW[p], dst, stride, planeW[p], planeH[p]);
            src += size_t(planeW[p]) * planeH[p];
        }
    }
    int size = 0, key = 0;
    if (enc_context_encode(m_context, m_picture, dest, capacity, &size, &key) < 0) return false;
    *outSize = size;
    *outKey = key != 0;
    return true;
}

void CH264FrameEncoder::Close() {
    enc_context_destroy(m_context);
    // Cleared so that a second Close, such as the destructor's after a failed Init, does not
    // release it twice.
    m_context = nullptr;
    enc_picture_destroy(m_picture);
    m_picture = nullptr;
    m_bOpen = 0;
    m_width = m_height = m_fps = m_keyInterval = m_bitRate = 0;
}
