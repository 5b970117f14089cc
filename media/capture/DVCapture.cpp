/*
 * Decodes a camcorder's DV pictures to bottom-up RGB24 and sets up the filters that bring them to
 * a sink. Create puts the decoder and splitter into the graph and switches the source to DV;
 * AdjustOutput then picks the decoded size, and ConnectToDump joins source, decoder and sink.
 * After that the streaming thread hands each picture to the decoder's Process. Size agreed at
 * connection and size produced per picture both derive from the same resolution setting, so that
 * setting belongs before the connection.
 */
#include "media/capture/DVCapture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <cstring>

#include "media/capture/Dump.h"
#include "media/capture/Framefeed.h"
#include "media/capture/VidevLog.h"
#include "platform/ini/PrivateProfile.h"

namespace {
constexpr int kDvResolutionFull = 1000;
constexpr int kDvResolutionHalf = 1001;
constexpr int kDvResolutionQuarter = 1002;
constexpr int kDvResolutionDC = 1003;
}  // namespace

// libav state kept from picture to picture. The free functions accept null members, so a partly
// built Codec can be deleted too.
struct CDVDecoder::Codec {
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* sws = nullptr;
    ~Codec() {
        sws_freeContext(sws);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&ctx);
    }
};

CDVDecoder::CDVDecoder() : IBaseFilter(CLSID_DVVideoCodec) {}

CDVDecoder::~CDVDecoder() { delete m_codec; }

// The full setting and unknown values both give 1, so an unexpected resolution decodes at full
// size.
int CDVDecoder::Divisor() const {
    switch (m_resolution) {
    case kDvResolutionHalf: return 2;
    case kDvResolutionQuarter: return 4;
    case kDvResolutionDC: return 8;
    default: return 1;
    }
}

bool CDVDecoder::OutputFor(const plat::V4l2PixFormat& in, AmMediaType* out) {
    if (in.fourcc != plat::kFourccDV || in.width <= 0 || in.height <= 0) {
        return false;
    }
    *out = AmMediaType{};
    out->subtype = plat::kFourccBGR24;
    out->formatType = FormatType::kVideoInfo;
    // At half size a 720x576 source gives 360x288 and a sizeImage of 360 * 288 * 3 = 311040 bytes.
    // Rows are packed without padding, as Process writes them.
    out->width = in.width / Divisor();
    out->height = in.height / Divisor();
    out->bitCount = 24;
    out->sizeImage = uint32_t(out->width) * uint32_t(out->height) * 3;
    return true;
}

bool CDVDecoder::Process(const uint8_t* data, size_t length, const plat::V4l2PixFormat& in,
                         std::vector<uint8_t>* out) {
    // The decoder is opened with the first picture. A failed opening leaves m_codec null, so the
    // next picture tries again.
    if (!m_codec) {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVVIDEO);
        if (!codec) {
            return false;
        }
        m_codec = new Codec();
        m_codec->ctx = avcodec_alloc_context3(codec);
        m_codec->frame = av_frame_alloc();
        m_codec->packet = av_packet_alloc();
        if (!m_codec->ctx || !m_codec->frame || !m_codec->packet || avcodec_open2(m_codec->ctx, codec, nullptr) < 0) {
            delete m_codec;
            m_codec = nullptr;
            return false;
        }
    }
    av_packet_unref(m_codec->packet);
    // The data is copied into a packet of its own because libavcodec needs padding bytes after the
    // input, which av_new_packet allocates and the caller's buffer need not have.
    if (av_new_packet(m_codec->packet, int(length)) < 0) {
        return false;
    }
    std::memcpy(m_codec->packet->data, data, length);
    // DV pictures are coded independently of each other, so one packet is expected to give one
    // frame; an error in either call drops this picture.
    if (avcodec_send_packet(m_codec->ctx, m_codec->packet) < 0 ||
        avcodec_receive_frame(m_codec->ctx, m_codec->frame) < 0) {
        return false;
    }
    AVFrame* f = m_codec->frame;
    const int w = in.width / Divisor(), h = in.height / Divisor();
    // Reuses the scaler while sizes and pixel format stay the same and replaces it when they
    // change. The input side comes from the decoded frame, the output side from the connection's
    // format, so the result keeps the agreed size even if the two differ.
    m_codec->sws = sws_getCachedContext(m_codec->sws, f->width, f->height, AVPixelFormat(f->format), w, h,
                                        AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_codec->sws) {
        return false;
    }
    out->resize(size_t(w) * size_t(h) * 3);
    // Bottom-up: start at the last row and walk backwards.
    uint8_t* dst[4] = {out->data() + size_t(h - 1) * size_t(w) * 3, nullptr, nullptr, nullptr};
    // The negative stride flips the picture: at 360x288 the first row goes to offset 287 * 1080 =
    // 309960 and each next one 1080 bytes lower, ending at offset 0.
    int dstStride[4] = {-w * 3, 0, 0, 0};
    sws_scale(m_codec->sws, f->data, f->linesize, 0, f->height, dst, dstStride);
    return true;
}

// Both pointers are stored without taking a reference, so the caller must keep graph and source
// alive while this object uses them.
CDVCapture::CDVCapture(CFilterGraph* graph, CSourceFilter* source) : mGraph(graph), mFilter(source) {
    m_hasTransport = source && source->IsDV();
    if (!m_hasTransport) {
        VidevLogWarn("videv - CDVCapture::GetInterfaces() QueryInterface IID_IAMExtTransport is NULL");
        VidevLogWarn("videv - CDVCapture::GetInterfaces() QueryInterface IID_IAMExtDevice is NULL");
    }
    // The V4L2 transport gives no timecode.
    VidevLogWarn("videv - CDVCapture::GetInterfaces() QueryInterface IID_IAMTimecodeReader is NULL");
}

