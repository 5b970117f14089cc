/*
 * Turns H.264 access units and encoded audio frames into samples of an open MP4 file, and carries
 * a long recording over into numbered follow-up files. The calls build on each other:
 * CreateFirstMp4File opens the file, GetSpsPpsData stores the parameter sets, AddH264Track needs
 * both of them, and the write methods refuse until their track exists. Written samples add to
 * m_dwFileLen, which CheckFileLength holds against the limit. A split then takes CloseMp4File,
 * CreateNextMp4File and new tracks, because closing clears the track ids but keeps the parameter
 * sets.
 */
#include "app/record/Mp4TrackWriter.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/core/Log.h"
#include "common/MyBufferMgr.h"

namespace mp4nal {

namespace {

// Index of the first 00 00 01 at or after from, or iLen. Two zero bytes in a
// row are rare inside slice data (single zeros are not): 16 positions are
// tested for them at a time, the rest is left to memchr, which leaps from one
// zero byte to the next.
int FindStartCode(const uint8_t* d, int iLen, int from) {
    int i = from;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // A start code at i + j (j < 16) reads up to d[i + 17].
    while (i + 18 <= iLen) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i + 1));
        // Bit j is set when d[i + j] and d[i + j + 1] are both zero, which is why b is loaded one
        // byte further on than a.
        unsigned pairs = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, zero), _mm_cmpeq_epi8(b, zero))));
        while (pairs) {
            const int j = __builtin_ctz(pairs);
            if (d[i + j + 2] == 1) return i + j;
            // Clears the lowest set bit, so candidates are tried in rising order and the first
            // match is the earliest start code.
            pairs &= pairs - 1;
        }
        i += 16;
    }
#endif
    while (i + 2 < iLen) {
        // The search stops two bytes before the end, so d[i + 1] and d[i + 2] below stay inside
        // the data.
        const void* zero = std::memchr(d + i, 0, static_cast<size_t>(iLen - 2 - i));
        if (!zero) break;
        i = static_cast<int>(static_cast<const uint8_t*>(zero) - d);
        if (d[i + 1] == 0 && d[i + 2] == 1) return i;
        // A start code may begin at i + 1 when d[i + 1] is zero.
        i += d[i + 1] == 0 ? 1 : 2;
    }
    return iLen;
}

}  // namespace

// Steps over a leading start code, then ends the unit at the following one. With 00 00 00 01 67 42
// 00 00 01 68 the first call gives the 2 bytes at 4 and leaves *pPos at 6; the second gives the
// single byte at 9.
bool NextNalUnit(const uint8_t* d, int iLen, int* pPos, const uint8_t** ppUnit, int* pUnitLen) {
    while (d && *pPos < iLen) {
        int i = *pPos;
        int zeros = 0;
        while (i < iLen && d[i] == 0) {
            ++i;
            ++zeros;
        }
        // Without a complete start code the zeros belong to the unit itself, so i goes back to
        // where it began.
        if (zeros >= 2 && i < iLen && d[i] == 1)
            ++i;
        else
            i = *pPos;
        if (i >= iLen) {
            *pPos = iLen;
            return false;
        }
        const int next = FindStartCode(d, iLen, i);
        // For a 4-byte start code FindStartCode returns the second zero, so the first one still
        // hangs on this unit; it is cut off here with other trailing zeros.
        int end = next;
        while (end > i && d[end - 1] == 0) --end;
        *pPos = next < iLen ? next : iLen;
        // Two start codes in a row leave an empty unit. It is skipped by another round, so callers
        // may read unit[0] without checking the length.
        if (end > i) {
            *ppUnit = d + i;
            *pUnitLen = end - i;
            return true;
        }
    }
    return false;
}

int FirstNalType(const uint8_t* pData, int iLen) {
    int pos = 0;
    const uint8_t* unit = nullptr;
    int unitLen = 0;
    if (!NextNalUnit(pData, iLen, &pos, &unit, &unitLen)) return -1;
    // The low five bits of the first byte hold the type: 0x67 gives 7 (SPS), 0x65 gives 5 (a
    // slice).
    return unit[0] & 0x1F;
}

}  // namespace mp4nal

