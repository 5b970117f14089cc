#include "app/record/AacEncThread.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/core/Log.h"
#include "app/record/AacEncoderSetup.h"

CAacEncThread::CAacEncThread(CAacEncThreadSink* pSink)
    : m_pSink(pSink), m_pSampleBuf(new uint8_t[kBufferBytes]()), m_pOutBuf(new uint8_t[kBufferBytes]()) {
    std::memset(m_decInfo, 0, sizeof m_decInfo);
}

CAacEncThread::~CAacEncThread() {
    Stop();
    delete[] m_pSampleBuf;
    delete[] m_pOutBuf;
}

bool CAacEncThread::Start(int nSampleRate, int nChannels, bool bNeedAACEnc) {
    LogInfo("lumo > CAacEncThread::Start() m_bStarted=%d nSampleRate=%d nChannels=%d", m_bStarted.load(),
            nSampleRate, nChannels);
    Stop();
    if (!m_pSink) return false;
    m_iSampleRate = nSampleRate;
    m_iChannels = nChannels;
    m_bNeedAACEnc = bNeedAACEnc;
    if (m_bNeedAACEnc && !InitEncoder()) return false;

    m_bStopRequest = 0;
    m_bStarted = m_thread.Start("AacEncThread", [this] { EncThreadProcess(); }) ? 1 : 0;
    LogInfo("lumo < CAacEncThread::Start() m_bStarted=%d nSampleRate=%d nChannels=%d", m_bStarted.load(),
            nSampleRate, nChannels);
    return m_bStarted != 0;
}

bool CAacEncThread::InitEncoder() {
    if (m_hEncoder) faacEncClose(m_hEncoder);
    m_hEncoder = nullptr;
    if (m_iSampleRate <= 0 || m_iChannels <= 0) return false;

    unsigned long dwMaxOutSize = 0;
    m_hEncoder = OpenRecorderAacEncoder(static_cast<unsigned long>(m_iSampleRate),
                                        static_cast<unsigned>(m_iChannels), &m_dwAacFrameSampleCount, &dwMaxOutSize);
    bool bRet = m_hEncoder != nullptr;
    // The sample buffer collects whole frames; a frame larger than it cannot
    // be encoded.
    if (bRet && (m_dwAacFrameSampleCount == 0 || m_dwAacFrameSampleCount * 2 > kBufferBytes / 2)) bRet = false;
    LogInfo("lumo - CAacEncThread::InitEncoder() m_dwFreq=%d m_dwChannels=%d m_dwAacFrameSampleCount=%d "
            "dwMaxOutSize=%d",
            m_iSampleRate, m_iChannels, static_cast<int>(m_dwAacFrameSampleCount), static_cast<int>(dwMaxOutSize));
    return bRet;
}

void CAacEncThread::EncThreadProcess() {
    LogInfo("lumo > CAacEncThread::EncThreadProcess() begin");
    while (ProcessAudioQueue()) {
    }
    LogInfo("lumo < CAacEncThread::EncThreadProcess() end");
}

AudioBlockRecord* CAacEncThread::TakeUnit() {
    if (m_bNeedAACEnc) return NextFrame();
    AutoSyncLock guard(&m_lock);
    if (m_queue.empty()) return nullptr;
    AudioBlockRecord* p = m_queue.front();
    m_queue.pop_front();
    return p;
}

bool CAacEncThread::Drain(bool bFinal, uint32_t timeoutMs) {
    if (!m_bStarted) return false;
    std::unique_lock<std::mutex> lock(m_drainMutex);
    const uint64_t ticket = ++m_drainAsked;
    m_bDrainFinal = m_bDrainFinal || bFinal;
    m_event.Set();
    return m_drainDone.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [&] { return m_drainServed >= ticket || !m_bStarted; }) &&
           m_drainServed >= ticket;
}

