/*
 * Encodes RGB24 or YUV pictures to H.264 or H.265 and decodes H.264 back to RGB24, through engines
 * made by the linked codec library. A set-up picks codec type and engine parameter, makes the
 * engine and takes work buffers from the process pool; pictures then pass through those buffers,
 * scaled where the two sizes differ. When an engine reports that it broke down, the object notes a
 * fallback choice, sets itself up again and repeats the same picture. That choice lives in members
 * that outlast Release, which is what makes the next set-up differ from the failed one. Probes for
 * hardware support, ini and folder helpers and timing collectors complete the code.
 */
#include "app/record/VideoCodec.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "app/core/Log.h"
#include "app/record/ProcessBufferPool.h"
#include "common/WCritSec.h"
#include "platform/folders/KnownFolders.h"
#include "platform/ini/PrivateProfile.h"
#include "platform/sys/SysInfo.h"

#define VC_ASSERT_FAILED(expr) LogError("Assert failed: file=%s line=%d expr=%s", "VideoCodec", __LINE__, expr)

namespace {

constexpr const char kLibraryFile[] = "Pixforge.dll";
// Timing reports of the encoder and decoder come at most this often.
constexpr uint32_t kCostReportMs = 10000;
constexpr int kMaxAttempts = 3;
// Bit rate floor handed to any engine, in kbit/s.
constexpr int kMinEncodeKbps = 50;
// Larger coded side below which an H.265 encoder is made as H.264.
constexpr int kMinH265Side = 320;

// The engine parameters the probes ask for.
constexpr int kProbeHwEncoder = 11;
constexpr int kProbeHwDecoder = 111;

// The library's entry points and whether it counts as loaded. Both are read and replaced together
// under the mutex, so a reader never gets a half-changed table.
struct LibraryState {
    std::mutex mutex;
    bool loaded = true;
    PixforgeEntryPoints entries = LinkedEntries();

