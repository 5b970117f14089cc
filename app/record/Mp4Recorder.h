#pragma once

// MP4 recorder: the recorder half of the recording manager. It takes raw
// pictures (bottom-up BGR24, rows padded to 4 bytes, or I420 straight into
// pooled pictures it lends) and 16-bit PCM blocks
// with their recording-clock time stamps, puts both on one stream clock whose
// time 0 is the start of the recording, feeds the H.264 and AAC encoder
// threads, receives their output as their sink, hands a copy to the live
// stream and writes both tracks. A file that grows past 1,000,000,000 bytes
// continues in a numbered follow-up file that starts with a key frame.
//
// The stream clock: pictures lie on the frame grid of the recording, picture
// k at k / fps s, one picture a tick: a picture takes the tick nearest to its
// capture (counted from the span's first picture, which keeps the grab's own
// rhythm), a late grab the tick it came in, and one whose tick is taken is
// left out. The sound is placed by CSoundTrackClock, silence filling what
// came late or went missing. A span (the start to a pause, a resume to the
// next) begins once both kinds flow: the first picture stands for its start
// when the sound already runs, else the start of the sound does, and the
// picture grabbed just before stands for it; what came earlier is left out,
// so a span opens with neither a held picture nor silence. Within a span
// neither kind waits for the other. At the end of a span (pause, stop) both
// encoders are drained up to the span's end, the next tick of the grid, so
// the file lasts as long as its spans did, and at a pause everything reaches
// the file.
//
// A write that fails (disk full, an I/O error, a follow-up file that cannot be
// made) ends all writing until the next start; what reached the file stays
// playable, and OnRecorderFailed is called once.
//
// The recording manager derives from this class: it provides the frame rate
// (m_iFps), overrides StopRecord (its own stop, which ends in
// CMp4Recorder::StopRecord) and the two stream hooks (its live-stream
// packetiser).
//
// Threads: StartRecord and StopRecord on the GUI thread; RecordVideoData on the
// frame timer's thread and RecordAudioData on the audio thread, both under the
// queue lock; the sink operations on the encoder threads under the file lock.

#include <atomic>
#include <cstdint>
#include <list>
#include <string>

#include "app/record/AacEncThread.h"
#include "app/record/H264EncThread.h"
#include "app/record/MediaRecords.h"
#include "app/record/Mp4TrackWriter.h"
#include "app/record/RecordFormat.h"
#include "app/record/ScreenCapture.h"
#include "app/record/SoundTrackClock.h"
#include "common/WCritSec.h"

class CMp4Recorder : public CH264EncThreadSink, public CAacEncThreadSink {
public:
    static constexpr int kMaxQueuedAudio = 150;
    static constexpr uint32_t kMaxVideoSpanMs = 3000;
    // Black pictures are dropped only this long after the start (a capture
    // that starts black); later they are recorded.
    static constexpr uint32_t kBlackStartMs = 2000;
    // How long the end of a span may wait for an encoder.
    static constexpr uint32_t kDrainWaitMs = 3000;
    // Failure reasons (the manager's RecordFailReason).
    static constexpr int kFailWrite = 1;
    static constexpr int kFailNextFile = 2;
    static constexpr int kDecInfoBytes = 1024;
    // Bytes of the access unit delimiter put in front of the stream copy.
    static constexpr int kAudBytes = 6;

    CMp4Recorder();
    ~CMp4Recorder() override;
    CMp4Recorder(const CMp4Recorder&) = delete;
    CMp4Recorder& operator=(const CMp4Recorder&) = delete;

    // The producers never wait for the encoders: a full encoder queue drops
    // by that encoder's rules (and counts and logs it). bConvert is logged only.
    bool StartRecord(const char* pRecordFileName, uint32_t dwWidth, uint32_t dwHeight, int nSampleRate,
                     int nChannels, bool bWantH264EncHw, bool bConvert, int iBitrate, bool bNeedH264Enc,
                     bool bCheckBlackVideoFrame, bool bNeedAACEnc);
    // The recorder's own stop; always 1. The manager's override stops the
    // capture first and then calls this one.
    virtual int StopRecord();

