#pragma once

// MP4 file muxer: writes MP4 files from input that is already encoded, H.264
// access units with decode and presentation times (B pictures allowed) and AAC
// frames with their ADTS headers. The file, track, sample and split rules are
// the recorder's (CMp4TrackWriter); pictures last until the next presentation
// time, or, once decode times differ from presentation times, until the next
// decode time, and keep their presentation offsets (negative ones too).
//
// Threads: any one thread at a time per object, or several: every operation
// takes the queue lock, file writes the file lock.

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "app/record/MediaRecords.h"
#include "app/record/Mp4TrackWriter.h"
#include "app/record/RecordFormat.h"
#include "common/WCritSec.h"

// One encoded access unit (Annex B) of the muxer's input.
struct H264FrameData {
    uint32_t dwDecodeTime = 0;   // ms
    uint32_t dwPresentTime = 0;  // ms
    const uint8_t* pData = nullptr;
    int iLen = 0;
    int iWidth = 0;
    int iHeight = 0;
    bool bKeyFrame = false;
};

class CMp4FileMuxer {
public:
    // Items that stay queued so that later input can still settle durations
    // and interleaving.
    static constexpr int kKeepVideo = 50;
    static constexpr int kKeepAudio = 100;
    // Bounds of one kind while the other kind does not come: past them the
    // oldest items are written alone.
    static constexpr int kMaxVideoAlone = 300;
    static constexpr int kMaxAudioAlone = 600;
    static constexpr int kAdtsBytes = 7;
    static constexpr int kDecInfoBytes = 1024;

    CMp4FileMuxer();
    virtual ~CMp4FileMuxer();
    CMp4FileMuxer(const CMp4FileMuxer&) = delete;
    CMp4FileMuxer& operator=(const CMp4FileMuxer&) = delete;

    bool StartRecord(const char* pRecordFileName, uint32_t dwWidth, uint32_t dwHeight, int iFps, int nSampleRate,
                     int nChannels, bool bWantH264EncHw, bool bConvert, int iUnused, bool bNeedH264Enc,
                     bool bCheckBlackVideoFrame, bool bNeedAACEnc);
    // Writes everything pending and closes the file; always 1.
    int StopRecord();

    // 1 when queued, 0 when refused.
    int RecordH264Data(const H264FrameData& frame);
    // One AAC frame with its ADTS header; 1 when handled.
    int RecordAACData(uint32_t dwTimeStamp, const uint8_t* pData, int iLen, double dDurationMs);

    bool GetDecoderSpecificInfo(uint8_t* pDst, unsigned* pLen);

    // Parameter sets (Annex B: SPS and PPS units) that key frames may carry
    // besides the first ones, each with ids of its own: they join the video
    // track's description, and a key frame that switches among them does not
    // count as a change that ends the writing. Call before the frames.
    // False when a set is too long or there are more than 32 of them.
    bool AddH264ParameterSets(const uint8_t* pData, int iLen);
    // The presentation time (ms) at which the video ends: the last picture
    // lasts until then rather than one frame interval. 0 clears it.
    void SetVideoEndTime(uint32_t dwEndTime);
    // Pictures on the frame grid of iNum / iDen per second (after
    // StartRecord, before the pictures): decode and presentation times are
    // written as whole frame intervals, the nearest ones to the given times,
    // so that tools see the stream at that rate. Off (iNum 0, and after
    // StopRecord): the times in ms as given.
    void SetFrameGrid(int iNum, int iDen);
    // Off: the file written by the next StartRecord is not flushed to the
    // disk fragment by fragment (for a temporary file). On by default.
    void SetDiskSync(bool on) { m_writer.m_bDiskSync = on; }
    // Whether the last recording lost anything: a refused track, a failed
    // write or close. Kept by StopRecord until the next StartRecord.
    bool WriteFailed() const { return m_bLastWriteFailed.load() != 0; }

protected:
    template <typename Writer>
    friend void SetRecordFormat(Writer&, uint32_t, uint32_t, int, int, bool);

    void UpdateDurations(std::map<uint32_t, uint32_t>::iterator added);
    void WritePending(bool bFlush);
    void WriteOneVideo();
    void WriteOneAudio();
    void WriteVideoFrame(VideoFrameRecord* v, uint32_t dwDuration);
    int64_t GridTick(int64_t iMs) const;       // nearest tick to a time from the grid's base
    int64_t GridMovieTime(int64_t iTick) const;  // a tick in movie time units
    void WriteAudioFrame(AudioBlockRecord* a);
    void FreeLists();
    bool IsExtraParameterSet(const uint8_t* pUnit, int iLen) const;
    bool KeyFrameUsesExtraSets(const uint8_t* pData, int iLen) const;
    void AddExtraSetsToTrack();

    WCritSec m_queueLock;
    WCritSec m_fileLock;
    WCritSec m_decInfoLock;
    int m_bConvert = 0;
    int m_bNeedH264Enc = 1;
    int m_bNeedAACEnc = 1;
    std::atomic<int> m_bStarted{0};
    std::atomic<int> m_bRecorderError{0};
    int m_bFirstFrameOK = 0;  // the clock of the two positions
    int m_bHasVideo = 0;
    int m_bHasAudio = 0;
    uint32_t m_dwVideoBase = 0;
    uint32_t m_dwAudioBase = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_iOffsetX = 0;
    int m_iOffsetY = 0;
    int m_iEncWidth = 0;
    int m_iEncHeight = 0;
    int m_iFps = 0;
    int m_bWantH264EncHw = 1;
    std::list<VideoFrameRecord*> m_videoList;
    std::map<uint32_t, uint32_t> m_durations;  // presentation time -> duration (ms)
    std::list<AudioBlockRecord*> m_audioList;
    int m_iSampleRate = 0;
    int m_iChannels = 0;
    uint8_t m_adtsDecInfo[kDecInfoBytes] = {};
    unsigned m_iAdtsDecInfoLen = 0;
    uint8_t m_decInfo[kDecInfoBytes] = {};
    unsigned m_iDecInfoLen = 0;
    int m_bCheckBlackVideoFrame = 0;
    CMp4TrackWriter m_writer;  // under the file lock
    std::vector<std::vector<uint8_t>> m_extraSets;  // NAL units without start code
    uint32_t m_dwVideoEndTime = 0;
    int m_bDecodeTimes = 0;  // some picture's decode time differs from its presentation time
    // The frame grid (under the file lock): the rate, the decode time of the
    // file's first picture (ms) and the tick where the next one is decoded.
    int m_iGridNum = 0;
    int m_iGridDen = 1;
    bool m_bGridStarted = false;
    uint32_t m_dwGridBase = 0;
    uint64_t m_qwGridTick = 0;
    std::atomic<int> m_bLastWriteFailed{0};
};
