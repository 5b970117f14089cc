#include "app/record/H264EncThread.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "app/core/Log.h"
#include "common/MyBufferMgr.h"

CH264EncThread::CH264EncThread(CH264EncThreadSink* pSink) : m_pSink(pSink) {}

CH264EncThread::~CH264EncThread() {
    Stop();
}

bool CH264EncThread::Start(uint32_t dwWidth, uint32_t dwHeight, int iFps, bool bWantH264EncHw, int iBitrate,
                           bool bNeedH264Enc) {
    LogInfo("lumo > CH264EncThread::Start() m_bStarted=%d dwWidth=%d dwHeight=%d iFps=%d bWantH264EncHw=%d",
            m_bStarted.load(), static_cast<int>(dwWidth), static_cast<int>(dwHeight), iFps, bWantH264EncHw);
    Stop();
    if (!m_pSink) return false;

    m_iWidth = static_cast<int>(dwWidth);
    m_iHeight = static_cast<int>(dwHeight);
    m_iFps = iFps;
    m_iLimitFps = iFps;
    m_bWantH264EncHw = bWantH264EncHw;
    m_iBitrate = iBitrate;
    m_bNeedH264Enc = bNeedH264Enc;

    if (m_bNeedH264Enc && !InitEncoder()) return false;

    m_bStopRequest = 0;
    m_bStarted = m_thread.Start("H264EncThread", [this] { EncThreadProc(); }) ? 1 : 0;
    LogInfo("lumo < CH264EncThread::Start() m_bStarted=%d", m_bStarted.load());
    return m_bStarted != 0;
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
        m_iBitrate = static_cast<int>(std::min<int64_t>(std::max<int64_t>(100000, floor), INT_MAX));
    }
    bool bRet = m_VideoCodec.InitEncoder(m_iWidth, m_iHeight, m_iFps, m_iFps * 3, m_iBitrate / 1024, m_iWidth,
                                         m_iHeight, m_bWantH264EncHw != 0, 1.0f, 3);
    // The codec writes up to one I420 picture of the coded size.
    const int64_t outBytes = std::max<int64_t>(static_cast<int64_t>(m_iWidth) * m_iHeight * 12 / 8,
                                               PixforgeI420Size(m_iWidth, m_iHeight));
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
    if (!m_bStarted) {
        ReleaseFrame(pFrame, false);
        return false;
    }
    {
        AutoSyncLock guard(&m_lock);
        const int count = static_cast<int>(m_queue.size());
        if ((m_bNeedH264Enc && count > DelayLimit(pFrame->iLen, m_iLimitFps) && !pFrame->bFirstFrame) ||
            count >= kMaxQueued) {
            LogWarn("lumo - CH264EncThread::PutVideoData() delayCount=%d dwTimeStamp=%u dwNewTimeStamp=%u", count,
                    pFrame->dwTimeStamp, pFrame->dwStreamTime);
            ReleaseFrame(pFrame, false);
            return false;
        }
        m_queue.push_back(pFrame);
    }
    m_event.Set();
    return true;
}

int CH264EncThread::GetQueueSize() {
    AutoSyncLock guard(&m_lock);
    return static_cast<int>(m_queue.size());
}

bool CH264EncThread::WouldDrop(int iLen) {
    AutoSyncLock guard(&m_lock);
    return m_bStarted && m_bNeedH264Enc && static_cast<int>(m_queue.size()) > DelayLimit(iLen, m_iLimitFps);
}

bool CH264EncThread::IsHwEncoder() {
    return m_VideoCodec.IsCreated() && m_VideoCodec.IsHwCodec();
}

VideoFrameRecord* CH264EncThread::NextFrame() {
    AutoSyncLock guard(&m_lock);
    auto popFront = [this]() -> VideoFrameRecord* {
        if (m_queue.empty()) return nullptr;
        VideoFrameRecord* p = m_queue.front();
        m_queue.pop_front();
        return p;
    };
    VideoFrameRecord* q = popFront();
    if (!m_pHeldFrame) {
        m_pHeldFrame = q;
        q = popFront();
    }
    if (!m_pHeldFrame || !q) return nullptr;

    VideoFrameRecord* p = m_pHeldFrame;
    if (q->bFirstFrame)
        p->dwDuration = m_iFps > 0 ? static_cast<uint32_t>(1000 / m_iFps) : 0;
    else
        p->dwDuration = q->dwStreamTime - p->dwStreamTime;
    m_pHeldFrame = q;
    return p;
}