    // Time 0 of the stream at dwOrigin on the recording clock (the start key);
    // without it the first picture or sound block sets it. Once, after the
    // start and before the first data.
    void OpenStreamClock(uint32_t dwOrigin);
    // The end of a span at dwEndTimeStamp: sound filled up to it, the held
    // picture lasting until it, both encoders drained and the file's pending
    // samples written. bFinal (the stop) also encodes the sound's last partial
    // frame and the encoder's tail; otherwise (a pause) the next picture
    // continues at this end and the next sound block is placed anew.
    void EndSpan(uint32_t dwEndTimeStamp, bool bFinal);
    // Data stamped after dwEndTimeStamp (caught by the capture between the key
    // and its stop) is refused until the span has ended.
    void LimitSpan(uint32_t dwEndTimeStamp);
    // How long a span waits for the kind that has not come yet before it
    // opens without it.
    static constexpr uint32_t kSpanStartWaitMs = 1000;
    // Milliseconds of the recording clock left out at the starts of the
    // spans so far (while the sound or the first picture was on its way).
    uint32_t GetLeftOutMs() const { return m_dwLeftOutMs; }
    // The frame grid at iFps: the time of tick k in ms (rounded), the tick
    // nearest to a stream time, and the time of tick k in 90 kHz ticks.
    static uint32_t TickMs(uint64_t qwTick, int iFps);
    static uint64_t TickAt(uint32_t dwStreamMs, int iFps);
    static uint64_t TickMovieTime(uint64_t qwTick, int iFps);
    // 0, or why this recording failed (kFailWrite, kFailNextFile); kept until
    // the next start.
    int GetFailReason() const { return m_iFailReason; }
    // Pictures the file writer took in this recording (0 until the next
    // start writes one).
    int GetPicturesWritten() const { return m_iPicturesWritten; }

    // 1 when handled, 0 when refused.
    int RecordAudioData(uint32_t dwTimeStamp, const uint8_t* pData, int iLen);
    // 1 when queued, 0 when refused or dropped. The picture is converted to
    // I420 on the way.
    int RecordVideoData(uint32_t dwTimeStamp, const uint8_t* pData, int iLen, uint32_t dwWidth,
                        uint32_t dwHeight);
    // The I420 road of the same: lends planes of a pooled picture of
    // dwWidth x dwHeight placed in the encoded frame (false when such a
    // picture would be refused or dropped now); the caller fills them and
    // hands them back through RecordVideoPicture, also when bFilled is false
    // (the picture then goes back to the pool). Same result as RecordVideoData.
    bool LendVideoPicture(uint32_t dwWidth, uint32_t dwHeight, I420Picture* pPicture);
    int RecordVideoPicture(uint32_t dwTimeStamp, const I420Picture& picture, bool bFilled);

    void OnH264EncDataOK(uint8_t* pData, int iLen, int iWidth, int iHeight, bool bKeyFrame, uint32_t dwDuration,
                         uint32_t dwStreamTime, uint32_t dwTimeStamp, bool bNewFile) override;
    void OnAacEncDataOK(uint8_t* pData, int iLen, uint32_t dwSamples, uint32_t dwStreamTime,
                        uint32_t dwTimeStamp) override;

    // True when the middle row of a bottom-up picture is all zero.
    static bool IsBlackVideoFrame(const uint8_t* pData, int iWidth, int iHeight, int iStride);
    // The same row of an I420 picture of iWidth x iHeight placed at the
    // offsets in the record: black when no luma value passes that of RGB 0.
    static bool IsBlackI420Picture(const VideoFrameRecord* p, int iOffsetX, int iOffsetY, int iWidth, int iHeight);
    static constexpr uint8_t kI420BlackLuma = 16;

protected:
    template <typename Writer>
    friend void SetRecordFormat(Writer&, uint32_t, uint32_t, int, int, bool);

    // The live-stream copies: every access unit (with its delimiter) on the
    // H.264 thread, every AAC frame (with its ADTS header) on the AAC thread.
    virtual void OnStreamVideoData(uint32_t dwStreamTime, int iWidth, int iHeight, const uint8_t* pData, int iLen,
                                   bool bKeyFrame) {
        (void)dwStreamTime, (void)iWidth, (void)iHeight, (void)pData, (void)iLen, (void)bKeyFrame;
    }
    virtual void OnStreamAudioData(uint32_t dwStreamTime, const uint8_t* pData, int iLen) {
        (void)dwStreamTime, (void)pData, (void)iLen;
    }

    // Called once per recording, on the thread that met the failure (an
    // encoder thread or the caller of a stop), after writing has ended.
    virtual void OnRecorderFailed(int iReason) { (void)iReason; }

    void ProcessQueues();
    // Under the queue lock: the rules every picture passes, in their order.
    bool RefusesPicture(int iWidth, int iHeight);
    bool TakesPictureAt(uint32_t dwTimeStamp);
    bool DropsPicture(uint32_t dwTimeStamp, bool bBlack);
    // A pooled I420 picture of the encoded size, its border black; pPicture
    // gets the planes of the caller's picture inside it.
    VideoFrameRecord* NewI420Frame(I420Picture* pPicture);
    // A picture that passed the rules: waiting for the span to open, queued
    // at its tick, or back to the pool when its tick is taken (false).
    bool TakePicture(VideoFrameRecord* p, uint32_t dwTimeStamp);
    void QueuePicture(VideoFrameRecord* p, uint64_t qwTick);
    // Back to the encoder's pool (bFree: freed instead), or freed without one.
    void ReleasePicture(VideoFrameRecord* p, bool bFree = false);
    void ReleaseSound(AudioBlockRecord* p, bool bFree = false);
    // Ticks of the grid in iMs, rounded to the nearest (half away from 0).
    int64_t RoundTicks(int32_t iMs) const;
    // Opens the span with dwAnchor on the recording clock at its seam.
    void OpenSpan(uint32_t dwAnchor);
    void DropPending(bool bFree);
    // Places one block of sound on the track and queues it.
    void PlaceSound(uint32_t dwTimeStamp, const uint8_t* pData, uint32_t dwSamples);
    uint32_t BlockMs(uint32_t dwSamples) const;
    // Opens the stream clock at the first data when no origin was given.
    void OpenClockAt(uint32_t dwOrigin);
    // Queues silence (samples per channel) at the sound position given.
    void QueueSilence(uint32_t dwSamples, uint64_t qwPosition);
    // Marks the failure under the file lock; true for the first one.
    bool Fail(int iReason);
    // Under m_fileLock: closes the file and opens its follow-up; true when
    // that failed (and was not reported yet).
    bool SplitToNextFile();
    void ReportFailure();
    bool AddAccessUnitDelimiter(const uint8_t* pData, int iLen, bool bKeyFrame);
    void ReleaseQueues();