CDVCapture::~CDVCapture() { Teardown(); }

// Gives up this object's own references; the graph holds separate ones for the filters added to
// it.
void CDVCapture::Teardown() {
    SafeRelease(mDVVideoDecoder);
    SafeRelease(mDVSplitter);
    m_hasTransport = false;
}

// Returns 1 on success and 0 on failure. Filters made before a failure stay in the members until
// Teardown releases them.
int CDVCapture::Create() {
    if (!mGraph || !mFilter) {
        VIDEV_ASSERT_FAILED("DVCapture", "mGraph && mFilter");
        return 0;
    }
    mDVVideoDecoder = new CDVDecoder();
    VidevLogInfo("videv - CDVCapture::Create() CoCreateInstance(CLSID_DVVideoCodec) hr=%d", S_OK);
    HRESULT hr = mGraph->AddFilter(mDVVideoDecoder, "DV Video Decoder");
    VidevLogInfo("videv - CDVCapture::Create() AddFilter mDVVideoDecoder hr=%d", hr);
    if (Failed(hr)) {
        return 0;
    }
    mDVSplitter = new CDVSplitter();
    VidevLogInfo("videv - CDVCapture::Create() CoCreateInstance(CLSID_DVSplitter) hr=%d", S_OK);
    hr = mGraph->AddFilter(mDVSplitter, "DV Splitter");
    VidevLogInfo("videv - CDVCapture::Create() AddFilter mDVSplitter hr=%d", hr);
    if (Failed(hr)) {
        return 0;
    }
    // The camcorder's "DV A/V Out": its capture output set to the DV stream.
    plat::V4l2PixFormat fmt;
    bool dvOut = mFilter->IsDV() && mFilter->Device().GetFormat(&fmt) == 0;
    if (dvOut && fmt.fourcc != plat::kFourccDV) {
        plat::V4l2PixFormat set;
        // A V4L2 driver may accept the call yet substitute another format, so the format it
        // reports back must be DV as well.
        dvOut = mFilter->Device().SetFormat(plat::kFourccDV, fmt.width, fmt.height, &set) == 0 &&
                set.fourcc == plat::kFourccDV;
    }
    if (!dvOut) {
        VIDEV_ASSERT_FAILED("DVCapture", "pOut && pIn");
        return 0;
    }
    // The result of the sound connection is not used: Create succeeds with the picture alone.
    if (plat::GetPrivateProfileInt("CONFIG", "audio_input", 0, ConveneSettingsPath()) == 1) {
        ConnectAudioCap();
    }
    return 1;
}

// Picks the reduction from the wanted width, with steps that match a 720 pixel wide source: 640
// selects half size (360 wide), 352 a quarter (180 wide), and anything under 180 an eighth (90
// wide). Call it after Create, since it returns 0 without a decoder, and before ConnectToDump,
// where the output size is agreed.
int CDVCapture::AdjustOutput(int width) {
    if (!mDVVideoDecoder) {
        return 0;
    }
    int resolution = width >= 720   ? kDvResolutionFull
                     : width >= 360 ? kDvResolutionHalf
                     : width >= 180 ? kDvResolutionQuarter
                                    : kDvResolutionDC;
    mDVVideoDecoder->SetResolution(resolution);
    return 1;
}

int CDVCapture::ConnectToDump(CDumpFilter* sink) {
    if (!mGraph) {
        VIDEV_ASSERT_FAILED("DVCapture", "mGraph");
        return 0;
    }
    if (!mDVVideoDecoder) {
        VIDEV_ASSERT_FAILED("DVCapture", "mDVVideoDecoder");
        return 0;
    }
    if (!sink) {
        VIDEV_ASSERT_FAILED("DVCapture", "pDumpFilter");
        return 0;
    }
    pDumpFilter = sink;
    // The decoder is passed twice because it plays two roles: the filter that belongs to the graph
    // and the stage that converts the pictures.
    if (Failed(mGraph->ConnectPath(mFilter, mDVVideoDecoder, mDVVideoDecoder, sink))) {
        VidevLogError("videv - CDVCapture::ConnectToDump() ConnectFilters pDumpFilter failure");
        return 0;
    }
    return 1;
}

int CDVCapture::ConnectAudioCap() {
    // The sound filter that takes a camcorder's sound is not part of this
    // system; without it there is nothing to route the splitter's sound to.
    VidevLogWarn("videv - CDVCapture::ConnectAudioCap() AddAndConnectFilter hr=%d", int(0x80040154));
    return 0;
}

// Only a failed reading gives 0. A null or non-DV source and a signal value outside the two known
// pairs both give 4, so callers can tell an error from an unrecognised standard.
int CDVCapture::GetSignalResolution(CSourceFilter* filter) {
    if (!filter || !filter->IsDV()) {
        VidevLogWarn("videv - CDVCapture::GetSignalResolution() QueryInterface IID_IAMExtTransport is NULL");
        return 4;
    }
    long signal = 0;
    if (Failed(filter->GetInputSignal(&signal))) {
        return 0;
    }
    if (signal == 5038 || signal == 5039) {
        return 1;
    }
    if (signal == 5040 || signal == 5041) {
        return 2;
    }
    return 4;
}