CMp4TrackWriter::~CMp4TrackWriter() {
    if (m_hMp4File) MP4Close(m_hMp4File, MP4_CLOSE_DO_NOT_COMPUTE_BITRATE);
    FreeSample();
}

bool CMp4TrackWriter::CreateMp4File(const std::string& name, bool* pTaken) {
    LogInfo("lumo > CMp4Recorder::CreateMp4File() pRecordFileName=%s m_dwFileLen=%d", name.c_str(),
            static_cast<int>(m_dwFileLen));
    // The byte count and the split request belong to one file, so both start afresh with each new
    // one.
    m_dwFileLen = 0;
    m_bSplitRequest = 0;
    // The old handle is overwritten here, so an earlier file has to be closed before this call.
    m_hMp4File = MP4Create(name.c_str(), m_bDiskSync ? 0 : MP4_CREATE_NO_DISK_SYNC);
    // errno is read straight after MP4Create, before the log calls below can change it. Any other
    // failure gives false, which ends the name search of the callers.
    if (pTaken) *pTaken = m_hMp4File == MP4_INVALID_FILE_HANDLE && errno == EEXIST;
    if (m_hMp4File == MP4_INVALID_FILE_HANDLE) {
        LogInfo("lumo - CMp4Recorder::CreateMp4File() pRecordFileName=%s m_dwFileLen=%d m_hMp4File == "
                "MP4_INVALID_FILE_HANDLE",
                name.c_str(), static_cast<int>(m_dwFileLen));
        return false;
    }
    if (!MP4SetTimeScale(m_hMp4File, kMovieTimeScale)) {
        MP4Close(m_hMp4File, 0);
        m_hMp4File = MP4_INVALID_FILE_HANDLE;
        LogInfo("lumo - CMp4Recorder::CreateMp4File() pRecordFileName=%s m_dwFileLen=%d MP4SetTimeScale failed",
                name.c_str(), static_cast<int>(m_dwFileLen));
        return false;
    }
    LogInfo("lumo < CMp4Recorder::CreateMp4File() pRecordFileName=%s m_dwFileLen=%d", name.c_str(),
            static_cast<int>(m_dwFileLen));
    return true;
}

void CMp4TrackWriter::CloseMp4File() {
    LogInfo("lumo - CMp4Recorder::CloseMp4File() m_nVideoLenMS=%" PRId64 " m_nAudioLenSample=%" PRId64,
            m_nVideoLenMS, m_nAudioLenSample);
    if (m_hMp4File) {
        // Closing can still fail to write data, so its result counts as a write failure; the flag
        // outlasts the close until Reset.
        if (!MP4Close(m_hMp4File, MP4_CLOSE_DO_NOT_COMPUTE_BITRATE)) m_bWriteFailed = true;
        m_hMp4File = MP4_INVALID_FILE_HANDLE;
    }
    // With the ids at zero the write methods refuse samples until tracks are added to the next
    // file.
    m_videoTrackId = 0;
    m_audioTrackId = 0;
    m_nVideoLenMS = 0;
    m_nAudioLenSample = 0;
}

namespace {

// A name made of name's base, a mark and its extension (".mp4" for a name
// without one). Only a dot of the file name counts, not one of a folder.
std::string MarkedFileName(const std::string& name, const std::string& mark) {
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    std::string base = name;
    std::string ext = ".mp4";
    // The dot must follow at least one character of the file name. "/v1.2/clip" with mark "_1"
    // becomes "/v1.2/clip_1.mp4", and a name such as "/rec/.clip" counts as having no extension.
    if (dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash + 1)) {
        base = name.substr(0, dot);
        ext = name.substr(dot);
    }
    return base + mark + ext;
}

// How many taken names a new file passes over before it gives up.
constexpr int kMaxTakenNames = 999;

}  // namespace

std::string CMp4TrackWriter::NextFileName(const std::string& name, int index) {
    return MarkedFileName(name, "_" + std::to_string(index));
}

