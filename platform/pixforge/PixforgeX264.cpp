// The H.264 software encoder over x264.

#include <cstdint>  // before x264.h, which needs it

#include <x264.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/log/PlatformLog.h"
#include "platform/pixforge/PixforgeEngines.h"

namespace pixforge {

namespace {

// Speed against quality, one thread, 1920 x 1080 testsrc2 at 4000 kbit/s:
// "superfast" takes about 15-19 ms of CPU per picture, "veryfast" about 32 ms
// (bench/codec measures the chosen settings). A 15 fps recording must leave most of a
// two-core machine to the grabber and the rest of the program, so the faster
// preset wins; screen content stays sharp at the bit rates the recorder asks.
constexpr const char* kPreset = "superfast";
// Buffer of the rate cap of rateMode != 0, in seconds at kbps: long enough for
// the IDR pictures of a mostly static screen, short enough to keep a live
// stream near its rate.
constexpr int kCapBufferSeconds = 2;

// Pixels a second one x264 thread of kPreset encodes with room to spare on a
// loaded machine (1920 x 1080 at 15 pictures a second and a little more).
constexpr int64_t kPixelsPerThread = 40ll * 1000 * 1000;
constexpr int kMaxThreads = 4;
// Rows of macroblocks each slice gets at least.
constexpr int kMinSliceRows = 8;

// Cores this process may run on.
int UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    return 1;
}

// x264 starts its slice and lookahead threads while it opens, and a new
// thread takes its creator's name: they carry this one instead of the caller's.
class NameNewThreads {
public:
    explicit NameNewThreads(const char* name) {
        m_saved = pthread_getname_np(pthread_self(), m_name, sizeof m_name) == 0;
        if (m_saved) pthread_setname_np(pthread_self(), name);
    }
    ~NameNewThreads() {
        if (m_saved) pthread_setname_np(pthread_self(), m_name);
    }
    NameNewThreads(const NameNewThreads&) = delete;
    NameNewThreads& operator=(const NameNewThreads&) = delete;

private:
    char m_name[16] = {};
    bool m_saved = false;
};

void X264Log(void*, int level, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) text[--n] = '\0';
    const bool error = level <= X264_LOG_ERROR;
    plat::PlatformLog(error ? plat::LogLevel::kError : plat::LogLevel::kWarn, "pixforge - x264 %s: %s",
                      error ? "error" : "warning", text);
}

class X264Encoder final : public IPixforgeCodec {
public:
    explicit X264Encoder(uint32_t engineType) : m_engineType(engineType) {}

    uint32_t GetCodecType() override { return PIXFORGE_CODEC_H264; }
    void Release() override { delete this; }
    uint32_t GetEngineType() override { return m_engineType; }

    bool InitEncoder(int width, int height, int frameRate, int keyFrameInterval, int kbps,
                     int rateMode) override;
    bool Encode(const uint8_t* yuv, uint8_t* out, int* pOutLen, bool bForceKeyFrame,
                int* pFrameType) override;

    bool InitDecoder(int, int) override { return false; }
    bool Decode(const uint8_t*, int, uint8_t*, int* pOutLen) override {
        if (pOutLen) *pOutLen = 0;
        return false;
    }

private:
    ~X264Encoder() override { Close(); }
    void Close();

    const uint32_t m_engineType;
    x264_t* m_encoder = nullptr;
    int m_width = 0;
    int m_height = 0;
    int64_t m_pts = 0;
};

