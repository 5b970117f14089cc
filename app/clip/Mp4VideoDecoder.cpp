/*
 * Decodes H.264 packets through libavcodec into one reusable buffer of tightly packed planes, and
 * converts such pictures to I420 and RGB. InitDecoder builds a fresh context with the stored
 * parameter sets; DecodeVideo sends a packet, receives at most one frame, checks its format with
 * LayoutOf and copies its rows into the buffer. The picture pointer and Layout() describe that
 * same buffer, which the decoder owns and a later decode or Reset replaces. Durations wait in a
 * map by presentation time, because frames leave in another order than packets enter.
 */
#include "app/clip/Mp4VideoDecoder.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
}

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>

#include "app/clip/AvTraceLog.h"
#include "app/core/Log.h"

void* AlignedMalloc(size_t length) {
    void* block = nullptr;
    // A length of 0 asks for one byte, so null can only mean failure.
    if (posix_memalign(&block, 16, length ? length : 1) != 0) return nullptr;
    return block;
}

// posix_memalign memory is released with free, which accepts null.
void AlignedFree(void* block) { free(block); }

bool I420ToRgb24(const uint8_t* i420, uint8_t* rgb, int width, int height) {
    if (!i420 || !rgb || width < 1 || height < 1) return false;
    const uint8_t* y = i420;
    // The planes follow each other without gaps: at 1920 x 1080 U starts at byte 2073600 and V at
    // 2592000.
    const uint8_t* u = y + size_t(width) * height;
    const uint8_t* v = u + size_t(width / 2) * (height / 2);
    // libyuv's RAW is R, G, B in memory order.
    return libyuv::I420ToRAW(y, width, u, width / 2, v, width / 2, rgb, width * 3, width, height) == 0;
}

// Brings chroma down to half width and half height and samples down to 8 bits. Sizes below 2 are
// refused because a halved chroma plane would be empty.
bool PackedToI420(const uint8_t* picture, const PictureLayout& l, std::vector<uint8_t>* i420) {
    if (!picture || !i420 || l.width < 2 || l.height < 2) return false;
    const int w = l.width, h = l.height, cw = w / 2, ch = h / 2;
    i420->resize(size_t(w) * h + 2 * size_t(cw) * ch);
    uint8_t* y = i420->data();
    uint8_t* u = y + size_t(w) * h;
    uint8_t* v = u + size_t(cw) * ch;
    const uint8_t* sy = picture;
    // PlaneBytes counts bytes, so these offsets hold for 8-bit and 16-bit samples alike.
    const uint8_t* su = sy + l.PlaneBytes(0);
    const uint8_t* sv = su + l.PlaneBytes(1);
    const int sw = l.PlaneWidth(1);
    if (l.IsI420()) {
        std::copy(picture, picture + i420->size(), i420->begin());
        return true;
    }
    // For the 10-bit layouts the strides passed below count samples, not bytes.
    const auto* y16 = reinterpret_cast<const uint16_t*>(sy);
    const auto* u16 = reinterpret_cast<const uint16_t*>(su);
    const auto* v16 = reinterpret_cast<const uint16_t*>(sv);
    // Stays -1, and so returns false, when no branch matches the layout. For 8-bit 4:2:2 at 1920 x
    // 1080 the source chroma is 960 x 1080 and the result 960 x 540.
    int r = -1;
    if (l.bitDepth == 8 && l.chromaShiftW == 1 && l.chromaShiftH == 0)
        r = libyuv::I422ToI420(sy, w, su, sw, sv, sw, y, w, u, cw, v, cw, w, h);
    else if (l.bitDepth == 8 && l.chromaShiftW == 0 && l.chromaShiftH == 0)
        r = libyuv::I444ToI420(sy, w, su, sw, sv, sw, y, w, u, cw, v, cw, w, h);
    else if (l.bitDepth == 10 && l.chromaShiftW == 1 && l.chromaShiftH == 1)
        r = libyuv::I010ToI420(y16, w, u16, sw, v16, sw, y, w, u, cw, v, cw, w, h);
    else if (l.bitDepth == 10 && l.chromaShiftW == 1 && l.chromaShiftH == 0)
        r = libyuv::I210ToI420(y16, w, u16, sw, v16, sw, y, w, u, cw, v, cw, w, h);
    else if (l.bitDepth == 10 && l.chromaShiftW == 0 && l.chromaShiftH == 0)
        r = libyuv::I410ToI420(y16, w, u16, sw, v16, sw, y, w, u, cw, v, cw, w, h);
    return r == 0;
}