std::string CMp4TrackWriter::FreeFileName(const std::string& name, int n) {
    return MarkedFileName(name, "(" + std::to_string(n) + ")");
}

bool CMp4TrackWriter::CreateFirstMp4File(const std::string& name) {
    bool taken = false;
    // Round 0 tries the plain name, later rounds "(1)" to "(999)". Only a taken name leads to
    // another round; a full disk or a missing folder would fail for each name alike.
    for (int n = 0; n <= kMaxTakenNames; ++n) {
        const std::string candidate = n == 0 ? name : FreeFileName(name, n);
        if (CreateMp4File(candidate, &taken)) {
            m_strFileName = candidate;
            m_iFileIndex = 1;
            if (m_onFileMade) m_onFileMade(candidate, 1);
            return true;
        }
        if (!taken) break;
    }
    return false;
}

bool CMp4TrackWriter::CreateNextMp4File() {
    bool taken = false;
    for (int tries = 0; tries <= kMaxTakenNames; ++tries) {
        // m_strFileName stays the name of the first file, so marks do not pile up: clip.mp4 is
        // followed by clip_1.mp4 and clip_2.mp4.
        const std::string candidate = NextFileName(m_strFileName, m_iFileIndex);
        // Raised before the attempt, so a taken number is not tried again. The reported index is
        // therefore one above the number in the name: clip_1.mp4 is reported as 2.
        ++m_iFileIndex;
        if (CreateMp4File(candidate, &taken)) {
            if (m_onFileMade) m_onFileMade(candidate, m_iFileIndex);
            return true;
        }
        if (!taken) return false;
    }
    return false;
}

bool CMp4TrackWriter::GetSpsPpsData(const uint8_t* pData, int iLen, bool* pChanged) {
    if (pChanged) *pChanged = false;
    if (!pData || iLen <= 0) return false;
    const int first = mp4nal::FirstNalType(pData, iLen);
    // Data that begins with a slice has no parameter sets in front of it, so ordinary frames leave
    // here without a full scan.
    if (first < 0 || mp4nal::IsSlice(first)) return false;

    bool haveSps = false;
    bool havePps = false;
    int pos = 0;
    const uint8_t* unit = nullptr;
    int unitLen = 0;
    while (!(haveSps && havePps) && mp4nal::NextNalUnit(pData, iLen, &pos, &unit, &unitLen)) {
        const int type = unit[0] & 0x1F;
        if (mp4nal::IsSlice(type)) break;
        uint8_t* store = nullptr;
        int* storeLen = nullptr;
        if (type == mp4nal::kTypeSps) {
            store = m_sps;
            storeLen = &m_iSpsLen;
            haveSps = true;
        } else if (type == mp4nal::kTypePps) {
            store = m_pps;
            storeLen = &m_iPpsLen;
            havePps = true;
        } else {
            continue;
        }
        // Checked before the copy below, since both stores hold kParamSetBytes.
        if (unitLen > kParamSetBytes) {
            LogError("lumo - %s() parameter set of %d bytes is too long", LOG_FN, unitLen);
            return false;
        }
        if (*storeLen != unitLen || std::memcmp(store, unit, static_cast<size_t>(unitLen)) != 0) {
            // A first set fills an empty store and is not a change; only different bytes over an
            // earlier set are.
            if (*storeLen > 0 && pChanged) *pChanged = true;
            std::memcpy(store, unit, static_cast<size_t>(unitLen));
            *storeLen = unitLen;
        }
    }
    if (!haveSps || !havePps) return false;

    static const uint8_t kStartCode[4] = {0, 0, 0, 1};
    // The joined block is smaller than the two stores together: with 8 bytes of start codes, SPS
    // and PPS may take 504 bytes between them.
    if (8 + m_iSpsLen + m_iPpsLen > kSpsPpsBlockBytes) {
        LogError("lumo - %s() SPS and PPS of %d bytes do not fit", LOG_FN, m_iSpsLen + m_iPpsLen);
        return false;
    }
    int n = 0;
    std::memcpy(m_spsPps + n, kStartCode, 4);
    n += 4;
    std::memcpy(m_spsPps + n, m_sps, static_cast<size_t>(m_iSpsLen));
    n += m_iSpsLen;
    std::memcpy(m_spsPps + n, kStartCode, 4);
    n += 4;
    std::memcpy(m_spsPps + n, m_pps, static_cast<size_t>(m_iPpsLen));
    n += m_iPpsLen;
    m_iSpsPpsLen = n;
    return true;
}