    static PixforgeEntryPoints LinkedEntries() {
        return PixforgeEntryPoints{&CreateVCodecExt, &IPP_RGB24ToYUV420, &IPP_YUV420ToRGB24, &IPP_YUV420_Scale};
    }
};

LibraryState& Library() {
    // Allocated once and never deleted, so it can still be used while other static objects are
    // being destroyed at exit.
    static LibraryState* const state = new LibraryState();
    return *state;
}

// Bytes of a width x height x 3 buffer; 0 when a side is not positive or the
// size does not fit an int.
int RgbBufferBytes(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    // Multiplied in 64 bits, since an int would overflow before the check: 30000 x 30000 x 3 is
    // 2700000000, above INT_MAX, and gives 0, which the set-ups treat as a failed buffer.
    const int64_t bytes = static_cast<int64_t>(width) * height * 3;
    return bytes > INT_MAX ? 0 : static_cast<int>(bytes);
}

// Tiers at the QCIF, CIF and SVGA widths.
int DefaultKbps(int codedWidth) {
    if (codedWidth <= 176) return 160;
    if (codedWidth <= 352) return 240;
    if (codedWidth <= 600) return 320;
    return 600;
}

// An engine of type NONE counts as software too, so IsHwCodec does not report hardware for it.
bool IsSoftwareEngine(uint32_t engine) {
    return engine == PIXFORGE_ENGINE_NONE || engine == PIXFORGE_ENGINE_IPP || engine == PIXFORGE_ENGINE_IPP2 ||
           engine == PIXFORGE_ENGINE_QSVS;
}

int64_t NowNs() {
    // The steady clock does not jump when the system time is set, so differences between two
    // readings are true durations.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Probe sizes: the encoder probe, and the bitstream of the decoder probe.
constexpr int kEncProbeWidth = 320;
constexpr int kEncProbeHeight = 240;
constexpr int kDecProbeWidth = 176;
constexpr int kDecProbeHeight = 144;

// The decoder probe's test bitstream, made once per process.
struct ProbeCache {
    // Held for the whole decoder probe, both while the bitstream is made and while it is read.
    WCritSec lock;
    std::vector<uint8_t> bitstream;
    int length = 0;
};

ProbeCache& DecoderProbeCache() {
    static ProbeCache* const cache = new ProbeCache();
    return *cache;
}

}  // namespace

// Affects codecs created from now on. A CVideoCodec that already holds its conversion functions
// keeps them, because CreateVideoCodec fills only empty pointers.
void SetPixforgeLibraryForTest(bool loaded, const PixforgeEntryPoints& entries) {
    LibraryState& library = Library();
    std::lock_guard<std::mutex> guard(library.mutex);
    library.loaded = loaded;
    library.entries = entries;
}

void ResetPixforgeLibraryForTest() {
    SetPixforgeLibraryForTest(true, LibraryState::LinkedEntries());
}

CVideoCodec::CVideoCodec() {
    // Read once per object: a change of the setting reaches only codecs constructed later.
    m_bLog = ReadIniInt("obset.dat", "config", "video_codec_log", 0) != 0;
}

CVideoCodec::~CVideoCodec() {
    Release();
}

// Makes an engine and hands out the conversion functions that go with it. The caller owns the
// engine and must call its Release. The three function arguments may be null, as the probes pass
// them.
IPixforgeCodec* CVideoCodec::CreateVideoCodec(uint32_t codecId, int parameter, PfnRGB24ToYUV420* toYuv,
                                              PfnYUV420ToRGB24* toRgb, PfnYUV420Scale* scale) {
    bool loaded;
    PixforgeEntryPoints entries;
    {
        LibraryState& library = Library();
        // The table is copied under the lock and used after it, so creating an engine, which may
        // take long, does not block other threads here.
        std::lock_guard<std::mutex> guard(library.mutex);
        loaded = library.loaded;
        entries = library.entries;
    }
    if (!loaded) {
        const std::string path = plat::ExeDirSlash() + kLibraryFile;
        LogError("lumo - CVideoCodec::CreateVideoCodec() load the dll %s FAILED since errcode=%d", path.c_str(),
                 ENOENT);
        return nullptr;
    }
    if (!entries.createVCodecExt) {
        VC_ASSERT_FAILED("func");
        return nullptr;
    }
    IPixforgeCodec* codec = entries.createVCodecExt(codecId, parameter);
    if (!codec) {
        VC_ASSERT_FAILED("pVCodec");
        return nullptr;
    }
    // A pointer that is already set stays, so a repeated set-up goes on with the functions of the
    // first one.
    if (toYuv && !*toYuv) *toYuv = entries.rgb24ToYuv420;
    if (toRgb && !*toRgb) *toRgb = entries.yuv420ToRgb24;
    if (scale && !*scale) *scale = entries.yuv420Scale;
    return codec;
}

// Turns the wanted codec and the failures noted so far into the pair to create. The codec is
// settled first, then the parameter; both arguments are read as well as written, so what
// SwitchNextEncoderParam stored passes through unless a rule here replaces it.
void CVideoCodec::GetCodecParam(uint32_t* codecId, int* parameter, bool bDecoder) {
    if (m_bForceH264) *codecId = PIXFORGE_CODEC_H264;
    // Only the larger side counts: 300x200 becomes H.264, while 320x100 stays H.265. The coded
    // size must therefore be set before this call.
    if (!bDecoder && *codecId == PIXFORGE_CODEC_H265 && std::max(m_iCodedWidth, m_iCodedHeight) < kMinH265Side) {
        *codecId = PIXFORGE_CODEC_H264;
    }
    // After a hardware failure neither branch applies, and the parameter stays at the software
    // engine chosen by the fallback.
    if (m_bWantHw && !m_bHwFailed) {
        *parameter = PIXFORGE_PARAM_HARDWARE;
    } else if (!m_bWantHw && *parameter == PIXFORGE_PARAM_HARDWARE) {
        *parameter = PIXFORGE_PARAM_INTEL_SOFT;
    }
    if (*codecId == PIXFORGE_CODEC_H265) {
        LogInfo("lumo - CVideoCodec::GetCodecParam h265 type=%u bEncoder=%d", static_cast<unsigned>(*parameter),
                m_bEncoder);
    } else {
        LogInfo("lumo - CVideoCodec::GetCodecParam h264 type==%u bEncoder=%d", static_cast<unsigned>(*parameter),
                m_bEncoder);
    }
}

// Sets up buffers, engine and bit rate, in that order, after dropping the previous set-up. When
// the engine refuses the set-up, the fallback is noted and everything is released, so that a later
// call starts with the next choice.
bool CVideoCodec::InitEncoder(int width, int height, int frameRate, int keyFrameInterval, int kbps,
                              int codedWidth, int codedHeight, bool bWantHw, float h265Scale, int rateMode) {
    m_bEncoder = 1;
    // Must come before the members are overwritten and new buffers are stored, or the old engine
    // and buffers would lose their only pointers.
    Release();
    m_bWantHw = bWantHw;
    m_iWidth = width;
    m_iHeight = height;
    m_iFrameRate = frameRate;
    m_iKeyFrameInterval = keyFrameInterval;
    m_iKbps = kbps;
    m_fH265BitRateScale = std::min(1.0f, std::max(0.1f, h265Scale));
    m_iRateMode = rateMode;
    // One coded side below 1 is enough to drop both and encode at the input size.
    if (codedWidth < 1 || codedHeight < 1) {
        m_iCodedWidth = width;
        m_iCodedHeight = height;
    } else {
        m_iCodedWidth = codedWidth;
        m_iCodedHeight = codedHeight;
    }
    // The default is stored in the member, so ReInit hands the same rate on.
    if (m_iKbps == 0) m_iKbps = DefaultKbps(m_iCodedWidth);

    // Three bytes per pixel is twice what a YUV 4:2:0 picture takes: 320x240 gives 230400 bytes
    // for a picture of 115200. PrepareEncodeInput uses the same figure as its limit for YUV input.
    const int inputBytes = RgbBufferBytes(m_iWidth, m_iHeight);
    const int codedBytes = RgbBufferBytes(m_iCodedWidth, m_iCodedHeight);
    m_pYUVBuff = inputBytes ? GetProcessBufferMgr().GetBuffer(inputBytes) : nullptr;
    if (!m_pYUVBuff) {
        VC_ASSERT_FAILED("m_pYUVBuff");
        return false;
    }
    // The second buffer exists only when the picture has to be scaled; PrepareEncodeInput makes
    // the same comparison before using it.
    if (m_iCodedWidth != m_iWidth || m_iCodedHeight != m_iHeight) {
        m_pYUVBuffDest = codedBytes ? GetProcessBufferMgr().GetBuffer(codedBytes) : nullptr;
        if (!m_pYUVBuffDest) {
            VC_ASSERT_FAILED("m_pYUVBuffDest");
            Release();
            return false;
        }
    }

    // H.265 is encoded only when hardware was asked for. This has to precede GetCodecParam, which
    // would otherwise keep an H.265 choice left by SetMediaType.
    if (!m_bWantHw) m_dwCodecType = PIXFORGE_CODEC_H264;
    GetCodecParam(&m_dwCodecType, &m_iCodecParam, false);
    m_pCodec = CreateVideoCodec(m_dwCodecType, m_iCodecParam, &m_pfnRGB24ToYUV420, &m_pfnYUV420ToRGB24,
                                &m_pfnYUV420Scale);
    if (!m_pCodec && m_dwCodecType == PIXFORGE_CODEC_H265) {
        LogError("lumo - CVideoCodec::InitEncoder() CreateVideoCodec h265 encoder failed dwCodecType=%u "
                 "dwCodecParam=%d.",
                 m_dwCodecType, m_iCodecParam);
        // For H.265 this sets m_bForceH264, and the GetCodecParam call after it then changes the
        // codec type. Without that second call the same H.265 engine would be requested again.
        SwitchNextEncoderParam();
        GetCodecParam(&m_dwCodecType, &m_iCodecParam, false);
        m_pCodec = CreateVideoCodec(m_dwCodecType, m_iCodecParam, &m_pfnRGB24ToYUV420, &m_pfnYUV420ToRGB24,
                                    &m_pfnYUV420Scale);
    }
    if (!m_pCodec) {
        VC_ASSERT_FAILED("m_pCodec");
        return false;
    }

    // The engine may be of another type than requested. The type it reports decides whether the
    // H.265 rate scale applies.
    m_dwCodecType = m_pCodec->GetCodecType();
    int encodeKbps = m_iKbps;
    if (m_dwCodecType == PIXFORGE_CODEC_H265) encodeKbps = static_cast<int>(m_iKbps * m_fH265BitRateScale);
    // The floor comes after the scaling: 60 kbit/s at a scale of 0.5 would be 30 and is raised to
    // 50.
    encodeKbps = std::max(kMinEncodeKbps, encodeKbps);

    const bool ok = m_pCodec->InitEncoder(m_iCodedWidth, m_iCodedHeight, m_iFrameRate, m_iKeyFrameInterval,
                                          encodeKbps, m_iRateMode);
    const uint32_t codecType = m_dwCodecType;
    if (!ok) {
        LogError("lumo - CVideoCodec::InitEncoder() InitEncoder failed dwCodecType=%u dwCodecParam=%d.",
                 m_dwCodecType, m_iCodecParam);
        // Before Release or after it makes no difference to the choice, since Release leaves the
        // codec type, parameter and failure flags alone.
        SwitchNextEncoderParam();
        Release();
    }
    LogInfo("lumo - CVideoCodec::InitEncoder() dwCodecType=%d H265BitRateScale=%f iEncKbps=%d iRateMode=%d "
            "bRet=%d",
            static_cast<int>(codecType), m_fH265BitRateScale, encodeKbps, m_iRateMode, ok ? 1 : 0);
    return ok;
}

// Moves the encoder one step down: H.265 to H.264, then hardware to the Intel software engine,
// then to the IPP one. It only records the step; the next set-up carries it out.
void CVideoCodec::SwitchNextEncoderParam() {
    if (m_dwCodecType == PIXFORGE_CODEC_H265) {
        // m_bHwFailed stays as it was, so hardware gets a try with H.264 before the software
        // engines.
        m_bForceH264 = 1;
        LogInfo("lumo - CVideoCodec::SwitchNextEncoderParam() switch to h264.");
        return;
    }
    m_bHwFailed = 1;
    if (m_iCodecParam == PIXFORGE_PARAM_HARDWARE) {
        m_iCodecParam = PIXFORGE_PARAM_INTEL_SOFT;
        LogInfo("lumo - CVideoCodec::SwitchNextEncoderParam() switch to intel soft.");
    } else {
        m_iCodecParam = PIXFORGE_PARAM_IPP_SOFT;
        LogInfo("lumo - CVideoCodec::SwitchNextEncoderParam() switch to ipp soft.");
    }
}

void CVideoCodec::SwitchNextDecoderParam() {
    // Stays set through Release and ReInit, so GetCodecParam no longer picks hardware for this
    // object.
    m_bHwFailed = 1;
    if (m_dwCodecType != PIXFORGE_CODEC_H265 && m_iCodecParam == PIXFORGE_PARAM_HARDWARE) {
        m_iCodecParam = PIXFORGE_PARAM_INTEL_SOFT;
        LogInfo("lumo - CVideoCodec::SwitchNextDecoderParam() switch to intel soft.");
    } else {
        m_iCodecParam = PIXFORGE_PARAM_IPP_SOFT;
        LogInfo("lumo - CVideoCodec::SwitchNextDecoderParam() switch to ipp soft.");
    }
}

bool CVideoCodec::ReInit() {
    // Without a size from an earlier set-up there is nothing to repeat.
    if (m_iWidth <= 0 || m_iHeight <= 0) return false;
    if (m_bEncoder) {
        // The members go in by value, so the set-up can release and overwrite them while it runs.
        return InitEncoder(m_iWidth, m_iHeight, m_iFrameRate, m_iKeyFrameInterval, m_iKbps, m_iCodedWidth,
                           m_iCodedHeight, m_bWantHw != 0, m_fH265BitRateScale, 0);
    }
    // The picture keeps its orientation across the new set-up.
    return InitDecoder2(m_iWidth, m_iHeight, m_iOutWidth, m_iOutHeight, m_bWantHw != 0, m_bFlip != 0);
}

// Brings the source to the coded size in YUV and gives the picture to encode: src itself,
// m_pYUVBuff, or m_pYUVBuffDest after scaling. The result is not the caller's to free, and one
// that lies in a buffer ends with the next Release.
const uint8_t* CVideoCodec::PrepareEncodeInput(const uint8_t* src, int len, bool bSrcIsYuv) {
    if (!m_pYUVBuff) {
        VC_ASSERT_FAILED("m_pYUVBuff");
        return nullptr;
    }
    const bool sameSize = m_iCodedWidth == m_iWidth && m_iCodedHeight == m_iHeight;
    if (bSrcIsYuv) {
        // The limit is the size of m_pYUVBuff, which keeps the copy below inside the buffer.
        if (len < 0 || len > RgbBufferBytes(m_iWidth, m_iHeight)) {
            LogError("lumo - %s() source of %d bytes does not fit %dx%d", LOG_FN, len, m_iWidth,
                     m_iHeight);
            return nullptr;
        }
        // A whole picture of the coded size goes to the engine as it is.
        if (sameSize && len >= PixforgeI420Size(m_iWidth, m_iHeight)) return src;
        std::memcpy(m_pYUVBuff, src, static_cast<size_t>(len));
    } else {
        // The converter is given only width and height, not the length, so a short source has to
        // be refused before the call.
        if (len < RgbBufferBytes(m_iWidth, m_iHeight)) {
            LogError("lumo - %s() source of %d bytes is smaller than %dx%d RGB24", LOG_FN, len, m_iWidth,
                     m_iHeight);
            return nullptr;
        }
        if (!m_pfnRGB24ToYUV420) {
            VC_ASSERT_FAILED("func");
            return nullptr;
        }
        m_pfnRGB24ToYUV420(src, m_pYUVBuff, m_iWidth, m_iHeight);
    }
    if (sameSize) return m_pYUVBuff;
    if (!m_pYUVBuffDest) {
        VC_ASSERT_FAILED("m_pYUVBuffDest");
        return nullptr;
    }
    if (!m_pfnYUV420Scale) {
        VC_ASSERT_FAILED("func");
        return nullptr;
    }
    // Scaling happens after the conversion, so RGB and YUV sources share this one path.
    m_pfnYUV420Scale(m_pYUVBuff, m_iWidth, m_iHeight, m_pYUVBuffDest, m_iCodedWidth, m_iCodedHeight);
    return m_pYUVBuffDest;
}

// Encodes one picture with up to three engine attempts. An output length of -1 marks a broken
// engine and leads to a fallback; any other failure ends the call with the current engine kept.
// Starting with H.265 on hardware, the attempts can run through H.265 hardware, H.264 hardware and
// H.264 on the Intel software engine.
bool CVideoCodec::Encode(const uint8_t* src, int len, uint8_t* out, int* pOutLen, bool bForceKeyFrame,
                         bool* pKeyFrame, bool bSrcIsYuv) {
    if (!m_pCodec) {
        VC_ASSERT_FAILED("m_pCodec");
        return false;
    }
    if (!src || !out || !pOutLen) return false;
    const uint8_t* picture = PrepareEncodeInput(src, len, bSrcIsYuv);
    if (!picture) return false;

    bool ok = false;
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        {
            // Lives in a block of its own, so the time of a new set-up is not counted as encoding
            // time.
            std::unique_ptr<CalcTimer> timer;
            if (m_bLog) timer.reset(new CalcTimer("CVideoCodec::Encode"));
            *pOutLen = 0;
            int frameType = 0;
            ok = m_pCodec->Encode(picture, out, pOutLen, bForceKeyFrame, &frameType);
            // Written only on success; after a failed call the caller's flag still has its old
            // value.
            if (ok && pKeyFrame) *pKeyFrame = frameType == PIXFORGE_FRAME_KEY;
            if (timer) {
                m_fCostMs += timer->Elapsed();
                ++m_iCostCount;
            }
        }
        if (ok || *pOutLen != -1) break;
        LogError("lumo - CVideoCodec::Encode() Encode failed.");
        // Also done after the last attempt, so a later set-up begins one step further down.
        SwitchNextEncoderParam();
        if (attempt == kMaxAttempts) break;
        // A failed set-up can leave no engine, and calls to Encode then fail at the first check
        // until InitEncoder succeeds.
        if (!ReInit()) break;
        // The new set-up has new buffers: the picture goes in again.
        picture = PrepareEncodeInput(src, len, bSrcIsYuv);
        if (!picture) break;
    }
    ReportCost("Encode");
    return ok;
}