CMp4VideoDecoder::~CMp4VideoDecoder() { Reset(); }

void CMp4VideoDecoder::SetParameterSets(const uint8_t* data, int size) {
    // Null data or a size below 1 clears the sets. An open decoder is not affected; InitDecoder
    // reads them when it builds the next context.
    m_parameterSets.assign(data, data + (data && size > 0 ? size : 0));
}

// Grows the buffer when needed and otherwise reuses it, so m_pictureSize is its capacity and may
// exceed the current picture. Old contents are not carried over, and pointers handed out before
// become invalid when it grows.
bool CMp4VideoDecoder::AllocPicture(size_t bytes) {
    if (m_picture && bytes <= m_pictureSize) return true;
    AlignedFree(m_picture);
    m_pictureSize = bytes;
    m_picture = static_cast<uint8_t*>(AlignedMalloc(m_pictureSize));
    if (!m_picture) m_pictureSize = 0;
    return m_picture != nullptr;
}

namespace {

// The layout of a decoded frame; false for a format that is not packed here.
bool LayoutOf(const AVFrame* frame, PictureLayout* layout) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    // What remains is three-component YUV in software memory; big-endian samples are refused
    // because the rows are later copied byte for byte.
    if (!d || d->nb_components != 3 || (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BE |
                                                     AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)))
        return false;
    const int depth = d->comp[0].depth;
    // Depths other than 8 and 10 are refused, and 10-bit samples must take two bytes each. The
    // chroma tests admit 4:2:0, 4:2:2 and 4:4:4, but not 4:1:1 (width shift 2) or 4:4:0 (height
    // shift above width shift).
    if ((depth != 8 && depth != 10) || (depth > 8 && d->comp[0].step != 2) || d->log2_chroma_w > 1 ||
        d->log2_chroma_h > d->log2_chroma_w || frame->width < 1 || frame->height < 1)
        return false;
    // NV12 fails here: its U and V share plane 1.
    for (int c = 0; c < 3; ++c)
        if (d->comp[c].plane != c) return false;  // planar Y, U, V only
    layout->width = frame->width;
    layout->height = frame->height;
    layout->chromaShiftW = d->log2_chroma_w;
    layout->chromaShiftH = d->log2_chroma_h;
    layout->bitDepth = depth;
    return true;
}

}  // namespace