bool X264Encoder::InitEncoder(int width, int height, int frameRate, int keyFrameInterval, int kbps,
                              int rateMode) {
    Close();
    if (width <= 0 || height <= 0 || (width | height) & 1 || frameRate <= 0 || keyFrameInterval <= 0 ||
        kbps <= 0) {
        plat::PlatformLog(plat::LogLevel::kError,
                          "pixforge - x264 InitEncoder refused width=%d height=%d fps=%d keyint=%d kbps=%d", width,
                          height, frameRate, keyFrameInterval, kbps);
        return false;
    }

    x264_param_t param;
    if (x264_param_default_preset(&param, kPreset, nullptr) < 0) return false;
    // One picture in, its access unit out: no frame threads, no lookahead, no
    // B pictures, no variable-rate input delay. Large pictures at high rates
    // are cut in slices encoded by threads of their own, as many as the
    // pixel rate needs and the cores allow (each slice a NAL unit of the same
    // access unit); others stay one slice on one thread.
    const int threads = SliceThreads(width, height, frameRate);
    param.i_threads = threads;
    param.b_sliced_threads = threads > 1 ? 1 : 0;
    // The picture analysis ahead of the encode (low-resolution costs for the
    // rate control, adaptive quantisation) runs in the caller: cut it in as
    // many slices as the encode, or it is the one serial stretch left.
    param.i_lookahead_threads = threads;
    param.i_sync_lookahead = 0;
    param.rc.i_lookahead = 0;
    param.rc.b_mb_tree = 0;
    param.i_bframe = 0;
    param.b_vfr_input = 0;
    param.i_slice_count = threads;
    param.i_slice_max_size = 0;
    param.i_slice_max_mbs = 0;

    param.i_width = width;
    param.i_height = height;
    param.i_csp = X264_CSP_I420;
    param.i_fps_num = frameRate;
    param.i_fps_den = 1;
    param.i_timebase_num = 1;
    param.i_timebase_den = frameRate;

    // IDR pictures only where the interval or the caller asks for them.
    param.i_keyint_max = keyFrameInterval;
    param.i_scenecut_threshold = 0;
    param.b_open_gop = 0;
    param.b_intra_refresh = 0;

    param.rc.i_rc_method = X264_RC_ABR;
    param.rc.i_bitrate = kbps;
    if (rateMode != 0) {
        param.rc.i_vbv_max_bitrate = kbps;
        param.rc.i_vbv_buffer_size = kbps * kCapBufferSeconds;
    }

    param.b_repeat_headers = 1;  // SPS and PPS in front of every IDR picture
    param.b_annexb = 1;
    param.b_aud = 0;
    // The converters produce BT.601 limited range.
    param.vui.b_fullrange = 0;
    param.vui.i_colorprim = 6;  // SMPTE 170M
    param.vui.i_transfer = 6;
    param.vui.i_colmatrix = 6;

    param.pf_log = &X264Log;
    param.i_log_level = X264_LOG_WARNING;

    if (x264_param_apply_profile(&param, "high") < 0) return false;
    {
        NameNewThreads naming("x264-slice");
        m_encoder = x264_encoder_open(&param);
    }
    if (!m_encoder) {
        plat::PlatformLog(plat::LogLevel::kError, "pixforge - x264_encoder_open failed width=%d height=%d", width,
                          height);
        return false;
    }
    m_width = width;
    m_height = height;
    m_pts = 0;
    plat::PlatformLog(plat::LogLevel::kInfo, "pixforge - x264 %dx%d fps=%d kbps=%d preset=%s threads=%d", width,
                      height, frameRate, kbps, kPreset, threads);
    return true;
}


bool X264Encoder::Encode(const uint8_t* yuv, uint8_t* out, int* pOutLen, bool bForceKeyFrame,
                         int* pFrameType) {
    if (!pOutLen) return false;
    *pOutLen = 0;
    if (!m_encoder || !yuv || !out) return false;

    x264_picture_t picture;
    x264_picture_init(&picture);
    I420Planes planes = PlanesOf(const_cast<uint8_t*>(yuv), m_width, m_height);
    picture.img.i_csp = X264_CSP_I420;
    picture.img.i_plane = 3;
    picture.img.plane[0] = planes.y;
    picture.img.plane[1] = planes.u;
    picture.img.plane[2] = planes.v;
    picture.img.i_stride[0] = planes.strideY;
    picture.img.i_stride[1] = planes.strideUV;
    picture.img.i_stride[2] = planes.strideUV;
    picture.i_pts = m_pts++;
    picture.i_type = bForceKeyFrame ? X264_TYPE_IDR : X264_TYPE_AUTO;

    x264_nal_t* nals = nullptr;
    int nalCount = 0;
    x264_picture_t coded;
    const int size = x264_encoder_encode(m_encoder, &nals, &nalCount, &picture, &coded);
    if (size < 0) {
        plat::PlatformLog(plat::LogLevel::kError, "pixforge - x264_encoder_encode failed result=%d", size);
        *pOutLen = -1;
        return false;
    }
    if (size == 0) return true;
    if (size > PixforgeI420Size(m_width, m_height)) {
        plat::PlatformLog(plat::LogLevel::kError, "pixforge - x264 access unit of %d bytes exceeds the output buffer",
                          size);
        return false;
    }
    // x264 keeps the NAL units of one picture contiguous.
    std::memcpy(out, nals[0].p_payload, static_cast<size_t>(size));
    *pOutLen = size;
    if (pFrameType) *pFrameType = coded.b_keyframe ? PIXFORGE_FRAME_KEY : PIXFORGE_FRAME_OTHER;
    return true;
}

void X264Encoder::Close() {
    if (m_encoder) x264_encoder_close(m_encoder);
    m_encoder = nullptr;
    m_width = m_height = 0;
}

}  // namespace

int SliceThreads(int width, int height, int frameRate) {
    const int64_t rate = int64_t(width) * height * frameRate;
    int threads = static_cast<int>((rate + kPixelsPerThread - 1) / kPixelsPerThread);
    threads = std::min({threads, UsableCores(), kMaxThreads, std::max(1, (height / 16) / kMinSliceRows)});
    return std::max(1, threads);
}

IPixforgeCodec* NewX264Encoder(uint32_t engineType) {
    return new (std::nothrow) X264Encoder(engineType);
}

}  // namespace pixforge