bool CVideoCodec::InitDecoder(int width, int height, int outWidth, int outHeight, bool bFlip) {
    // The folder is created if needed, and the hardware setting is read anew at each call, with
    // software as the default.
    const std::string ini = GetLocalDataDir("/ConveneIni", true) + "/Convene.ini";
    const bool wantHw = ReadIniInt(ini, "CONFIG", "UseH264hwDec", 0) != 0;
    return InitDecoder2(width, height, outWidth, outHeight, wantHw, bFlip);
}

// Sets up decoding of width x height pictures, delivered at the output size. The codec request
// starts from H.264 each time, whatever SetMediaType chose before, and the engine is made before
// the buffers are taken.
bool CVideoCodec::InitDecoder2(int width, int height, int outWidth, int outHeight, bool bWantHw, bool bFlip) {
    m_bEncoder = 0;
    Release();
    m_bWantHw = bWantHw;
    m_bFlip = bFlip;
    m_dwCodecType = PIXFORGE_CODEC_H264;
    m_iCodecParam = PIXFORGE_PARAM_INTEL_SOFT;
    GetCodecParam(&m_dwCodecType, &m_iCodecParam, true);
    // Decoders use the encoder's parameter values shifted by PIXFORGE_PARAM_DECODER. The member
    // keeps the unshifted value, which the fallback compares.
    m_pCodec = CreateVideoCodec(m_dwCodecType, m_iCodecParam + PIXFORGE_PARAM_DECODER, &m_pfnRGB24ToYUV420,
                                &m_pfnYUV420ToRGB24, &m_pfnYUV420Scale);
    if (!m_pCodec) {
        VC_ASSERT_FAILED("m_pCodec");
        return false;
    }
    m_dwCodecType = m_pCodec->GetCodecType();
    m_iWidth = width;
    m_iHeight = height;
    // If either output side is 0, both are taken from the coded size.
    if (outWidth == 0 || outHeight == 0) {
        m_iOutWidth = width;
        m_iOutHeight = height;
    } else {
        m_iOutWidth = outWidth;
        m_iOutHeight = outHeight;
    }
    // The IPP software engine scales itself.
    if (m_iCodecParam == PIXFORGE_PARAM_IPP_SOFT) {
        m_iWidth = m_iOutWidth;
        m_iHeight = m_iOutHeight;
    }
    if (m_iOutWidth != m_iWidth || m_iOutHeight != m_iHeight) {
        const int outBytes = RgbBufferBytes(m_iOutWidth, m_iOutHeight);
        m_pYUVBuffDest = outBytes ? GetProcessBufferMgr().GetBuffer(outBytes) : nullptr;
        if (!m_pYUVBuffDest) {
            VC_ASSERT_FAILED("m_pYUVBuffDest");
            Release();
            return false;
        }
        std::memset(m_pYUVBuffDest, 0, static_cast<size_t>(outBytes));
    }
    const int inputBytes = RgbBufferBytes(m_iWidth, m_iHeight);
    m_pYUVBuff = inputBytes ? GetProcessBufferMgr().GetBuffer(inputBytes) : nullptr;
    if (!m_pYUVBuff) {
        VC_ASSERT_FAILED("m_pYUVBuff");
        Release();
        return false;
    }
    std::memset(m_pYUVBuff, 0, static_cast<size_t>(inputBytes));

    const bool ok = m_pCodec->InitDecoder(m_iWidth, m_iHeight);
    if (!ok) {
        LogError("lumo - CVideoCodec::InitDecoder2() InitDecoder failed dwCodecType=%u dwCodecParam=%u.",
                 m_dwCodecType, static_cast<unsigned>(m_iCodecParam));
        SwitchNextDecoderParam();
        Release();
    }
    return ok;
}