void CH264EncThread::EncThreadProc() {
    LogInfo("lumo > CH264EncThread::EncThreadProc() begin");
    while (EncThreadProcess()) {
    }
    LogInfo("lumo < CH264EncThread::EncThreadProc() end");
}

bool CH264EncThread::Drain(uint32_t dwEndStreamTime, uint32_t timeoutMs) {
    return AwaitDrain(dwEndStreamTime, false, timeoutMs);
}

bool CH264EncThread::WaitEncoded(uint32_t timeoutMs) {
    return AwaitDrain(0, true, timeoutMs);
}

bool CH264EncThread::AwaitDrain(uint32_t dwEndStreamTime, bool bKeepHeld, uint32_t timeoutMs) {
    if (!m_bStarted) return false;
    std::unique_lock<std::mutex> lock(m_drainMutex);
    const uint64_t ticket = ++m_drainAsked;
    m_dwDrainEnd = dwEndStreamTime;
    m_bDrainKeepsHeld = bKeepHeld;
    m_event.Set();
    return m_drainDone.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [&] { return m_drainServed >= ticket || !m_bStarted; }) &&
           m_drainServed >= ticket;
}

bool CH264EncThread::EncThreadProcess() {
    m_event.Wait(kWakeMs);
    while (!m_bStopRequest) {
        VideoFrameRecord* p = NextFrame();
        if (!p) {
            // The queue is empty: a drain asked for now takes the held picture
            // with the span's end as its successor (a wait for the queue
            // leaves it held).
            uint64_t asked;
            uint32_t end;
            bool keepHeld;
            {
                std::lock_guard<std::mutex> lock(m_drainMutex);
                asked = m_drainAsked;
                end = m_dwDrainEnd;
                keepHeld = m_bDrainKeepsHeld;
            }
            if (asked == m_drainServed) return true;
            if (!keepHeld) {
                AutoSyncLock guard(&m_lock);
                if (m_queue.empty()) {
                    p = m_pHeldFrame;
                    m_pHeldFrame = nullptr;
                    if (p) {
                        const int32_t span = static_cast<int32_t>(end - p->dwStreamTime);
                        p->dwDuration = span > 0 ? static_cast<uint32_t>(span) : 1;
                    }
                }
            }
            if (!p) {
                // More pictures came meanwhile: they go first.
                std::lock_guard<std::mutex> lock(m_drainMutex);
                AutoSyncLock guard(&m_lock);
                if (!m_queue.empty()) continue;
                m_drainServed = asked;
                m_drainDone.notify_all();
                continue;
            }
            EncodeAndHandOn(p);
            continue;
        }
        EncodeAndHandOn(p);
    }
    {
        std::lock_guard<std::mutex> lock(m_drainMutex);
        m_drainDone.notify_all();
    }
    return false;
}

void CH264EncThread::EncodeAndHandOn(VideoFrameRecord* p) {
    bool bRet = false;
    bool bKeyFrame = false;
    int iLen = 0;
    uint8_t* pData = nullptr;
    if (m_bNeedH264Enc) {
        if (!m_VideoCodec.IsCreated() || p->iWidth != m_iWidth || p->iHeight != m_iHeight) {
            LogWarn("lumo - CH264EncThread::EncThreadProcess() m_VideoCodec re init");
            m_iWidth = p->iWidth;
            m_iHeight = p->iHeight;
            InitEncoder();
        }
        if (m_VideoCodec.IsCreated())
            bRet = m_VideoCodec.Encode(p->pData, p->iLen, m_pOutBuf, &iLen, p->bFirstFrame != 0, &bKeyFrame,
                                       p->bI420 != 0);
        pData = m_pOutBuf;
    } else {
        iLen = p->iLen;
        bKeyFrame = p->bKeyFrame != 0;
        bRet = true;
        pData = p->pData;
    }
    if (bRet && iLen > 0 && m_pSink)
        m_pSink->OnH264EncDataOK(pData, iLen, m_iWidth, m_iHeight, bKeyFrame, p->dwDuration, p->dwStreamTime,
                                 p->dwTimeStamp, p->bFirstFrame != 0);
    ReleaseFrame(p, false);
}

void CH264EncThread::FreeRecord(VideoFrameRecord* pFrame) {
    AlignedFree16(pFrame->pData);
    delete pFrame;
}