    // Fields the manager shares: its frame rate, the two locks, the encoder
    // threads (owned), the stream copy buffer.
    int m_iFps = 15;
    WCritSec m_queueLock;  // the two queues, start and stop
    WCritSec m_fileLock;   // the MP4 file, its tracks and counters
    CH264EncThread* m_pH264EncThread = nullptr;
    CAacEncThread* m_pAacEncThread = nullptr;
    uint8_t* m_pStreamBuf = nullptr;  // H.264 thread only while started
    int m_iStreamBufSize = 0;
    int m_iStreamLen = 0;

    int m_bNeedH264Enc = 1;
    int m_bNeedAACEnc = 1;
    std::atomic<int> m_bStarted{0};
    std::atomic<int> m_bRecorderError{0};
    std::atomic<int> m_bFirstFrameOK{0};  // the current file has its first picture
    int m_bBlackCheckDone = 0;  // a picture was recorded in this recording
    bool m_bClockOpen = false;
    uint32_t m_dwOrigin = 0;     // recording clock at stream time 0
    CSoundTrackClock m_soundClock;
    bool m_bLeavingOut = false;  // the last block lost samples (logged once a run)
    // The span and the frame grid.
    bool m_bSpanOpen = false;        // the span's anchor is set
    bool m_bSpanPictures = false;    // the span has its first picture
    uint64_t m_qwSeamTick = 0;       // the tick the span starts at
    uint64_t m_qwRefTick = 0;        // tick and capture time of the span's first picture
    uint32_t m_dwRefStamp = 0;
    bool m_bHasTick = false;         // a picture lies on the grid
    uint64_t m_qwLastTick = 0;       // the newest picture's tick
    bool m_bLastFirstFrame = false;  // the newest picture opened its file
    VideoFrameRecord* m_pPendingPicture = nullptr;  // the latest picture before the sound came
    uint32_t m_dwPendingStamp = 0;
    std::list<AudioBlockRecord*> m_pendingSound;    // sound before the first picture
    bool m_bWaiting = false;         // something waits for the span to open
    uint32_t m_dwWaitStart = 0;      // since then
    uint32_t m_dwFirstOrigin = 0;    // the origin the recording began with
    uint32_t m_dwSpanKey = 0;        // the span's key: nothing before it is taken
    std::atomic<uint32_t> m_dwLeftOutMs{0};
    uint32_t m_dwLastStamp = 0;  // newest time stamp handed in
    bool m_bEnded = false;       // the final span end ran
    bool m_bSpanLimit = false;   // data after m_dwSpanLimit is refused
    uint32_t m_dwSpanLimit = 0;
    std::atomic<int> m_iFailReason{0};
    std::atomic<int> m_iPicturesWritten{0};
    std::atomic<int> m_bFailReported{0};
    int m_bHasVideo = 0;
    int m_bHasAudio = 0;
    uint32_t m_dwBaseStreamTime = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_iOffsetX = 0;
    int m_iOffsetY = 0;
    int m_iEncWidth = 0;
    int m_iEncHeight = 0;
    int m_bWantH264EncHw = 1;
    // Staging between one call's checks and the encoders' queues: each call
    // that fills them empties them before it returns (ProcessQueues), so they
    // hold that call's records only and the size rules on them (over
    // kMaxQueuedAudio blocks, the pictures' delay count) never fire. The
    // encoders' own queue bounds hold back a stalled encoder instead
    // (CAacEncThread::kMaxQueued, CH264EncThread::DelayLimit).
    std::list<VideoFrameRecord*> m_videoSrcList;
    std::list<AudioBlockRecord*> m_audioSrcList;
    int m_iSampleRate = 0;
    int m_iChannels = 0;
    uint8_t m_decInfo[kDecInfoBytes] = {};
    unsigned m_iDecInfoLen = 0;
    int m_bCheckBlackVideoFrame = 1;
    CMp4TrackWriter m_writer;  // under the file lock
};