// Decodes one block of data into rgb, which must hold output width x height x 3 bytes. The return
// value is true on all paths; whether a picture was written shows only in *pOutLen, which is above
// 0 then.
bool CVideoCodec::Decode(const uint8_t* data, int len, uint8_t* rgb, int* pOutLen) {
    if (pOutLen) *pOutLen = 0;
    if (!m_pCodec) {
        VC_ASSERT_FAILED("m_pCodec");
        return true;
    }
    if (!data || !rgb || !pOutLen) return true;

    bool ok = false;
    int decoded = 0;
    // The engine is checked again in each round because a new set-up replaces it.
    for (int attempt = 1; attempt <= kMaxAttempts && m_pCodec; ++attempt) {
        {
            std::unique_ptr<CalcTimer> timer;
            if (m_bLog) timer.reset(new CalcTimer("CVideoCodec::Decode"));
            decoded = 0;
            ok = m_pCodec->Decode(data, len, m_pYUVBuff, &decoded);
            if (timer) {
                m_fCostMs += timer->Elapsed();
                ++m_iCostCount;
            }
        }
        // As in Encode, only a length of -1 leads to another engine; the same data is then given
        // to the new one.
        if (ok || decoded != -1) break;
        LogError("lumo - CVideoCodec::Decode() Decode failed.");
        SwitchNextDecoderParam();
        if (attempt == kMaxAttempts || !ReInit()) break;
    }

    // Success with a length of 0 means no picture came out of this data, and rgb is left
    // untouched.
    if (ok && decoded > 0 && m_pCodec) {
        const uint8_t* picture = m_pYUVBuff;
        if (m_iOutWidth != m_iWidth || m_iOutHeight != m_iHeight) {
            if (m_pfnYUV420Scale && m_pYUVBuffDest) {
                // Scaled while still YUV, so the conversion to RGB runs once, at the output size.
                m_pfnYUV420Scale(m_pYUVBuff, m_iWidth, m_iHeight, m_pYUVBuffDest, m_iOutWidth, m_iOutHeight);
                picture = m_pYUVBuffDest;
            } else {
                VC_ASSERT_FAILED("func");
                picture = nullptr;
            }
        }
        if (picture && m_pfnYUV420ToRGB24) {
            // The flip is passed as the sign of the height; the byte count below uses the positive
            // one.
            m_pfnYUV420ToRGB24(picture, rgb, m_iOutWidth, m_bFlip ? -m_iOutHeight : m_iOutHeight);
            *pOutLen = m_iOutWidth * m_iOutHeight * 3;
        } else if (picture) {
            VC_ASSERT_FAILED("func");
        }
    }
    ReportCost("Decode");
    return true;
}