void CAacEncThread::EncodeTail() {
    if (!m_bNeedAACEnc || !m_hEncoder || m_bFinished) return;
    m_bFinished = true;
    int bytes;
    uint32_t streamTime;
    uint32_t timeStamp;
    {
        AutoSyncLock guard(&m_lock);
        const int frameSamples = static_cast<int>(m_dwAacFrameSampleCount);
        if (m_iSampleCount > 0 && m_iSampleCount < frameSamples) {
            std::memset(m_pSampleBuf + m_iSampleCount * 2, 0,
                        static_cast<size_t>(frameSamples - m_iSampleCount) * 2);
            m_iSampleCount = frameSamples;
        }
        streamTime = m_dwLastStreamTime;
        timeStamp = m_dwLastTimeStamp;
    }
    const uint32_t perChannel = static_cast<uint32_t>(m_dwAacFrameSampleCount / static_cast<unsigned>(m_iChannels));
    if (AudioBlockRecord* unit = NextFrame()) {
        bytes = faacEncEncode(m_hEncoder, reinterpret_cast<int32_t*>(unit->pData),
                              unit->dwSamples * static_cast<unsigned>(m_iChannels), m_pOutBuf, kOutputLimit);
        if (bytes > 0 && m_pSink)
            m_pSink->OnAacEncDataOK(m_pOutBuf, bytes, unit->dwSamples, unit->dwStreamTime, unit->dwTimeStamp);
        ReleaseAudioBlock(unit, false);
    }
    // The frames the encoder still holds; each lasts one frame.
    for (int i = 0; i < 8; ++i) {
        bytes = faacEncEncode(m_hEncoder, nullptr, 0, m_pOutBuf, kOutputLimit);
        if (bytes <= 0) break;
        streamTime += perChannel * 1000 / static_cast<uint32_t>(m_iSampleRate);
        if (m_pSink) m_pSink->OnAacEncDataOK(m_pOutBuf, bytes, perChannel, streamTime, timeStamp);
    }
}

void CAacEncThread::ServeDrain() {
    uint64_t asked;
    bool final;
    {
        std::lock_guard<std::mutex> lock(m_drainMutex);
        asked = m_drainAsked;
        final = m_bDrainFinal;
    }
    if (asked == m_drainServed) return;
    if (final) EncodeTail();
    std::lock_guard<std::mutex> lock(m_drainMutex);
    m_drainServed = asked;
    m_drainDone.notify_all();
}

bool CAacEncThread::ProcessAudioQueue() {
    m_event.Wait(kWakeMs);
    if (m_bStopRequest) return false;
    AudioBlockRecord* unit = m_bFinished ? nullptr : TakeUnit();
    while (unit) {
        if (m_bNeedAACEnc) {
            const int bytes = faacEncEncode(m_hEncoder, reinterpret_cast<int32_t*>(unit->pData),
                                            unit->dwSamples * static_cast<unsigned>(m_iChannels), m_pOutBuf,
                                            kOutputLimit);
            if (bytes > 0 && m_pSink)
                m_pSink->OnAacEncDataOK(m_pOutBuf, bytes, unit->dwSamples, unit->dwStreamTime, unit->dwTimeStamp);
        } else if (m_pSink && unit->iLen > 7) {
            m_pSink->OnAacEncDataOK(unit->pData + 7, unit->iLen - 7, unit->dwSamples, unit->dwStreamTime,
                                    unit->dwTimeStamp);
        }
        ReleaseAudioBlock(unit, false);
        if (m_bStopRequest) return false;
        unit = TakeUnit();
    }
    // A drain is served once every queued block has gone in; a pass takes
    // blocks only while they complete frames, so one is owed: no waiting.
    if (GetQueueSize() == 0) {
        ServeDrain();
    } else {
        std::lock_guard<std::mutex> lock(m_drainMutex);
        if (m_drainAsked != m_drainServed) m_event.Set();
    }
    return true;
}