bool CMp4VideoDecoder::InitDecoder(int iWidth, int iHeight) {
    LogInfo("lumo > CMp4VideoDecoder::InitDecoder() iWidth=%d iHeight=%d", iWidth, iHeight);
    // Comes before the size check, so every failure below leaves the decoder closed and not the
    // previous one open.
    Reset();
    if (iWidth < 1 || iHeight < 1 || iWidth > 16384 || iHeight > 16384) {
        LogInfo("lumo < %s() false iWidth=%d iHeight=%d", LOG_FN, iWidth, iHeight);
        return false;
    }
    RouteAvLogToTrace();
    const AVCodec* codec = avcodec_find_decoder_by_name("h264");
    if (!codec) {
        LogInfo("lumo < CMp4VideoDecoder::InitDecoder() false pCodec==null");
        return false;
    }
    m_context = avcodec_alloc_context3(codec);
    int ret = -1;
    if (m_context) {
        // Tells libavcodec that packet times are in milliseconds.
        m_context->pkt_timebase = AVRational{1, 1000};
        // Pictures that decoding from a key frame cannot make right (before
        // the recovery point it names) do not come out.
        m_context->flags &= ~AV_CODEC_FLAG_OUTPUT_CORRUPT;
        m_context->flags2 &= ~AV_CODEC_FLAG2_SHOW_ALL;
        if (!m_parameterSets.empty()) {
            // libavcodec may read past the end of extradata, so zeroed padding follows it. It must
            // come from the av_malloc family because avcodec_free_context frees it.
            m_context->extradata = static_cast<uint8_t*>(
                av_mallocz(m_parameterSets.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            if (m_context->extradata) {
                std::copy(m_parameterSets.begin(), m_parameterSets.end(), m_context->extradata);
                m_context->extradata_size = int(m_parameterSets.size());
            }
        }
        ret = avcodec_open2(m_context, codec, nullptr);
    }
    // ret is still -1 when the context could not be allocated, so one branch serves both failures.
    if (!m_context || ret < 0) {
        av_strerror(ret, m_error, sizeof(m_error));
        LogInfo("lumo < CMp4VideoDecoder::InitDecoder() false pCodecContext=%p iRet=%d error=%s",
                static_cast<void*>(m_context), ret, m_error);
        avcodec_free_context(&m_context);
        return false;
    }
    m_frame = av_frame_alloc();
    if (!m_frame) {
        LogInfo("lumo < CMp4VideoDecoder::InitDecoder() false m_pFrame=%p", static_cast<void*>(m_frame));
        Reset();
        return false;
    }
    // Two bytes per pixel is more than I420 needs: at 1920 x 1080, 4147200 against 3110400. Larger
    // layouts make DecodeVideo grow the buffer.
    if (!AllocPicture(size_t(iWidth) * iHeight * 2)) {
        LogInfo("lumo < CMp4VideoDecoder::InitDecoder() false m_pYUVFrame=%p", static_cast<void*>(m_picture));
        Reset();
        return false;
    }
    m_width = iWidth;
    m_height = iHeight;
    // Set last, so DecodeVideo sees only a fully opened decoder as ready.
    m_bInit = 1;
    LogInfo("lumo < CMp4VideoDecoder::InitDecoder() ok iWidth=%d iHeight=%d", iWidth, iHeight);
    return true;
}

bool CMp4VideoDecoder::DecodeVideo(const CMp4Packet* packet, uint8_t** picture, int* width, int* height,
                                   int64_t* timeStamp, int64_t* duration) {
    if (packet && packet->videoType != 1) {
        LogWarn("lumo - CMp4VideoDecoder::DecodeVideo() false video is not h264");
        return false;
    }
    // Opens on demand, or anew when the packet's size differs from the current one. Failure shows
    // in m_bInit, tested next; a null packet never opens a decoder.
    if (packet && (!m_bInit || packet->width != m_width || packet->height != m_height))
        InitDecoder(packet->width, packet->height);
    if (!m_bInit) {
        LogWarn("lumo - CMp4VideoDecoder::DecodeVideo() false bInitOK=%d", m_bInit);
        return false;
    }
    int ret;
    if (packet) {
        if (packet->size < 1 || !packet->data) {
            LogWarn("lumo - CMp4VideoDecoder::DecodeVideo() false dataSize=%d bHasFrame=%d", packet->size, 0);
            return false;
        }
        // Stored before sending, as the frame for this packet may come out only several calls
        // later.
        m_ptsDuration[packet->pts] = static_cast<int64_t>(packet->duration);
        AVPacket* pkt = av_packet_alloc();
        if (!pkt) return false;
        // The bytes are only borrowed: no buffer reference is set, so av_packet_free releases the
        // AVPacket and leaves them alone.
        pkt->data = packet->data;
        pkt->size = packet->size;
        pkt->pts = packet->pts;
        pkt->dts = packet->dts;
        if (packet->key) pkt->flags |= AV_PKT_FLAG_KEY;
        ret = avcodec_send_packet(m_context, pkt);
        av_packet_free(&pkt);
        // The pair of -1 values lets the caller tell a refused packet from one that merely yields
        // no picture yet. Other send errors go on to the receive below.
        if (ret == AVERROR_INVALIDDATA) {
            LogWarn("lumo - CMp4VideoDecoder::DecodeVideo() avcodec_send_packet failed ret=AVERROR_INVALIDDATA");
            if (timeStamp) *timeStamp = -1;
            if (duration) *duration = -1;
            return false;
        }
    } else {
        // The first null packet starts draining; the result is ignored because repeated ones
        // return an error while frames can still be received. Afterwards the context takes no
        // packets until it is reopened.
        avcodec_send_packet(m_context, nullptr);
    }

    ret = avcodec_receive_frame(m_context, m_frame);
    // EAGAIN means more input is needed, EOF that draining is complete. The output arguments stay
    // as the caller set them.
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) {
        av_strerror(ret, m_error, sizeof(m_error));
        LogInfo("lumo - CMp4VideoDecoder::DecodeVideo() need try again iRet=%d error=%s", ret, m_error);
        LogInfo("lumo - CMp4VideoDecoder::DecodeVideo() ok bHasFrame=%d", 0);
        return false;
    }
    if (ret < 0) {
        av_strerror(ret, m_error, sizeof(m_error));
        LogWarn("lumo - CMp4VideoDecoder::DecodeVideo() 2 false iRet=%d error=%s", ret, m_error);
        return false;
    }

    PictureLayout layout;
    if (!LayoutOf(m_frame, &layout)) {
        LogWarn("lumo - %s() false format=%d width=%d height=%d", LOG_FN, m_frame->format, m_frame->width,
                m_frame->height);
        av_frame_unref(m_frame);
        return false;
    }
    // The stream may change its size or format without the packets saying
    // so: the picture buffer follows the decoded picture.
    if (!AllocPicture(layout.Bytes())) {
        // Reset closes the whole decoder here, so the next packet opens it again.
        av_frame_unref(m_frame);
        Reset();
        return false;
    }
    m_width = layout.width;
    m_height = layout.height;
    m_layout = layout;
    uint8_t* dst = m_picture;
    for (int p = 0; p < 3; ++p) {
        const size_t rowBytes = size_t(layout.PlaneWidth(p)) * layout.BytesPerSample();
        for (int row = 0; row < layout.PlaneHeight(p); ++row) {
            // linesize may be wider than the row. With a row of 1900 bytes and a linesize of 1920,
            // 1900 are copied and the source advances by 1920, which leaves the padding out.
            memcpy(dst, m_frame->data[p] + size_t(row) * m_frame->linesize[p], rowBytes);
            dst += rowBytes;
        }
    }
    // Pictures before an edit point keep their times below 0.
    const int64_t ts = m_frame->best_effort_timestamp == AV_NOPTS_VALUE ? 0 : m_frame->best_effort_timestamp;
    int64_t dur = 0;
    // The map is sorted, so its first entry is the earliest time pending. Packets with times 0,
    // 80, 40 yield frames 0, 40, 80, each matching and removing the first entry; without a match
    // the duration stays 0.
    auto first = m_ptsDuration.begin();
    if (first != m_ptsDuration.end() && first->first == ts) {
        dur = first->second;
        m_ptsDuration.erase(first);
    } else {
        LogInfo("lumo - CMp4VideoDecoder::DecodeVideo() m_ptsDuration error iter->first=%lld "
                "pFrame->best_effort_timestamp=%lld",
                first != m_ptsDuration.end() ? static_cast<long long>(first->first) : -1LL,
                static_cast<long long>(ts));
    }
    // The rows are already copied, so the frame's buffers can go back to the decoder.
    av_frame_unref(m_frame);
    if (picture) *picture = m_picture;
    if (width) *width = m_width;
    if (height) *height = m_height;
    if (timeStamp) *timeStamp = ts;
    if (duration) *duration = dur;
    return true;
}

// Can run before any InitDecoder and repeatedly, since the free calls accept null and clear the
// pointers. The parameter sets are kept for the next open.
bool CMp4VideoDecoder::Reset() {
    LogInfo("lumo > CMp4VideoDecoder::Reset() iWidth=%d iHeight=%d", m_width, m_height);
    avcodec_free_context(&m_context);
    av_frame_free(&m_frame);
    AlignedFree(m_picture);
    m_picture = nullptr;
    m_pictureSize = 0;
    m_width = m_height = 0;
    m_layout = PictureLayout();
    m_bInit = 0;
    // Old times would otherwise sit at the front of the map and hide the new stream's entries.
    m_ptsDuration.clear();
    LogInfo("lumo < CMp4VideoDecoder::Reset() iWidth=%d iHeight=%d", m_width, m_height);
    return true;
}