void CVideoCodec::ReportCost(const char* what) {
    if (!m_bLog || m_iCostCount <= 0) return;
    const uint32_t now = plat::TickCount();
    // Unsigned subtraction stays right when the tick counter wraps: from 4294967000 to 10000 it
    // gives 10296, which is past the limit.
    if (now - m_dwLastReportTick <= kCostReportMs) return;
    LogInfo("lumo - CVideoCodec::%s() frames=%d cost=(%.05fms, %.05fms)", what, m_iCostCount, m_fCostMs,
            m_fCostMs / m_iCostCount);
    m_iCostCount = 0;
    m_fCostMs = 0.0f;
    m_dwLastReportTick = now;
}

// Gives back the engine and the pool buffers and clears the pointers, so calling it twice does no
// harm. Sizes, rates, conversion functions and fallback choices stay for ReInit.
void CVideoCodec::Release() {
    if (m_pCodec) {
        m_pCodec->Release();
        m_pCodec = nullptr;
    }
    if (m_pYUVBuff) {
        GetProcessBufferMgr().ReleaseBuffer(m_pYUVBuff);
        m_pYUVBuff = nullptr;
    }
    if (m_pYUVBuffDest) {
        GetProcessBufferMgr().ReleaseBuffer(m_pYUVBuffDest);
        m_pYUVBuffDest = nullptr;
    }
}

