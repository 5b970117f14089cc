/*
 * Turns the recorder's pictures into access units on a worker thread and passes them to the sink.
 * PutVideoData queues a record, NextFrame holds one picture back until its successor shows how
 * long it lasted, and EncodeAndHandOn encodes it, calls the sink and returns the record to the
 * pool. Drain and WaitEncoded leave a request that EncThreadProcess answers once the queue is
 * empty. Start ends any earlier run before it sets up the codec, and Stop waits for the worker
 * before it frees what the worker uses.
 */
#include "app/record/H264EncThread.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "app/core/Log.h"
#include "common/MyBufferMgr.h"

CH264EncThread::CH264EncThread(CH264EncThreadSink* pSink)
    : EncodeWorker("H264EncThread", kMaxQueued), m_pSink(pSink) {}

CH264EncThread::~CH264EncThread() {
    Stop();
}

bool CH264EncThread::Start(uint32_t dwWidth, uint32_t dwHeight, int iFps, bool bWantH264EncHw, int iBitrate,
                           bool bNeedH264Enc) {
    LogInfo("lumo > CH264EncThread::Start() m_bStarted=%d dwWidth=%d dwHeight=%d iFps=%d bWantH264EncHw=%d",
            Started() ? 1 : 0, static_cast<int>(dwWidth), static_cast<int>(dwHeight), iFps, bWantH264EncHw);
    // The earlier worker has to end first, since it reads the size fields, the codec and the
    // output buffer that are set anew below.
    Stop();
    if (!m_pSink) return false;

    m_iWidth = static_cast<int>(dwWidth);
    m_iHeight = static_cast<int>(dwHeight);
    m_iFps = iFps;
    m_iLimitFps = iFps;
    m_bWantH264EncHw = bWantH264EncHw;
    m_iBitrate = iBitrate;
    m_bNeedH264Enc = bNeedH264Enc;

    // The encoder is made before the worker starts, so the first picture finds it ready. When no
    // encoding is wanted, neither codec nor output buffer is made here and each record's data
    // passes through unchanged.
    if (m_bNeedH264Enc && !InitEncoder()) return false;

    const bool started = StartWorker([this] { EncThreadProc(); });
    LogInfo("lumo < CH264EncThread::Start() m_bStarted=%d", started ? 1 : 0);
    return started;
}

bool CH264EncThread::InitEncoder() {
    m_VideoCodec.Release();
    AlignedFree16(m_pOutBuf);
    m_pOutBuf = nullptr;
    m_iOutBufSize = 0;

    if (m_iBitrate < 100000) {
        // 0.04 bit per pixel and picture; 64-bit, since large areas at high
        // rates pass 2^31.
        const int64_t floor = static_cast<int64_t>(m_iWidth) * m_iHeight * 12 * m_iFps / 300;
        // 1920 x 1080 at 30 pictures a second gives 2073600 * 12 * 30 / 300 = 2488320; 320 x 240
        // at 10 gives 30720, which is raised to 100000.
        m_iBitrate = static_cast<int>(std::min<int64_t>(std::max<int64_t>(100000, floor), INT_MAX));
    }
    bool bRet = m_VideoCodec.InitEncoder(m_iWidth, m_iHeight, m_iFps, m_iFps * 3, m_iBitrate / 1024, m_iWidth,
                                         m_iHeight, m_bWantH264EncHw != 0, 1.0f, 3);
    // The codec writes up to one I420 picture of the coded size.
    const int64_t outBytes = std::max<int64_t>(static_cast<int64_t>(m_iWidth) * m_iHeight * 12 / 8,
                                               PixforgeI420Size(m_iWidth, m_iHeight));
    // An empty size or one past INT_MAX allocates nothing, and the null buffer then makes the call
    // fail below.
    if (outBytes > 0 && outBytes <= INT_MAX) {
        m_pOutBuf = static_cast<uint8_t*>(AlignedMalloc16(static_cast<int32_t>(outBytes)));
        if (m_pOutBuf) m_iOutBufSize = static_cast<int>(outBytes);
    }
    if (!m_pOutBuf) {
        // Without the output buffer the encoder must not run.
        m_VideoCodec.Release();
        bRet = false;
    }
    LogInfo("lumo - CH264EncThread::InitEncoder() m_iWidth=%d m_iHeight=%d,m_iFps=%d iBitrate=%d "
            "m_bWantH264EncHw=%d",
            m_iWidth, m_iHeight, m_iFps, m_iBitrate, m_bWantH264EncHw);
    return bRet;
}

