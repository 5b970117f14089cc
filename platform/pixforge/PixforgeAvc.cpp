// The H.264 software decoder over libavcodec.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>

#include <cstring>
#include <new>
#include <vector>

#include "platform/log/PlatformLog.h"
#include "platform/pixforge/PixforgeEngines.h"

namespace pixforge {

namespace {

// InitDecoder opens the codec and fixes the output size; Decode then feeds one unit and calls
// Drain, which hands each waiting picture to Deliver. Release is the way to free the object, as
// the destructor is private. The encoder half of the interface just refuses.
class AvcDecoder final : public IPixforgeCodec {
public:
    explicit AvcDecoder(uint32_t engineType) : m_engineType(engineType) {}

    uint32_t GetCodecType() override { return PIXFORGE_CODEC_H264; }
    void Release() override { delete this; }
    uint32_t GetEngineType() override { return m_engineType; }

    bool InitEncoder(int, int, int, int, int, int) override { return false; }
    bool Encode(const uint8_t*, uint8_t*, int* pOutLen, bool, int*) override {
        if (pOutLen) *pOutLen = 0;
        return false;
    }

    bool InitDecoder(int width, int height) override;
    bool Decode(const uint8_t* data, int len, uint8_t* yuv, int* pOutLen) override;

private:
    ~AvcDecoder() override { Close(); }
    void Close();
    // Copies or scales the decoded picture into yuv; false for formats other
    // than 4:2:0.
    bool Deliver(const AVFrame* frame, uint8_t* yuv);
    // Takes every waiting picture (the newest ends in yuv); false when the
    // decoder failed for another reason than broken data.
    bool Drain(uint8_t* yuv, bool* delivered, bool* unusable);

    const uint32_t m_engineType;
    AVCodecContext* m_context = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    std::vector<uint8_t> m_input;  // the unit with the padding libavcodec reads past its end
    int m_width = 0;
    int m_height = 0;
};

// Close runs first, so a repeated set-up starts from nothing and a failed one leaves the object
// without a decoder: Decode then returns false with length 0.
bool AvcDecoder::InitDecoder(int width, int height) {
    Close();
    if (width <= 0 || height <= 0) return false;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec) return false;
    m_context = avcodec_alloc_context3(codec);
    m_packet = av_packet_alloc();
    m_frame = av_frame_alloc();
    if (!m_context || !m_packet || !m_frame) {
        Close();
        return false;
    }
    // A picture out for every unit in: no frame threads.
    m_context->thread_count = 1;
    m_context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(m_context, codec, nullptr) < 0) {
        plat::PlatformLog(plat::LogLevel::kError, "pixforge - avcodec_open2 failed for the H.264 decoder");
        Close();
        return false;
    }
    m_width = width;
    m_height = height;
    return true;
}

bool AvcDecoder::Decode(const uint8_t* data, int len, uint8_t* yuv, int* pOutLen) {
    if (!pOutLen) return false;
    *pOutLen = 0;
    if (!m_context || !data || len <= 0 || !yuv) return false;

    // The caller's buffer need not have the padding, so the unit is copied and zeros follow it.
    // The packet's size stays len, because the padding is not part of the data.
    m_input.resize(static_cast<size_t>(len) + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(m_input.data(), data, static_cast<size_t>(len));
    std::memset(m_input.data() + len, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    m_packet->data = m_input.data();
    m_packet->size = len;
    bool delivered = false;
    bool unusable = false;
    int result = avcodec_send_packet(m_context, m_packet);
    if (result == AVERROR(EAGAIN)) {
        // Pictures still waiting from before: take them, then the unit fits.
        if (!Drain(yuv, &delivered, &unusable)) {
            *pOutLen = -1;
            return false;
        }
        result = avcodec_send_packet(m_context, m_packet);
    }
    // The packet merely borrowed m_input, which the next call may reallocate, so no pointer to it
    // is kept.
    m_packet->data = nullptr;
    m_packet->size = 0;
    // Broken data is no reason to give up the decoder: the call goes on to Drain, since a picture
    // may still be waiting. Other errors, a second EAGAIN included, ask for a new set-up.
    if (result < 0 && result != AVERROR_INVALIDDATA) {
        *pOutLen = -1;
        return false;
    }
    if (!Drain(yuv, &delivered, &unusable)) {
        *pOutLen = -1;
        return false;
    }
    // One usable picture is enough for success, even when the unit was refused or another picture
    // had a wrong format.
    if (delivered) {
        *pOutLen = PixforgeI420Size(m_width, m_height);
        return true;
    }
    // No picture: true when the unit was accepted and merely completed none, false when it was
    // refused or its picture could not be delivered.
    return result == 0 && !unusable;
}

bool AvcDecoder::Drain(uint8_t* yuv, bool* delivered, bool* unusable) {
    for (;;) {
        const int result = avcodec_receive_frame(m_context, m_frame);
        // EAGAIN is the usual way out: the decoder has no more pictures until it gets more input.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF || result == AVERROR_INVALIDDATA) return true;
        if (result < 0) return false;
        // Each delivered picture overwrites the one before in yuv, which leaves the newest there.
        if (Deliver(m_frame, yuv)) {
            *delivered = true;
        } else {
            *unusable = true;
        }
        av_frame_unref(m_frame);
    }
}

bool AvcDecoder::Deliver(const AVFrame* frame, uint8_t* yuv) {
    if (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P) return false;
    I420Planes dst = PlanesOf(yuv, m_width, m_height);
    // Decoder rows may be longer than the picture is wide, so even an equal size is copied by
    // strides into the unpadded layout.
    if (frame->width == m_width && frame->height == m_height) {
        return libyuv::I420Copy(frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1],
                                frame->data[2], frame->linesize[2], dst.y, dst.strideY, dst.u, dst.strideUV,
                                dst.v, dst.strideUV, m_width, m_height) == 0;
    }
    return libyuv::I420Scale(frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1],
                             frame->data[2], frame->linesize[2], frame->width, frame->height, dst.y,
                             dst.strideY, dst.u, dst.strideUV, dst.v, dst.strideUV, m_width, m_height,
                             libyuv::kFilterBilinear) == 0;
}

// The libavcodec and libavutil free calls accept null and reset the pointers, so this works on a
// half-finished set-up and when called twice.
void AvcDecoder::Close() {
    avcodec_free_context(&m_context);
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    m_width = m_height = 0;
}

}  // namespace

IPixforgeCodec* NewAvcDecoder(uint32_t engineType) {
    return new (std::nothrow) AvcDecoder(engineType);
}

}  // namespace pixforge