bool CVideoCodec::IsHwCodec() const {
    return m_pCodec && !IsSoftwareEngine(m_pCodec->GetEngineType());
}

// Only stores the choice: a running engine is not changed, and the next InitEncoder may still
// replace it by H.264. A value of 0 leaves the choice as it is.
void CVideoCodec::SetMediaType(uint8_t bMediaType) {
    if (bMediaType == kMediaTypeH265) {
        m_dwCodecType = PIXFORGE_CODEC_H265;
    } else if (bMediaType != 0) {
        m_dwCodecType = PIXFORGE_CODEC_H264;
    } else {
        VC_ASSERT_FAILED("bMediaType");
    }
}

uint8_t CVideoCodec::GetMediaType() const {
    if (!m_pCodec) {
        VC_ASSERT_FAILED("dwCodecType");
        return 0;
    }
    // Asks the engine and not m_dwCodecType, which SetMediaType can have changed since the engine
    // was made.
    return m_pCodec->GetCodecType() == PIXFORGE_CODEC_H265 ? kMediaTypeH265 : kMediaTypeH264;
}

// Encodes one uniform picture as a key frame and takes the engine's word for the result; the
// output length is not looked at. The caller still releases the engine.
bool CVideoCodec::EncoderTest(IPixforgeCodec* codec) {
    if (!codec->InitEncoder(kEncProbeWidth, kEncProbeHeight, 15, 60, 120, 0)) return false;
    // 12 bits per pixel, the size of a YUV 4:2:0 picture: 320 x 240 x 12 / 8 = 115200 bytes.
    const size_t bytes = static_cast<size_t>(kEncProbeWidth) * kEncProbeHeight * 12 / 8;
    std::vector<uint8_t> picture(bytes, 0x80);
    std::vector<uint8_t> out(bytes);
    int outLen = 0;
    int frameType = 0;
    return codec->Encode(picture.data(), out.data(), &outLen, true, &frameType);
}