int CH264EncThread::DelayLimit(int64_t iBytes, int iFps) {
    int64_t limit = static_cast<int64_t>(std::max(iFps, 1)) * kMaxDelayMs / 1000;
    if (iBytes > 0) limit = std::min(limit, kQueueBudgetBytes / iBytes);
    return static_cast<int>(std::min<int64_t>(kMaxQueued, std::max<int64_t>(kMaxDelayCount, limit)));
}

int CH264EncThread::PoolLimit(int64_t iBytes, int iFps) {
    return std::min(kMaxQueued, DelayLimit(iBytes, iFps) + kRecordsBesideQueue);
}

VideoFrameRecord* CH264EncThread::GetFreeFrame(int iLen, bool bClear) {
    if (iLen < 0) return nullptr;
    AutoSyncLock guard(&m_lock);
    VideoFrameRecord* p = nullptr;
    if (!m_pool.empty()) {
        p = m_pool.front();
        m_pool.pop_front();
        if (p->iBufSize < iLen) {
            AlignedFree16(p->pData);
            p->pData = static_cast<uint8_t*>(AlignedMalloc16(iLen));
            p->iBufSize = p->pData ? iLen : 0;
            if (!p->pData) {
                delete p;
                p = nullptr;
            }
        }
    }
    if (!p) {
        p = new (std::nothrow) VideoFrameRecord();
        if (!p) return nullptr;
        p->pData = static_cast<uint8_t*>(AlignedMalloc16(iLen));
        if (!p->pData) {
            delete p;
            return nullptr;
        }
        p->iBufSize = iLen;
    }
    uint8_t* data = p->pData;
    const int size = p->iBufSize;
    *p = VideoFrameRecord();
    p->pData = data;
    p->iBufSize = size;
    if (bClear) std::memset(p->pData, 0, static_cast<size_t>(iLen));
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
    for (VideoFrameRecord* p : made) ReleaseFrame(p, false);
}

int CH264EncThread::PoolSize() {
    AutoSyncLock guard(&m_lock);
    return static_cast<int>(m_pool.size());
}

void CH264EncThread::ReleaseFrame(VideoFrameRecord* pFrame, bool bFree) {
    if (!pFrame) return;
    AutoSyncLock guard(&m_lock);
    // The record given back last is lent first: its pages and cache lines
    // are the warm ones, and the records beyond the steady need stay idle.
    if (bFree || static_cast<int>(m_pool.size()) >= PoolLimit(pFrame->iBufSize, m_iLimitFps))
        FreeRecord(pFrame);
    else
        m_pool.push_front(pFrame);
}

bool CH264EncThread::Stop() {
    LogInfo("lumo > CH264EncThread::Stop() m_bStarted=%d", m_bStarted.load());
    {
        // A drain still waiting gives up.
        std::lock_guard<std::mutex> lock(m_drainMutex);
        m_bStarted = 0;
        m_drainDone.notify_all();
    }

    m_bStopRequest = 1;
    m_event.Set();
    if (!m_thread.WaitFor(kStopWaitMs)) {
        // A thread cannot be killed safely here: it is waited for, since it
        // still uses the codec and the buffers freed below.
        LogWarn("lumo - CH264EncThread::DestroyEncThread() WaitForSingleObject() == WAIT_TIMEOUT");
        m_thread.Join();
    }

    m_VideoCodec.Release();

    AlignedFree16(m_pOutBuf);
    m_pOutBuf = nullptr;
    m_iOutBufSize = 0;
    {
        AutoSyncLock guard(&m_lock);
        if (m_pHeldFrame) FreeRecord(m_pHeldFrame);
        m_pHeldFrame = nullptr;
        for (VideoFrameRecord* p : m_queue) FreeRecord(p);
        m_queue.clear();
        for (VideoFrameRecord* p : m_pool) FreeRecord(p);
        m_pool.clear();
    }
    m_iWidth = m_iHeight = m_iFps = 0;
    m_bWantH264EncHw = 0;
    m_iBitrate = 0;
    m_bStarted = 0;
    m_bStopRequest = 0;
    {
        std::lock_guard<std::mutex> lock(m_drainMutex);
        m_drainServed = m_drainAsked;
    }
    LogInfo("lumo < CH264EncThread::Stop() m_bStarted=%d", m_bStarted.load());
    return true;
}