AudioBlockRecord* CAacEncThread::NextFrame() {
    AutoSyncLock guard(&m_lock);
    const int frameSamples = static_cast<int>(m_dwAacFrameSampleCount);
    if (m_iSampleCount < frameSamples && !m_queue.empty()) {
        AudioBlockRecord* p = m_queue.front();
        m_queue.pop_front();
        const int64_t samples = static_cast<int64_t>(p->dwSamples) * m_iChannels;
        if (samples * 2 <= p->iLen && (m_iSampleCount + samples) * 2 <= kBufferBytes) {
            std::memcpy(m_pSampleBuf + m_iSampleCount * 2, p->pData, static_cast<size_t>(samples * 2));
            m_iSampleCount += static_cast<int>(samples);
            m_dwLastStreamTime = p->dwStreamTime;
            m_dwLastTimeStamp = p->dwTimeStamp;
        } else {
            LogWarn("lumo - %s() block of %u samples does not fit, dropped", LOG_FN, p->dwSamples);
        }
        ReleaseAudioBlock(p, false);
    }
    if (frameSamples <= 0 || m_iSampleCount < frameSamples) return nullptr;

    AudioBlockRecord* unit = GetFreeAudioBlock(frameSamples * 2);
    if (!unit) return nullptr;
    std::memcpy(unit->pData, m_pSampleBuf, static_cast<size_t>(frameSamples) * 2);
    m_iSampleCount -= frameSamples;
    std::memmove(m_pSampleBuf, m_pSampleBuf + frameSamples * 2, static_cast<size_t>(m_iSampleCount) * 2);
    unit->iLen = frameSamples * 2;
    unit->dwTimeStamp = m_dwLastTimeStamp;
    unit->dwStreamTime = m_dwLastStreamTime;
    unit->dwSamples = static_cast<uint32_t>(frameSamples / m_iChannels);
    return unit;
}

bool CAacEncThread::PutAudioData(AudioBlockRecord* pBlock) {
    if (!pBlock) {
        LogWarn("lumo - CAacEncThread::PutAudioData() pAudioData == null");
        return false;
    }
    if (!m_bStarted) {
        ReleaseAudioBlock(pBlock, false);
        return false;
    }
    {
        AutoSyncLock guard(&m_lock);
        const int count = static_cast<int>(m_queue.size());
        if (count >= kMaxQueued) {
            LogWarn("lumo - %s() iDelayCount=%d, block dropped", LOG_FN, count);
            ReleaseAudioBlock(pBlock, false);
            return false;
        }
        if (count > kDelayWarnCount) LogWarn("lumo - CAacEncThread::PutAudioData() iDelayCount=%d", count);
        if (!m_bNeedAACEnc && m_iDecInfoLen == 0)
            m_iDecInfoLen = DecoderInfoFromAdts(pBlock->pData, pBlock->iLen, m_iSampleRate, m_iChannels, m_decInfo);
        m_queue.push_back(pBlock);
    }
    m_event.Set();
    return true;
}

int CAacEncThread::GetQueueSize() {
    AutoSyncLock guard(&m_lock);
    return static_cast<int>(m_queue.size());
}

int CAacEncThread::SamplingIndexOf(int rate) {
    if (rate > 92016) return 0;
    if (rate > 75131) return 1;
    if (rate > 55425) return 2;
    if (rate > 46008) return 3;
    if (rate > 37565) return 4;
    if (rate > 27712) return 5;
    if (rate > 23003) return 6;
    if (rate > 18782) return 7;
    if (rate > 13855) return 8;
    if (rate > 11501) return 9;
    if (rate < 9391) return 11;
    return 10;
}

int CAacEncThread::DecoderInfoFromAdts(const uint8_t* pAdts, int iLen, int nSampleRate, int nChannels,
                                       uint8_t* pDst) {
    if (!pAdts || iLen < 7 || pAdts[0] != 0xFF || (pAdts[1] & 0xF0) != 0xF0) return 0;
    const int profile = pAdts[2] >> 6;
    const int index = SamplingIndexOf(nSampleRate);
    pDst[0] = static_cast<uint8_t>(((profile + 1) << 3) | ((index >> 1) & 7));
    pDst[1] = static_cast<uint8_t>((index << 7) | ((nChannels << 3) & 0x7F));
    return 2;
}