bool CMp4TrackWriter::AddH264Track(int iFps, int iWidth, int iHeight) {
    // Bytes 1 to 3 of the SPS (profile, compatibility, level) are passed on below, hence the
    // minimum of 4. The iFps test also keeps the division from dividing by zero; 30 fps gives 3000
    // ticks a frame.
    if (!m_hMp4File || m_iSpsLen < 4 || m_iPpsLen <= 0 || iFps <= 0) return false;
    m_videoTrackId = MP4AddH264VideoTrack(m_hMp4File, kMovieTimeScale, kMovieTimeScale / iFps,
                                          static_cast<uint16_t>(iWidth), static_cast<uint16_t>(iHeight), m_sps[1],
                                          m_sps[2], m_sps[3], 3);
    if (m_videoTrackId == MP4_INVALID_TRACK_ID) return false;
    MP4SetVideoProfileLevel(m_hMp4File, 0xFE);
    LogInfo("lumo - CMp4Recorder::AddH264Track() m_videoTrackId=%d m_iFps=%d", static_cast<int>(m_videoTrackId),
            iFps);
    MP4AddH264SequenceParameterSet(m_hMp4File, m_videoTrackId, m_sps, static_cast<uint16_t>(m_iSpsLen));
    MP4AddH264PictureParameterSet(m_hMp4File, m_videoTrackId, m_pps, static_cast<uint16_t>(m_iPpsLen));
    return true;
}

bool CMp4TrackWriter::AddAudioTrack(int iSampleRate, const uint8_t* pConfig, unsigned iConfigLen) {
    if (!m_hMp4File || iSampleRate <= 0) return false;
    // The sample rate is the time scale, so the dwSamples of WriteAudioSample are ticks as they
    // stand: 1024 samples at 48000 Hz last about 21.3 ms. No fixed duration is set, as each write
    // brings its own.
    m_audioTrackId = MP4AddAudioTrack(m_hMp4File, static_cast<uint32_t>(iSampleRate), MP4_INVALID_DURATION,
                                      MP4_MPEG4_AUDIO_TYPE);
    if (m_audioTrackId == MP4_INVALID_TRACK_ID) return false;
    MP4SetAudioProfileLevel(m_hMp4File, 0xFE);
    LogInfo("lumo - CMp4Recorder::AddH264Track() m_audioTrackId=%d", static_cast<int>(m_audioTrackId));
    MP4SetTrackESConfiguration(m_hMp4File, m_audioTrackId, pConfig, iConfigLen);
    return true;
}

// Worst-case size, worked out in 64 bits so that a length near INT_MAX cannot overflow. 100 bytes
// give 100 + 25 + 4 = 129.
int64_t CMp4TrackWriter::MaxSampleBytes(int iAccessUnitLen) {
    // A 4-byte length replaces a start code of at least 3 bytes, and each unit
    // takes at least 4 bytes with its start code; only the first unit may come
    // without a start code.
    return static_cast<int64_t>(iAccessUnitLen) + iAccessUnitLen / 4 + 4;
}

bool CMp4TrackWriter::ReserveSample(int64_t iBytes) {
    if (iBytes <= m_iSampleBufSize) return true;
    if (iBytes > INT_MAX) return false;
    // The new buffer is obtained before the old one is freed, so a failure leaves the old one
    // usable. Contents are not carried over: reserve before filling.
    auto* buffer = static_cast<uint8_t*>(AlignedMalloc16(static_cast<int32_t>(iBytes)));
    if (!buffer) return false;
    AlignedFree16(m_pSampleBuf);
    m_pSampleBuf = buffer;
    m_iSampleBufSize = static_cast<int>(iBytes);
    return true;
}