bool CH264EncThread::PutVideoData(VideoFrameRecord* pFrame) {
    if (!pFrame) {
        LogWarn("lumo - CH264EncThread::PutVideoData() pData == null");
        return false;
    }
    if (!Started()) {
        ReleaseFrame(pFrame, false);
        return false;
    }
    // Full past the backlog limit (first-frame pictures only at the bound).
    const size_t limit = m_bNeedH264Enc && !pFrame->bFirstFrame
                             ? static_cast<size_t>(DelayLimit(pFrame->iLen, m_iLimitFps)) + 1
                             : static_cast<size_t>(kMaxQueued);
    // A refused record is still this method's to return. The warning is written first, because
    // once given back the record may be lent out again or freed.
    if (!Enqueue(pFrame, limit)) {
        LogWarn("lumo - CH264EncThread::PutVideoData() delayCount=%d dwTimeStamp=%u dwNewTimeStamp=%u",
                GetQueueSize(), pFrame->dwTimeStamp, pFrame->dwStreamTime);
        ReleaseFrame(pFrame, false);
        return false;
    }
    return true;
}

// Uses the same threshold as PutVideoData: above DelayLimit here matches the bound of DelayLimit +
// 1 there. The answer is a snapshot, as the worker may take a picture right after it.
bool CH264EncThread::WouldDrop(int iLen) {
    return Started() && m_bNeedH264Enc && GetQueueSize() > DelayLimit(iLen, m_iLimitFps);
}

bool CH264EncThread::IsHwEncoder() {
    return m_VideoCodec.IsCreated() && m_VideoCodec.IsHwCodec();
}

// The first picture taken becomes the held one and yields nothing until a second arrives. With
// stream times 0, 33 and 66, the arrival of 33 releases picture 0 with a duration of 33 ms, and 33
// is held next. Null leaves the held picture in place.
VideoFrameRecord* CH264EncThread::NextFrame() {
    VideoFrameRecord* q = TakeQueued();
    if (!m_pHeldFrame) {
        m_pHeldFrame = q;
        q = TakeQueued();
    }
    if (!m_pHeldFrame || !q) return nullptr;

    VideoFrameRecord* p = m_pHeldFrame;
    // A first-frame successor restarts the stream clock, so the difference between the two times
    // says nothing. One frame period stands in for it, 33 ms at 30 pictures a second.
    if (q->bFirstFrame)
        p->dwDuration = m_iFps > 0 ? static_cast<uint32_t>(1000 / m_iFps) : 0;
    else
        p->dwDuration = q->dwStreamTime - p->dwStreamTime;
    m_pHeldFrame = q;
    return p;
}

void CH264EncThread::EncThreadProc() {
    LogInfo("lumo > CH264EncThread::EncThreadProc() begin");
    RunPasses([this] { EncThreadProcess(); });
    LogInfo("lumo < CH264EncThread::EncThreadProc() end");
}

bool CH264EncThread::Drain(uint32_t dwEndStreamTime, uint32_t timeoutMs) {
    return AwaitDrain(
        [&](H264Drain& d) {
            d.dwEnd = dwEndStreamTime;
            d.bKeepHeld = false;
        },
        timeoutMs);
}

bool CH264EncThread::WaitEncoded(uint32_t timeoutMs) {
    return AwaitDrain([](H264Drain& d) { d.bKeepHeld = true; }, timeoutMs);
}

void CH264EncThread::EncThreadProcess() {
    while (!StopRequested()) {
        VideoFrameRecord* p = NextFrame();
        if (!p) {
            // The queue is empty: a drain asked for now takes the held picture
            // with the span's end as its successor (a wait for the queue
            // leaves it held).
            uint64_t ticket;
            H264Drain drain;
            // With no drain asked for, the pass ends here and the held picture stays until a later
            // pass.
            if (!PendingDrain(&ticket, &drain)) return;
            // The queue is checked again because a picture may have arrived since NextFrame found
            // none; that one is the held picture's real successor and must set its duration.
            if (!drain.bKeepHeld && GetQueueSize() == 0) {
                p = m_pHeldFrame;
                m_pHeldFrame = nullptr;
                if (p) {
                    // The signed difference stays right when the 32-bit times wrap. A picture
                    // begun at 967 in a span ending at 1000 gets 33 ms; a first-frame picture
                    // begun at 1000 gets 1 ms.
                    const int32_t span = static_cast<int32_t>(drain.dwEnd - p->dwStreamTime);
                    if (span <= 0 && !p->bFirstFrame) {
                        // It begins where the span ends: left out.
                        ReleaseFrame(p, false);
                        p = nullptr;
                    } else {
                        p->dwDuration = span > 0 ? static_cast<uint32_t>(span) : 1;
                    }
                }
            }
            // The drain counts as served on a turn that has nothing left to encode. After the held
            // picture goes out, the loop comes round once more, so the sink has had it before the
            // waiting caller is released.
            if (!p) {
                // More pictures came meanwhile: they go first.
                if (GetQueueSize() == 0) DrainServed(ticket);
                continue;
            }
        }
        EncodeAndHandOn(p);
    }
}

