#pragma once

// Video codec wrapper over the Pixforge codec objects: RGB24 to I420, scaling
// to the coded size, and a fallback chain when an engine cannot be made or
// breaks (hardware, then the Intel software engine, then the IPP software
// engine; H.265 down to H.264). Also the program's ini integer reader, the
// maker's local data folder and small timing helpers.
//
// A wrapper belongs to one thread; it has no lock. Its picture buffers come
// from the process-wide pool (GetProcessBufferMgr).

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/pixforge/Pixforge.h"

// Media types of SetMediaType / GetMediaType.
constexpr uint8_t kMediaTypeH265 = 200;
constexpr uint8_t kMediaTypeH264 = 201;

typedef int (*PfnRGB24ToYUV420)(const uint8_t* rgb, uint8_t* yuv, int width, int height);
typedef int (*PfnYUV420ToRGB24)(const uint8_t* yuv, uint8_t* rgb, int width, int height);
typedef int (*PfnYUV420Scale)(const uint8_t* src, int srcWidth, int srcHeight, uint8_t* dst, int dstWidth,
                              int dstHeight);

class CVideoCodec {
public:
    CVideoCodec();
    virtual ~CVideoCodec();
    CVideoCodec(const CVideoCodec&) = delete;
    CVideoCodec& operator=(const CVideoCodec&) = delete;

    // Whether a hardware encoder (or decoder) of H.264 (or H.265) can be made
    // and works. Any thread.
    static bool IsSupportH26Xhw(bool bIsDecoder, bool bH265);

    // Encoder set-up for width x height pictures coded at codedWidth x
    // codedHeight (the picture size when either is below 1). kbps 0 takes a
    // default by coded width. h265Scale (clamped to 0.1 .. 1.0) scales the bit
    // rate of an H.265 engine.
    bool InitEncoder(int width, int height, int frameRate, int keyFrameInterval, int kbps, int codedWidth,
                     int codedHeight, bool bWantHw, float h265Scale, int rateMode);

    // Decoder set-up; pictures come out as outWidth x outHeight RGB24 (the
    // stream size when either is 0), upside down with bFlip. InitDecoder reads
    // the wish for hardware from the maker's "Convene.ini".
    bool InitDecoder(int width, int height, int outWidth, int outHeight, bool bFlip);
    bool InitDecoder2(int width, int height, int outWidth, int outHeight, bool bWantHw, bool bFlip);

    // Encodes one picture: RGB24 of width x height (len at least width x
    // height x 3), or with bSrcIsYuv len bytes of I420 (at most width x height x
    // 3). out must hold codedWidth x codedHeight x 3 / 2 bytes; *pOutLen is the
    // access unit's length and *pKeyFrame (when given) whether it is a key
    // frame. Up to three attempts, the engine set up again after each break.
    bool Encode(const uint8_t* src, int len, uint8_t* out, int* pOutLen, bool bForceKeyFrame, bool* pKeyFrame,
                bool bSrcIsYuv);

    // Decodes one access unit into rgb (outWidth x outHeight x 3 bytes).
    // Always true; *pOutLen is the picture's byte count, 0 when none came out.
    bool Decode(const uint8_t* data, int len, uint8_t* rgb, int* pOutLen);

    // Releases the codec object and gives both buffers back to the pool.
    void Release();

    bool IsCreated() const { return m_pCodec != nullptr; }
    bool IsHwCodec() const;

    // 200: H.265; any other non-zero value: H.264.
    void SetMediaType(uint8_t bMediaType);
    // 200 for an H.265 object, 201 for any other; 0 without an object.
    uint8_t GetMediaType() const;

private:
    static IPixforgeCodec* CreateVideoCodec(uint32_t codecId, int parameter, PfnRGB24ToYUV420* toYuv,
                                            PfnYUV420ToRGB24* toRgb, PfnYUV420Scale* scale);
    static bool EncoderTest(IPixforgeCodec* codec);
    static bool DecoderTest(IPixforgeCodec* codec);

