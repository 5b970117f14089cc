#include "app/clip/Mp4VideoDecoder.h"

#include <stdlib.h>
#include <string.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include <libyuv/convert_argb.h>

#include "app/clip/AvTraceLog.h"
#include "app/core/Log.h"

void* AlignedMalloc(size_t length) {
    void* block = nullptr;
    if (posix_memalign(&block, 16, length ? length : 1) != 0) return nullptr;
    return block;
}

void AlignedFree(void* block) { free(block); }

bool I420ToRgb24(const uint8_t* i420, uint8_t* rgb, int width, int height) {
    if (!i420 || !rgb || width < 1 || height < 1) return false;
    const uint8_t* y = i420;
    const uint8_t* u = y + size_t(width) * height;
    const uint8_t* v = u + size_t(width / 2) * (height / 2);
    // libyuv's RAW is R, G, B in memory order.
    return libyuv::I420ToRAW(y, width, u, width / 2, v, width / 2, rgb, width * 3, width, height) == 0;
}

CMp4VideoDecoder::~CMp4VideoDecoder() { Reset(); }

bool CMp4VideoDecoder::AllocPicture(int width, int height) {
    AlignedFree(m_picture);
    m_pictureSize = size_t(width) * height * 2;
    m_picture = static_cast<uint8_t*>(AlignedMalloc(m_pictureSize));
    if (!m_picture) m_pictureSize = 0;
    return m_picture != nullptr;
}

bool CMp4VideoDecoder::InitDecoder(int iWidth, int iHeight) {
    LogInfo("lumo > CMp4VideoDecoder::InitDecoder() iWidth=%d iHeight=%d", iWidth, iHeight);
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
        m_context->pkt_timebase = AVRational{1, 1000};
        ret = avcodec_open2(m_context, codec, nullptr);
    }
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
    if (!AllocPicture(iWidth, iHeight)) {
        LogInfo("lumo < CMp4VideoDecoder::InitDecoder() false m_pYUVFrame=%p", static_cast<void*>(m_picture));
        Reset();
        return false;
    }
    m_width = iWidth;
    m_height = iHeight;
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
        m_ptsDuration[packet->pts] = static_cast<int64_t>(packet->duration);
        AVPacket* pkt = av_packet_alloc();
        if (!pkt) return false;
        pkt->data = packet->data;
        pkt->size = packet->size;
        pkt->pts = packet->pts;
        pkt->dts = packet->dts;
        if (packet->key) pkt->flags |= AV_PKT_FLAG_KEY;
        ret = avcodec_send_packet(m_context, pkt);
        av_packet_free(&pkt);
        if (ret == AVERROR_INVALIDDATA) {
            LogWarn("lumo - CMp4VideoDecoder::DecodeVideo() avcodec_send_packet failed ret=AVERROR_INVALIDDATA");
            if (timeStamp) *timeStamp = -1;
            if (duration) *duration = -1;
            return false;
        }
    } else {
        avcodec_send_packet(m_context, nullptr);
    }

    ret = avcodec_receive_frame(m_context, m_frame);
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

    const int w = m_frame->width, h = m_frame->height;
    const AVPixelFormat fmt = static_cast<AVPixelFormat>(m_frame->format);
    if ((fmt != AV_PIX_FMT_YUV420P && fmt != AV_PIX_FMT_YUVJ420P) || w < 1 || h < 1) {
        LogWarn("lumo - %s() false format=%d width=%d height=%d", LOG_FN, int(fmt), w, h);
        av_frame_unref(m_frame);
        return false;
    }
    // The stream may change its size without the packets saying so: the
    // picture buffer follows the decoded size.
    if (w != m_width || h != m_height) {
        if (!AllocPicture(w, h)) {
            av_frame_unref(m_frame);
            Reset();
            return false;
        }
        m_width = w;
        m_height = h;
    }
    uint8_t* dst = m_picture;
    const int planeW[3] = {w, w / 2, w / 2}, planeH[3] = {h, h / 2, h / 2};
    for (int p = 0; p < 3; ++p) {
        for (int row = 0; row < planeH[p]; ++row) {
            memcpy(dst, m_frame->data[p] + size_t(row) * m_frame->linesize[p], planeW[p]);
            dst += planeW[p];
        }
    }
    const int64_t ts = m_frame->best_effort_timestamp < 0 ? 0 : m_frame->best_effort_timestamp;
    int64_t dur = 0;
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
    av_frame_unref(m_frame);
    if (picture) *picture = m_picture;
    if (width) *width = m_width;
    if (height) *height = m_height;
    if (timeStamp) *timeStamp = ts;
    if (duration) *duration = dur;
    return true;
}

bool CMp4VideoDecoder::Reset() {
    LogInfo("lumo > CMp4VideoDecoder::Reset() iWidth=%d iHeight=%d", m_width, m_height);
    avcodec_free_context(&m_context);
    av_frame_free(&m_frame);
    AlignedFree(m_picture);
    m_picture = nullptr;
    m_pictureSize = 0;
    m_width = m_height = 0;
    m_bInit = 0;
    m_ptsDuration.clear();
    LogInfo("lumo < CMp4VideoDecoder::Reset() iWidth=%d iHeight=%d", m_width, m_height);
    return true;
}