// Lets the engine decode one H.264 key frame. The IPP software encoder makes that frame on the
// first call, and later calls reuse it.
bool CVideoCodec::DecoderTest(IPixforgeCodec* codec) {
    ProbeCache& cache = DecoderProbeCache();
    const size_t bytes = static_cast<size_t>(kDecProbeWidth) * kDecProbeHeight * 12 / 8;
    cache.lock.Lock(UINT32_MAX);
    // The length is set only after a successful encoding, so a failed attempt is repeated by the
    // next probe.
    if (cache.length <= 0) {
        IPixforgeCodec* encoder = CreateVideoCodec(PIXFORGE_CODEC_H264, PIXFORGE_PARAM_IPP_SOFT, nullptr, nullptr,
                                                   nullptr);
        if (encoder) {
            cache.bitstream.assign(bytes, 0);
            if (encoder->InitEncoder(kDecProbeWidth, kDecProbeHeight, 15, 60, 10, 0)) {
                std::vector<uint8_t> picture(bytes, 0x80);
                int outLen = 0;
                int frameType = 0;
                if (encoder->Encode(picture.data(), cache.bitstream.data(), &outLen, true, &frameType) &&
                    outLen > 0) {
                    cache.length = outLen;
                }
            }
            encoder->Release();
        }
    }
    bool ok = false;
    if (cache.length > 0 && codec->InitDecoder(kDecProbeWidth, kDecProbeHeight)) {
        std::vector<uint8_t> picture(bytes);
        int outLen = 0;
        ok = codec->Decode(cache.bitstream.data(), cache.length, picture.data(), &outLen);
    }
    cache.lock.Unlock();
    return ok;
}

