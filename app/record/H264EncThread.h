#pragma once

// H.264 encoder thread: encodes the recorder's pictures into access units on a
// worker thread of its own ("H264EncThread"), works out each picture's
// duration from the stream time of its successor, and hands every access unit
// to its sink. It owns the pool of VideoFrameRecords the recorder borrows
// from, and drops pictures when the encoder falls behind.
//
// Threads: Start, Stop and IsHwEncoder on the owner's thread; PutVideoData,
// GetFreeFrame, ReleaseFrame and GetQueueSize on any thread. The sink is
// called on the worker thread, never under the object's lock.

#include <atomic>
#include <cstdint>

#include "app/record/EncodeWorker.h"
#include "app/record/MediaRecords.h"
#include "app/record/VideoCodec.h"

class CH264EncThreadSink {
public:
    // One access unit (Annex B with start codes). bNewFile: the picture that
    // opened the stream clock.
    virtual void OnH264EncDataOK(uint8_t* pData, int iLen, int iWidth, int iHeight, bool bKeyFrame,
                                 uint32_t dwDuration, uint32_t dwStreamTime, uint32_t dwTimeStamp,
                                 bool bNewFile) = 0;
    virtual ~CH264EncThreadSink() = default;
};

// A drain: the end of the span for the held picture, or a wait that leaves
// it held.
struct H264Drain {
    uint32_t dwEnd = 0;
    bool bKeepHeld = false;
};

class CH264EncThread : public EncodeWorker<VideoFrameRecord, VideoRecordTraits, H264Drain> {
public:
    // Queued pictures above which new pictures (except first-frame ones) are
    // dropped while encoding: kMaxDelayMs of pictures at the frame rate, so a
    // passing stall (a key picture, a busy core) costs none, but no more than
    // kQueueBudgetBytes of them, and never fewer than kMaxDelayCount.
    static constexpr int kMaxDelayCount = 5;
    static constexpr uint32_t kMaxDelayMs = 500;
    static constexpr int64_t kQueueBudgetBytes = 64ll << 20;
    // Hard bound of the queue in every mode, first-frame pictures included:
    // a caller that keeps reopening the stream clock cannot grow it further.
    static constexpr int kMaxQueued = 60;
    // Records beside the queue: the held picture, the one being encoded and
    // the one being filled.
    static constexpr int kRecordsBesideQueue = 3;
    // Records made (and their memory touched) at the start, so the first
    // pictures are not slowed by fresh memory.
    static constexpr int kPrefilledRecords = 4;

    explicit CH264EncThread(CH264EncThreadSink* pSink);
    ~CH264EncThread();
    CH264EncThread(const CH264EncThread&) = delete;
    CH264EncThread& operator=(const CH264EncThread&) = delete;

    bool Start(uint32_t dwWidth, uint32_t dwHeight, int iFps, bool bWantH264EncHw, int iBitrate,
               bool bNeedH264Enc);
    bool Stop();

    // Takes over the record in every case: a picture that is dropped (or
    // comes while stopped) goes back to the pool. True when queued.
    bool PutVideoData(VideoFrameRecord* pFrame);
    // Whether a picture of iLen bytes without the first-frame flag, handed
    // in now, would be dropped for the backlog.
    bool WouldDrop(int iLen);
    bool IsHwEncoder();
    // Encodes every queued picture and then the held one, which lasts until
    // dwEndStreamTime (at least 1 ms; left out when it begins there, unless
    // it is a first-frame picture), and returns once all are handed to the
    // sink: the end of a recorded span. False when that took longer than
    // timeoutMs or the thread does not run.
    bool Drain(uint32_t dwEndStreamTime, uint32_t timeoutMs);
    // Encodes every queued picture but the held one (which waits for its
    // successor) and returns once they are handed to the sink. False as for
    // Drain. On the owner's thread, as Drain.
    bool WaitEncoded(uint32_t timeoutMs);

    // A record whose data holds at least iLen bytes, the first iLen zeroed
    // (unless bClear is false: the caller writes every byte it uses) and the
    // other fields cleared; null when memory runs out.
    VideoFrameRecord* GetFreeFrame(int iLen, bool bClear = true);
    // Puts up to iCount records of iLen bytes in the pool, within its limit.
    void Prefill(int iLen, int iCount);
    int PoolSize() { return IdleRecords(); }  // records waiting in the pool
    // The backlog limit for pictures of iBytes at iFps.
    static int DelayLimit(int64_t iBytes, int iFps);
    // Records of iBytes each that the pool keeps at iFps at most: as many as
    // can be in use at once, so the steady state allocates nothing. Fewer are
    // kept once the recent use needs fewer (RecordPool).
    static int PoolLimit(int64_t iBytes, int iFps);
    void ReleaseFrame(VideoFrameRecord* pFrame, bool bFree);

private:
    bool InitEncoder();
    VideoFrameRecord* NextFrame();
    void EncThreadProc();
    void EncThreadProcess();
    void EncodeAndHandOn(VideoFrameRecord* p);

    int m_bNeedH264Enc = 1;
    CH264EncThreadSink* const m_pSink;
    CVideoCodec m_VideoCodec;
    uint8_t* m_pOutBuf = nullptr;
    int m_iOutBufSize = 0;
    VideoFrameRecord* m_pHeldFrame = nullptr;  // worker thread (and Stop once it ended)
    int m_iWidth = 0;
    int m_iHeight = 0;
    int m_iFps = 0;
    // The frame rate of the backlog and pool limits, for the other threads;
    // kept after a stop, for records still coming back.
    std::atomic<int> m_iLimitFps{0};
    int m_bWantH264EncHw = 0;
    int m_iBitrate = 0;
};
