/*
 * Interleaves a live stream's sound and pictures by time and hands them to the RTMP connection.
 * The encoder threads copy their data into an input queue and wake the worker. The worker's
 * ServeCurrent moves the records into an audio and a video list, giving each its send time, then
 * posts the stretch that both lists cover. The input queue has its own lock, while the lists
 * belong to the worker's pass, which runs under the swap lock so that an instance cannot be
 * destroyed in the middle of it.
 */
#include "app/record/HlsRecord.h"

#include <atomic>
#include <cstring>
#include <map>
#include <new>

#include "app/core/Log.h"
#include "app/record/RtmpConnection.h"
#include "app/record/RtmpWorkThread.h"
#include "common/ISyncObject.h"
#include "platform/sys/SysInfo.h"

namespace {

// Guards the current instance: its swap and every worker pass over it. Never
// destroyed: the process-wide RTMP worker still passes over it while the
// statics are torn down at exit.
WCritSec& SwapLock() {
    static WCritSec* const s_lock = new WCritSec;
    return *s_lock;
}

// Written under the swap lock, but atomic because GetHlsRecord reads it without that lock.
std::atomic<CHlsRecord*> g_pCurrent{nullptr};
// Shared by successive instances, so a new stream does not restart the interval between log lines.
std::atomic<uint32_t> g_dwLastStatsTick{0};

uint32_t MonotonicTick() { return plat::TickCount(); }

}  // namespace

CHlsRecord::CHlsRecord() : CHlsRecord(&CRtmpWorkThread::Instance().Connection()) {}

CHlsRecord::CHlsRecord(CRtmpConnection* pConnection, ClockFn clock)
    : m_pConnection(pConnection), m_clock(clock ? clock : &MonotonicTick) {
    {
        AutoSyncLock guard(&SwapLock());
        // Done in the constructor's body, when the members are already built, since the worker may
        // serve this instance as soon as the lock is released.
        g_pCurrent = this;
    }
    // The worker may be asleep without a stream: it serves this one now.
    if (m_pConnection) m_pConnection->Wake();
}

CHlsRecord::~CHlsRecord() {
    {
        AutoSyncLock guard(&SwapLock());
        // An older instance may be destroyed after a newer one has taken its place, and must then
        // leave the newer one current.
        if (g_pCurrent == this) g_pCurrent = nullptr;
    }
    AutoSyncLock guard(&m_lock);
    for (InputRecord* r : m_input) delete r;
    m_input.clear();
    // The lists hold just the operations not yet posted; posted ones were popped and are not
    // deleted here.
    for (Packet& p : m_audioList) delete p.pOperation;
    for (Packet& p : m_videoList) delete p.pOperation;
    m_audioList.clear();
    m_videoList.clear();
}

CHlsRecord* CHlsRecord::GetHlsRecord() { return g_pCurrent; }

void CHlsRecord::ServeCurrent(CRtmpConnection* pConnection) {
    AutoSyncLock guard(&SwapLock());
    CHlsRecord* current = g_pCurrent;
    // A worker with another connection must leave this instance's lists alone.
    if (!current || current->m_pConnection != pConnection) return;
    current->ProcessInput();
    current->CheckSendAudioVideoData();
}

uint32_t CHlsRecord::Now() const { return m_clock(); }

// The result is 1 even when memory runs out and the frame is lost, so callers cannot detect a loss
// from it. Empty data is still queued, as a record without payload.
int CHlsRecord::PutAudioData(uint32_t dwTimeStamp, uint8_t* pData, int iLen) {
    auto* r = new (std::nothrow) InputRecord;
    if (!r) return 1;
    r->iType = OPTYPE_SEND_AUDIO;
    r->dwTimeStamp = dwTimeStamp;
    if (pData && iLen > 0) {
        r->pData = new (std::nothrow) uint8_t[static_cast<size_t>(iLen)];
        if (!r->pData) {
            delete r;
            return 1;
        }
        std::memcpy(r->pData, pData, static_cast<size_t>(iLen));
        r->iLen = iLen;
    }
    // Taken on the calling thread, so a delay before the worker gets to the record does not shift
    // its send time.
    r->dwHandInTime = Now();
    Queue(r);
    return 1;
}