void CH264EncThread::EncodeAndHandOn(VideoFrameRecord* p) {
    bool bRet = false;
    bool bKeyFrame = false;
    int iLen = 0;
    uint8_t* pData = nullptr;
    if (m_bNeedH264Enc) {
        // A picture of another size needs a new codec and output buffer. The test also holds while
        // no codec exists, so after a failed setup the next picture tries again.
        if (!m_VideoCodec.IsCreated() || p->iWidth != m_iWidth || p->iHeight != m_iHeight) {
            LogWarn("lumo - CH264EncThread::EncThreadProcess() m_VideoCodec re init");
            m_iWidth = p->iWidth;
            m_iHeight = p->iHeight;
            InitEncoder();
        }
        if (m_VideoCodec.IsCreated())
            bRet = m_VideoCodec.Encode(p->pData, p->iLen, m_pOutBuf, &iLen, p->bFirstFrame != 0, &bKeyFrame,
                                       p->bI420 != 0);
        // Read after the possible InitEncoder above, which frees the old output buffer and
        // allocates another.
        pData = m_pOutBuf;
    } else {
        // The record already carries encoded data, so its own length and key flag go to the sink.
        iLen = p->iLen;
        bKeyFrame = p->bKeyFrame != 0;
        bRet = true;
        pData = p->pData;
    }
    if (bRet && iLen > 0 && m_pSink)
        m_pSink->OnH264EncDataOK(pData, iLen, m_iWidth, m_iHeight, bKeyFrame, p->dwDuration, p->dwStreamTime,
                                 p->dwTimeStamp, p->bFirstFrame != 0);
    // The record goes back after the sink returns, because without encoding the sink reads
    // straight from the record's data.
    ReleaseFrame(p, false);
}

// At 30 pictures a second the time limit is 30 * 500 / 1000 = 15, and 3110400-byte pictures would
// allow 21 by the byte budget, so 15 holds. For 33177600-byte pictures the budget gives 2, which
// is raised to 5: the minimum count wins over the budget.
int CH264EncThread::DelayLimit(int64_t iBytes, int iFps) {
    int64_t limit = static_cast<int64_t>(std::max(iFps, 1)) * kMaxDelayMs / 1000;
    if (iBytes > 0) limit = std::min(limit, kQueueBudgetBytes / iBytes);
    return static_cast<int>(std::min<int64_t>(kMaxQueued, std::max<int64_t>(kMaxDelayCount, limit)));
}

// A backlog limit of 15 gives 18 records, and the sum is capped at kMaxQueued.
int CH264EncThread::PoolLimit(int64_t iBytes, int iFps) {
    return std::min(kMaxQueued, DelayLimit(iBytes, iFps) + kRecordsBesideQueue);
}

VideoFrameRecord* CH264EncThread::GetFreeFrame(int iLen, bool bClear) {
    VideoFrameRecord* p = Lend(iLen);
    if (p && bClear) std::memset(p->pData, 0, static_cast<size_t>(iLen));
    return p;
}

void CH264EncThread::Prefill(int iLen, int iCount) {
    if (iLen <= 0) return;
    const int limit = std::min(iCount, PoolLimit(iLen, m_iLimitFps));
    std::vector<VideoFrameRecord*> made;
    for (int i = 0; i < limit; ++i) {
        VideoFrameRecord* p = GetFreeFrame(iLen, true);
        if (!p) break;
        made.push_back(p);
    }
    // The records are returned together at the end. Given back one by one, the same record could
    // be lent again on each turn and the pool would not grow.
    for (VideoFrameRecord* p : made) ReleaseFrame(p, false);
}

void CH264EncThread::ReleaseFrame(VideoFrameRecord* pFrame, bool bFree) {
    // The limit follows the size of the buffer, not the picture's length, since the buffer is what
    // the pool keeps in memory.
    if (pFrame) GiveBack(pFrame, bFree, PoolLimit(pFrame->iBufSize, m_iLimitFps));
}

bool CH264EncThread::Stop() {
    LogInfo("lumo > CH264EncThread::Stop() m_bStarted=%d", Started() ? 1 : 0);
    // A thread cannot be killed safely here: it is waited for, since it
    // still uses the codec and the buffers freed below.
    if (!StopWorker())
        LogWarn("lumo - CH264EncThread::DestroyEncThread() WaitForSingleObject() == WAIT_TIMEOUT");
    FinishStop();

    m_VideoCodec.Release();

    AlignedFree16(m_pOutBuf);
    m_pOutBuf = nullptr;
    m_iOutBufSize = 0;
    // A picture still held here is freed unencoded, so a caller that wants the last picture has to
    // call Drain before Stop.
    if (m_pHeldFrame) Pool::FreeRecord(m_pHeldFrame);
    m_pHeldFrame = nullptr;
    m_iWidth = m_iHeight = m_iFps = 0;
    m_bWantH264EncHw = 0;
    m_iBitrate = 0;
    LogInfo("lumo < CH264EncThread::Stop() m_bStarted=%d", Started() ? 1 : 0);
    return true;
}
