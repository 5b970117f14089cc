#pragma once

// File, track and sample rules of the MP4 writers (the recorder and the file
// muxer): one MP4 file at a time with an H.264 track made at the first key
// frame and an AAC track made at the first frame with decoder information,
// samples with 4-byte NAL lengths, and numbered follow-up files past a size
// limit.
//
// Threads: no lock of its own; the owner serialises every call with its file
// lock.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/muxwell/Muxwell.h"

namespace mp4nal {

constexpr int kTypeAud = 9;
constexpr int kTypeSps = 7;
constexpr int kTypePps = 8;

inline bool IsSlice(int type) { return type >= 1 && type <= 5; }

// The next NAL unit of an Annex B byte stream at or after *pPos (start codes
// of 3 or 4 bytes; a leading start code is optional). Every unit ends at the
// next start code, trailing zero bytes dropped, so an access unit of several
// slices splits correctly. False when no unit is left.
bool NextNalUnit(const uint8_t* pData, int iLen, int* pPos, const uint8_t** ppUnit, int* pUnitLen);

// Type of the first NAL unit, -1 when there is none.
int FirstNalType(const uint8_t* pData, int iLen);

}  // namespace mp4nal

class CMp4TrackWriter {
public:
    static constexpr uint64_t kMaxFileBytes = 1000000000;
    static constexpr int kParamSetBytes = 1024;
    static constexpr int kSpsPpsBlockBytes = 512;
    static constexpr uint32_t kMovieTimeScale = 90000;

    CMp4TrackWriter() = default;
    ~CMp4TrackWriter();
    CMp4TrackWriter(const CMp4TrackWriter&) = delete;
    CMp4TrackWriter& operator=(const CMp4TrackWriter&) = delete;

    // A new file at name (8-bit), never one that stands there already; *pTaken
    // (when given) tells whether the name was taken.
    bool CreateMp4File(const std::string& name, bool* pTaken = nullptr);
    // The first file of a recording: at name, or when that is taken (also by
    // a link) at the next free name "base(1).ext", "base(2).ext", ...;
    // m_strFileName gets the name of the file made.
    bool CreateFirstMp4File(const std::string& name);
    void CloseMp4File();
    // Base name + "_" + index + extension (".mp4" for a name without a dot);
    // a taken name gives way to the next index.
    bool CreateNextMp4File();
    static std::string NextFileName(const std::string& name, int index);
    static std::string FreeFileName(const std::string& name, int n);

    // Takes the SPS and PPS from the units in front of the first slice. True
    // when both were found; *pChanged (when given) tells whether either
    // differs from one stored before.
    bool GetSpsPpsData(const uint8_t* pData, int iLen, bool* pChanged = nullptr);

    // The video track from the stored SPS, with both parameter sets. False
    // when no SPS/PPS is stored or the track cannot be made.
    bool AddH264Track(int iFps, int iWidth, int iHeight);
    bool AddAudioTrack(int iSampleRate, const uint8_t* pConfig, unsigned iConfigLen);

    // One access unit as a sample: its slices, and every unit from an access
    // unit delimiter on, each behind a 4-byte big-endian length. Ticks of the
    // 90 kHz track.
    bool WriteVideoSample(const uint8_t* pData, int iLen, uint64_t duration, uint64_t renderingOffset,
                          bool bSyncSample);
    bool WriteAudioSample(const uint8_t* pData, int iLen, uint32_t dwSamples);

    // Requests the split once the file passed the limit; true on that call.
    bool CheckFileLength();

    // Largest sample an access unit of that length can make.
    static int64_t MaxSampleBytes(int iAccessUnitLen);
    // Makes sure the sample buffer holds iBytes; false when memory runs out.
    bool ReserveSample(int64_t iBytes);
    void FreeSample();
    // Back to the state before the first file (the file must be closed); the
    // disk flush choice stays.
    void Reset();

    MP4FileHandle m_hMp4File = MP4_INVALID_FILE_HANDLE;
    MP4TrackId m_videoTrackId = 0;
    MP4TrackId m_audioTrackId = 0;
    uint8_t m_sps[kParamSetBytes] = {};
    int m_iSpsLen = 0;
    uint8_t m_pps[kParamSetBytes] = {};
    int m_iPpsLen = 0;
    uint8_t m_spsPps[kSpsPpsBlockBytes] = {};  // 00 00 00 01 SPS 00 00 00 01 PPS
    int m_iSpsPpsLen = 0;
    uint8_t* m_pSampleBuf = nullptr;
    int m_iSampleBufSize = 0;
    int m_iSampleLen = 0;
    std::string m_strFileName;
    uint64_t m_dwFileLen = 0;  // 64-bit: keeps counting past 4 GiB when no split can happen
    int m_iFileIndex = 0;
    int m_bSplitRequest = 0;
    int64_t m_nVideoLenMS = 0;
    int64_t m_nAudioLenSample = 0;
    uint64_t m_qwMaxFileLen = kMaxFileBytes;
    // Each fragment is flushed to the disk as it is written (a recording
    // survives a crash); off for a file that is only a step to another.
    bool m_bDiskSync = true;
    // A sample, a flush or a close failed to reach the file (the disk is
    // full, an I/O error): nothing more can be written to it.
    bool m_bWriteFailed = false;
    // Told of every file made, with its index (1 the first file, above 1 its
    // follow-ups), under the owner's file lock; kept by Reset.
    std::function<void(const std::string& name, int index)> m_onFileMade;
};