bool CVideoCodec::IsSupportH26Xhw(bool bIsDecoder, bool bH265) {
    LogInfo("lumo > CVideoCodec::IsSupportH26Xhw(bIsDecoder=%d bH265=%d).", bIsDecoder, bH265);
    const uint32_t codecId = bH265 ? PIXFORGE_CODEC_H265 : PIXFORGE_CODEC_H264;
    bool ok = false;
    IPixforgeCodec* codec =
        CreateVideoCodec(codecId, bIsDecoder ? kProbeHwDecoder : kProbeHwEncoder, nullptr, nullptr, nullptr);
    if (codec) {
        if (!bIsDecoder) {
            ok = EncoderTest(codec);
        } else {
            // The test bitstream is H.264, so an H.265 decoder counts as supported once its engine
            // could be created.
            ok = bH265 || DecoderTest(codec);
        }
        codec->Release();
    }
    LogInfo("lumo < CVideoCodec::IsSupportH26Xhw(bIsDecoder=%d bH265=%d) bRet=%d", bIsDecoder, bH265, ok);
    return ok;
}

int ReadIniInt(const std::string& file, const char* section, const char* key, int def) {
    // A bare file name is looked up beside the executable; anything with a slash is used as given.
    const std::string path = file.find('/') == std::string::npos ? plat::ExeDirSlash() + file : file;
    return plat::GetPrivateProfileInt(section ? section : "", key ? key : "", def, path);
}

std::string GetLocalDataDir(const std::string& subFolder, bool bCreate) {
    std::string dir = plat::LocalAppDataDir() + "/Zentro/Orbique";
    if (!subFolder.empty()) {
        if (subFolder[0] != '/') dir += '/';
        dir += subFolder;
    }
    // The path is returned whether or not the folder could be made.
    if (bCreate) plat::MakeDirs(dir);
    return dir;
}

// The report interval starts here, so the first report comes at least a second after construction.
Collector::Collector(const char* name, int index)
    : m_name(name ? name : ""), m_index(index), m_lastReport(plat::TickCount()) {}

// Adds one time and, when a second has passed since the last report, logs the figures and starts
// over. No timer drives this: values wait for the next call to be reported.
void Collector::Add(float ms) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_sum += ms;
    ++m_count;
    m_min = std::min(m_min, ms);
    m_max = std::max(m_max, ms);
    const uint32_t now = plat::TickCount();
    if (now - m_lastReport < 1000) return;
    char report[512];
    std::snprintf(report, sizeof report, "Average=%fms Max=%f Min=%f Num=%d Name=%s Index=0x%x", m_sum / m_count,
                  m_max, m_min, m_count, m_name.c_str(), static_cast<unsigned>(m_index));
    LogInfo("lumo - Collector %s", report);
    m_sum = 0.0;
    m_count = 0;
    // Starts far above real times so that the first value of the new interval becomes the minimum.
    m_min = 10000000.0f;
    m_max = 0.0f;
    m_lastReport = now;
}

Collector* GetCollector(int index) {
    static std::mutex* const mutex = new std::mutex();
    static std::map<int, std::unique_ptr<Collector>>* const collectors =
        new std::map<int, std::unique_ptr<Collector>>();
    std::lock_guard<std::mutex> guard(*mutex);
    std::unique_ptr<Collector>& slot = (*collectors)[index];
    if (!slot) slot.reset(new Collector("Default", index));
    // The collector is held by pointer and never removed, so the address stays valid as the map
    // grows and may be kept by callers.
    return slot.get();
}

CalcTimer::CalcTimer(const char* name, int index, bool bLog, Collector* collector)
    : m_name(name ? name : ""), m_index(index), m_bLog(bLog), m_collector(collector), m_startNs(NowNs()) {}

CalcTimer::~CalcTimer() {
    const float ms = Elapsed();
    // With a collector the time goes there and is not logged singly, whatever m_bLog says. The
    // collector must outlive the timer.
    if (m_collector) {
        m_collector->Add(ms);
    } else if (m_bLog) {
        LogInfo("lumo - CalcTimer(%.05f ms) %d %s", ms, m_index, m_name);
    }
}

float CalcTimer::Elapsed() const {
    // Subtracted as integers first: a float could not hold the full clock value exactly. A span of
    // 1500000 ns gives 1.5 ms.
    return static_cast<float>(NowNs() - m_startNs) / 1e6f;
}