void CMp4TrackWriter::FreeSample() {
    AlignedFree16(m_pSampleBuf);
    m_pSampleBuf = nullptr;
    m_iSampleBufSize = 0;
    m_iSampleLen = 0;
}

bool CMp4TrackWriter::WriteVideoSample(const uint8_t* pData, int iLen, uint64_t duration, uint64_t renderingOffset,
                                       bool bSyncSample) {
    if (!m_hMp4File || !m_videoTrackId) return false;
    // Room for the worst case is made once up front, so the copy loop needs no bounds check.
    if (!ReserveSample(MaxSampleBytes(iLen))) {
        LogError("lumo - %s() no memory for a sample of %d bytes", LOG_FN, iLen);
        return false;
    }
    m_iSampleLen = 0;
    bool bAud = false;
    int pos = 0;
    const uint8_t* unit = nullptr;
    int unitLen = 0;
    while (mp4nal::NextNalUnit(pData, iLen, &pos, &unit, &unitLen)) {
        const int type = unit[0] & 0x1F;
        if (type == mp4nal::kTypeAud) bAud = true;
        // Before a delimiter only slices pass, so SPS and PPS in front of them are left out; the
        // track already holds them. From the delimiter on everything is kept, itself included.
        if (!mp4nal::IsSlice(type) && !bAud) continue;
        uint8_t* out = m_pSampleBuf + m_iSampleLen;
        // Most significant byte first: a unit of 300 bytes gets 00 00 01 2C.
        out[0] = static_cast<uint8_t>(unitLen >> 24);
        out[1] = static_cast<uint8_t>(unitLen >> 16);
        out[2] = static_cast<uint8_t>(unitLen >> 8);
        out[3] = static_cast<uint8_t>(unitLen);
        std::memcpy(out + 4, unit, static_cast<size_t>(unitLen));
        m_iSampleLen += 4 + unitLen;
    }
    // An access unit without anything to keep is refused, but does not count as a write failure.
    if (m_iSampleLen <= 0) return false;
    if (!MP4WriteSample(m_hMp4File, m_videoTrackId, m_pSampleBuf, static_cast<uint32_t>(m_iSampleLen), duration,
                        renderingOffset, bSyncSample)) {
        m_bWriteFailed = true;
        return false;
    }
    m_dwFileLen += static_cast<uint64_t>(m_iSampleLen) + 4;
    return true;
}

bool CMp4TrackWriter::WriteAudioSample(const uint8_t* pData, int iLen, uint32_t dwSamples) {
    if (!m_hMp4File || !m_audioTrackId || !pData || iLen <= 0) return false;
    if (!MP4WriteSample(m_hMp4File, m_audioTrackId, pData, static_cast<uint32_t>(iLen), dwSamples, 0, true)) {
        m_bWriteFailed = true;
        return false;
    }
    m_dwFileLen += static_cast<uint64_t>(iLen);
    return true;
}

bool CMp4TrackWriter::CheckFileLength() {
    // True once per file: the request stays set until CreateMp4File or Reset clears it. A length
    // equal to the limit does not split yet.
    if (m_bSplitRequest || m_dwFileLen <= m_qwMaxFileLen) return false;
    m_bSplitRequest = 1;
    return true;
}

void CMp4TrackWriter::Reset() {
    // The handle is dropped, not closed.
    m_hMp4File = MP4_INVALID_FILE_HANDLE;
    m_videoTrackId = m_audioTrackId = 0;
    // Zero lengths mark the stores as empty, so the next recording's first parameter sets are not
    // reported as changed.
    m_iSpsLen = m_iPpsLen = m_iSpsPpsLen = 0;
    m_iSampleLen = 0;
    m_strFileName.clear();
    m_dwFileLen = 0;
    m_iFileIndex = 0;
    m_bSplitRequest = 0;
    m_nVideoLenMS = 0;
    m_nAudioLenSample = 0;
    m_bWriteFailed = false;
}