bool CAacEncThread::GetDecoderSpecificInfo(uint8_t* pDst, unsigned* pLen) {
    LogInfo("lumo > CAacEncThread::GetDecoderSpecificInfo() m_bStarted=%d", m_bStarted.load());
    bool bRet = false;
    if (pDst && pLen) {
        AutoSyncLock guard(&m_lock);
        if (m_bStarted) {
            if (m_bNeedAACEnc) {
                unsigned char* buffer = nullptr;
                unsigned long length = 0;
                if (m_hEncoder && faacEncGetDecoderSpecificInfo(m_hEncoder, &buffer, &length) == 0 && buffer &&
                    length <= static_cast<unsigned long>(kDecInfoBytes)) {
                    std::memcpy(pDst, buffer, length);
                    *pLen = static_cast<unsigned>(length);
                    bRet = true;
                }
                std::free(buffer);
            } else {
                if (m_iDecInfoLen == 0 && !m_queue.empty())
                    m_iDecInfoLen = DecoderInfoFromAdts(m_queue.front()->pData, m_queue.front()->iLen,
                                                        m_iSampleRate, m_iChannels, m_decInfo);
                if (m_iDecInfoLen > 0) {
                    std::memcpy(pDst, m_decInfo, static_cast<size_t>(m_iDecInfoLen));
                    *pLen = static_cast<unsigned>(m_iDecInfoLen);
                    bRet = true;
                }
            }
        }
    }
    LogInfo("lumo < CAacEncThread::GetDecoderSpecificInfo() m_bStarted=%d bRet=%d", m_bStarted.load(), bRet);
    return bRet;
}

void CAacEncThread::FreeRecord(AudioBlockRecord* pBlock) {
    std::free(pBlock->pData);
    delete pBlock;
}

AudioBlockRecord* CAacEncThread::GetFreeAudioBlock(int iSize) {
    if (iSize < 0) return nullptr;
    AutoSyncLock guard(&m_lock);
    AudioBlockRecord* p = nullptr;
    if (!m_pool.empty()) {
        p = m_pool.front();
        m_pool.pop_front();
        if (p->iBufSize < iSize) {
            std::free(p->pData);
            p->pData = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(iSize > 0 ? iSize : 1)));
            p->iBufSize = p->pData ? iSize : 0;
            if (!p->pData) {
                delete p;
                p = nullptr;
            }
        }
    }
    if (!p) {
        p = new (std::nothrow) AudioBlockRecord();
        if (!p) return nullptr;
        p->pData = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(iSize > 0 ? iSize : 1), 1));
        if (!p->pData) {
            delete p;
            return nullptr;
        }
        p->iBufSize = iSize;
    }
    uint8_t* data = p->pData;
    const int size = p->iBufSize;
    *p = AudioBlockRecord();
    p->pData = data;
    p->iBufSize = size;
    return p;
}

void CAacEncThread::ReleaseAudioBlock(AudioBlockRecord* pBlock, bool bFree) {
    if (!pBlock) return;
    AutoSyncLock guard(&m_lock);
    if (bFree || static_cast<int>(m_pool.size()) >= kMaxPooled)
        FreeRecord(pBlock);
    else
        m_pool.push_back(pBlock);
}

void CAacEncThread::Stop() {
    LogInfo("lumo > CAacEncThread::Stop() m_bStarted=%d", m_bStarted.load());
    {
        // A drain still waiting gives up.
        std::lock_guard<std::mutex> lock(m_drainMutex);
        m_bStarted = 0;
        m_drainDone.notify_all();
    }

    m_bStopRequest = 1;
    m_event.Set();
    if (!m_thread.WaitFor(kStopWaitMs)) {
        // Waited for all the same: the thread still uses the encoder and the
        // buffers released below.
        LogWarn("lumo - CAacEncThread::DestroyEncThread() WaitForSingleObject() == WAIT_TIMEOUT");
        m_thread.Join();
    }

    {
        AutoSyncLock guard(&m_lock);
        for (AudioBlockRecord* p : m_queue) FreeRecord(p);
        m_queue.clear();
        for (AudioBlockRecord* p : m_pool) FreeRecord(p);
        m_pool.clear();
        m_iDecInfoLen = 0;
        m_iSampleCount = 0;
    }
    if (m_hEncoder) faacEncClose(m_hEncoder);
    m_hEncoder = nullptr;
    m_bNeedAACEnc = 1;
    m_dwAacFrameSampleCount = 0;
    m_iSampleRate = 0;
    m_iChannels = 0;
    m_dwLastStreamTime = 0;
    m_dwLastTimeStamp = 0;
    m_bStarted = 0;
    m_bStopRequest = 0;
    m_bFinished = false;
    {
        std::lock_guard<std::mutex> lock(m_drainMutex);
        m_drainServed = m_drainAsked;
        m_bDrainFinal = false;
    }
    LogInfo("lumo < CAacEncThread::Stop() m_bStarted=%d", m_bStarted.load());
}