int CHlsRecord::PutVideoData(int, uint32_t dwTimeStamp, int iWidth, int iHeight, int, uint8_t* pData, int iLen,
                             int, int, int, int, int iExtra) {
    auto* r = new (std::nothrow) InputRecord;
    if (!r) return 1;
    r->iType = OPTYPE_SEND_VIDEO;
    r->dwTimeStamp = dwTimeStamp;
    r->iExtra = iExtra;
    r->wWidth = static_cast<uint16_t>(iWidth);
    r->wHeight = static_cast<uint16_t>(iHeight);
    if (pData && iLen > 0) {
        r->pData = new (std::nothrow) uint8_t[static_cast<size_t>(iLen)];
        if (!r->pData) {
            delete r;
            return 1;
        }
        std::memcpy(r->pData, pData, static_cast<size_t>(iLen));
        r->iLen = iLen;
    }
    // The key flag comes from the data itself; the flag the caller passes is ignored. Queue and
    // TrimLists rely on it to find where decoding can resume.
    r->bKey = CRtmpConnection::IsKeyAccessUnit(r->pData, r->iLen);
    r->dwHandInTime = Now();
    Queue(r);
    return 1;
}

// Takes over the record and deletes it if refused.
void CHlsRecord::Queue(InputRecord* pRecord) {
    const bool video = pRecord->iType == OPTYPE_SEND_VIDEO;
    {
        AutoSyncLock guard(&m_lock);
        bool drop = false;
        if (m_input.size() >= kMaxInputRecords) {
            drop = true;
            // Later pictures may refer to the lost one, so they are refused too, even once there
            // is room, until a key frame is accepted. Sound frames are refused singly and do not
            // set this flag.
            if (video) m_bDropVideoUntilKey = true;
        } else if (video && m_bDropVideoUntilKey) {
            drop = !pRecord->bKey;
            if (!drop) m_bDropVideoUntilKey = false;
        }
        if (drop) {
            delete pRecord;
            return;
        }
        m_input.push_back(pRecord);
    }
    m_pConnection->Wake();
}

void CHlsRecord::StartRtmp(const char* pUrl) { m_pConnection->PostStartOperation(Now(), pUrl, true); }

void CHlsRecord::StopRtmp() { m_pConnection->PostStopOperation(); }

void CHlsRecord::ProcessInput() {
    for (;;) {
        InputRecord* r;
        {
            // The lock covers just the removal of one record, so the encoder threads can keep
            // queuing while the worker converts it.
            AutoSyncLock guard(&m_lock);
            if (m_input.empty()) break;
            r = m_input.front();
            m_input.pop_front();
        }
        if (!r) {
            LogError("Assert failed: file=%s line=%d expr=%s", "module/rtmp/HlsRecord", __LINE__, "pHlsData");
            continue;
        }
        if (!m_bStarted) {
            m_bStarted = true;
            // The hold-back counts from the worker's first record, not from the construction of
            // the object.
            m_dwStartTick = Now();
        }
        auto* op = new (std::nothrow) RtmpOperation;
        if (op) {
            // The payload moves over; it was copied once when handed in.
            op->iType = r->iType;
            op->dwTimeStamp = r->dwTimeStamp;
            op->dwCreateTime = r->dwHandInTime;
            op->iLen = r->iLen;
            op->pData = r->pData;
            // The operation owns the payload now; without this the record's destructor would free
            // it as well.
            r->pData = nullptr;
            (r->iType == OPTYPE_SEND_AUDIO ? m_audioList : m_videoList).push_back(Packet{op, r->bKey, SendTime(*r)});
        }
        delete r;
    }
    TrimLists();
}

uint32_t CHlsRecord::SendTime(const InputRecord& r) {
    // The stream's own times (pictures on the frame grid, sound in whole
    // frames) keep their spacing on the wire; the hand-in time of the first
    // packet places them on the multimedia timer. When the times start again
    // (a new recording on the same stream) they go on from that hand-in.
    const int kind = r.iType == OPTYPE_SEND_AUDIO ? 0 : 1;
    // A first packet with stream time 0 handed in at tick 5000 sets the offset to 5000, so a
    // picture at 33 is sent as 5033 even if handed in at 5050. If the times later fall from 60000
    // to 0 at tick 65000, the offset becomes 65000. Unsigned wrap cancels out when the offset is
    // added back.
    const uint32_t offset = r.dwHandInTime - r.dwTimeStamp;
    if (!m_bSendBased) {
        m_bSendBased = true;
        m_dwSendOffset = offset;
    } else if (m_bHasStamp[kind] && static_cast<int32_t>(r.dwTimeStamp - m_dwLastStamp[kind]) < 0 &&
               static_cast<int32_t>(offset - m_dwSendOffset) > 0) {
        m_dwSendOffset = offset;
    }
    // The last stamp is kept per medium, because a sound frame slightly older than the latest
    // picture is normal and must not look like a restart.
    m_bHasStamp[kind] = true;
    m_dwLastStamp[kind] = r.dwTimeStamp;
    return r.dwTimeStamp + m_dwSendOffset;
}