    void GetCodecParam(uint32_t* codecId, int* parameter, bool bDecoder);
    void SwitchNextEncoderParam();
    void SwitchNextDecoderParam();
    bool ReInit();
    // Puts the source into the input buffer (converted, scaled); null on failure.
    const uint8_t* PrepareEncodeInput(const uint8_t* src, int len, bool bSrcIsYuv);
    void ReportCost(const char* what);

    uint32_t m_dwCodecType = PIXFORGE_CODEC_H264;
    int m_iCodecParam = PIXFORGE_PARAM_INTEL_SOFT;
    IPixforgeCodec* m_pCodec = nullptr;
    int m_bLog = 0;
    int m_bWantHw = 0;
    int m_bForceH264 = 0;
    int m_bHwFailed = 0;
    int m_bEncoder = 0;
    int m_iWidth = 0;
    int m_iHeight = 0;
    int m_iOutWidth = 0;
    int m_iOutHeight = 0;
    int m_iFrameRate = 0;
    int m_iKeyFrameInterval = 0;
    int m_iKbps = 0;
    float m_fH265BitRateScale = 1.0f;
    int m_iRateMode = 0;
    int m_iCodedWidth = 0;
    int m_iCodedHeight = 0;
    uint8_t* m_pYUVBuff = nullptr;
    uint8_t* m_pYUVBuffDest = nullptr;
    uint32_t m_dwLastReportTick = 0;
    float m_fCostMs = 0.0f;
    int m_iCostCount = 0;
    PfnRGB24ToYUV420 m_pfnRGB24ToYUV420 = nullptr;
    PfnYUV420ToRGB24 m_pfnYUV420ToRGB24 = nullptr;
    PfnYUV420Scale m_pfnYUV420Scale = nullptr;
    int m_bFlip = 0;
};

// The codec library's entry points as the wrapper looks them up by name.
struct PixforgeEntryPoints {
    IPixforgeCodec* (*createVCodecExt)(uint32_t codecId, int parameter);
    PfnRGB24ToYUV420 rgb24ToYuv420;
    PfnYUV420ToRGB24 yuv420ToRgb24;
    PfnYUV420Scale yuv420Scale;
};

// Test seam over loading the codec library: with loaded false every load fails;
// a null entry is a missing export. Applies to the wrappers' next look-ups.
void SetPixforgeLibraryForTest(bool loaded, const PixforgeEntryPoints& entries);
// Back to the library linked into the program.
void ResetPixforgeLibraryForTest();

// Integer value of key in section of an ini file; a file name without '/' is
// taken from the program's folder. Paths in UTF-8.
int ReadIniInt(const std::string& file, const char* section, const char* key, int def);

// <local application data>/Zentro/Orbique, then subFolder (a '/' put between
// unless it starts with one); created with all parents when bCreate.
std::string GetLocalDataDir(const std::string& subFolder, bool bCreate);

// Collects the times of timers: sum, count and extremes, logged at most once
// per second and then started again. Any thread.
class Collector {
public:
    Collector(const char* name, int index);
    void Add(float ms);

private:
    std::mutex m_mutex;
    std::string m_name;
    int m_index;
    double m_sum = 0.0;
    int m_count = 0;
    float m_min = 10000000.0f;
    float m_max = 0.0f;
    uint32_t m_lastReport;
};

// The process-wide collector of that index, made (named "Default") on first use.
Collector* GetCollector(int index);

// Measures from its construction; its destruction hands the time to the
// collector, or logs it when bLog is set.
class CalcTimer {
public:
    explicit CalcTimer(const char* name, int index = 0, bool bLog = false, Collector* collector = nullptr);
    ~CalcTimer();
    CalcTimer(const CalcTimer&) = delete;
    CalcTimer& operator=(const CalcTimer&) = delete;

    float Elapsed() const;  // milliseconds

private:
    const char* m_name;
    int m_index;
    bool m_bLog;
    Collector* m_collector;
    int64_t m_startNs;
};