void CHlsRecord::TrimLists() {
    bool dropped = false;
    while (m_audioList.size() > kMaxListPackets) {
        delete m_audioList.front().pOperation;
        m_audioList.pop_front();
        dropped = true;
    }
    // With 1501 packets and key frames at positions 0 and 60, the first 60 go and 1441 stay. If no
    // later key frame is in the list, it is emptied.
    if (m_videoList.size() > kMaxListPackets) {
        // Whole pictures up to the next key frame, so what stays decodes.
        do {
            delete m_videoList.front().pOperation;
            m_videoList.pop_front();
        } while (!m_videoList.empty() && !m_videoList.front().bKey);
        dropped = true;
    }
    if (dropped)
        LogWarn("lumo - %s() oldest packets dropped dwAudioMapSize=%u dwVideoMapSize=%u", LOG_FN,
                static_cast<unsigned>(m_audioList.size()), static_cast<unsigned>(m_videoList.size()));
}

void CHlsRecord::CheckSendAudioVideoData() {
    if (!m_bStarted) return;
    const uint32_t now = Now();
    // The unsigned difference stays right when the tick wraps.
    if (now - m_dwStartTick < kHoldBackMs) return;
    // With one medium missing there is no common stretch, so the other waits in its list, which
    // TrimLists keeps bounded.
    if (m_audioList.empty() || m_videoList.empty()) return;

    const uint32_t a0 = m_audioList.front().pOperation->dwTimeStamp;
    const uint32_t a1 = m_audioList.back().pOperation->dwTimeStamp;
    const uint32_t v0 = m_videoList.front().pOperation->dwTimeStamp;
    const uint32_t v1 = m_videoList.back().pOperation->dwTimeStamp;
    uint32_t audioEnd, videoEnd;
    // With sound from 0 to 100 and pictures from 0 to 66, both ends become 66 and later sound
    // waits for more pictures. If the ranges do not touch, say sound 0 to 40 and pictures from
    // 100, the earlier medium goes out whole. The other's end of 0 releases nothing, since its
    // first stamp is above 0.
    if (a0 < v0) {
        if (a1 < v0) {
            audioEnd = a1;
            videoEnd = 0;
        } else if (a1 < v1) {
            audioEnd = videoEnd = a1;
        } else {
            audioEnd = videoEnd = v1;
        }
    } else {
        if (v1 < a0) {
            videoEnd = v1;
            audioEnd = 0;
        } else if (v1 < a1) {
            audioEnd = videoEnd = v1;
        } else {
            audioEnd = videoEnd = a1;
        }
    }

    // Keyed by send timestamp; equal keys keep insertion order, audio first.
    std::multimap<uint32_t, RtmpOperation*> ordered;
    while (!m_audioList.empty() && m_audioList.front().pOperation->dwTimeStamp <= audioEnd) {
        RtmpOperation* op = m_audioList.front().pOperation;
        // The stretch is chosen by stream time, but the connection gets the send time, so the
        // stamp is replaced only after the comparison.
        op->dwTimeStamp = m_audioList.front().dwSendTime;
        m_audioList.pop_front();
        ordered.emplace(op->dwTimeStamp, op);
    }
    while (!m_videoList.empty() && m_videoList.front().pOperation->dwTimeStamp <= videoEnd) {
        RtmpOperation* op = m_videoList.front().pOperation;
        op->dwTimeStamp = m_videoList.front().dwSendTime;
        m_videoList.pop_front();
        ordered.emplace(op->dwTimeStamp, op);
    }
    for (auto& entry : ordered) m_pConnection->PostOperation(entry.second);

    const uint32_t last = g_dwLastStatsTick.load();
    // Logged after the hand-over, so the sizes show what is still waiting.
    if (now - last > kStatsLogMs) {
        g_dwLastStatsTick = now;
        LogInfo("lumo - CHlsRecord::CheckSendAudioVideoData() dwAudioMapSize=%u dwVideoMapSize=%u",
                static_cast<unsigned>(m_audioList.size()), static_cast<unsigned>(m_videoList.size()));
    }
}
