/*
 * Moves audio blocks from a bounded queue through a worker thread to the sink. When encoding,
 * NextFrame regroups PCM blocks of varying size into the frame size the encoder asks for; when
 * passing through, a block goes on without its first 7 bytes. Start opens the encoder before the
 * worker runs, and Stop ends the worker before closing it. A final drain pads and flushes what is
 * left, after which blocks are discarded until the next start. m_infoLock guards the encoder
 * handle and decoder info against callers on other threads.
 */
#include "app/record/AacEncThread.h"

#include <cstdlib>
#include <cstring>

#include "app/core/Log.h"
#include "app/record/AacEncoderSetup.h"

CAacEncThread::CAacEncThread(CAacEncThreadSink* pSink)
    : EncodeWorker("AacEncThread", kMaxQueued),
      m_pSink(pSink), m_pSampleBuf(new uint8_t[kBufferBytes]()), m_pOutBuf(new uint8_t[kBufferBytes]()) {
    std::memset(m_decInfo, 0, sizeof m_decInfo);
}

CAacEncThread::~CAacEncThread() {
    Stop();
    delete[] m_pSampleBuf;
    delete[] m_pOutBuf;
}

bool CAacEncThread::Start(int nSampleRate, int nChannels, bool bNeedAACEnc) {
    LogInfo("lumo > CAacEncThread::Start() m_bStarted=%d nSampleRate=%d nChannels=%d", Started() ? 1 : 0,
            nSampleRate, nChannels);
    // Stop also resets the format fields and closes the encoder, so it has to come before the new
    // values are stored. A run still going is ended even if this start then fails.
    Stop();
    if (!m_pSink) return false;
    m_iSampleRate = nSampleRate;
    m_iChannels = nChannels;
    m_bNeedAACEnc = bNeedAACEnc;
    if (m_bNeedAACEnc && !InitEncoder()) return false;

    // Reset here and not in Stop, so the count of an ended run can still be read.
    m_droppedBlocks = 0;
    const bool started = StartWorker([this] { EncThreadProcess(); });
    LogInfo("lumo < CAacEncThread::Start() m_bStarted=%d nSampleRate=%d nChannels=%d", started ? 1 : 0,
            nSampleRate, nChannels);
    return started;
}

bool CAacEncThread::InitEncoder() {
    std::lock_guard<std::mutex> info(m_infoLock);
    if (m_hEncoder) faacEncClose(m_hEncoder);
    m_hEncoder = nullptr;
    if (m_iSampleRate <= 0 || m_iChannels <= 0) return false;

    unsigned long dwMaxOutSize = 0;
    m_hEncoder = OpenRecorderAacEncoder(static_cast<unsigned long>(m_iSampleRate),
                                        static_cast<unsigned>(m_iChannels), &m_dwAacFrameSampleCount, &dwMaxOutSize);
    // The limit below is 48000 bytes, or 24000 samples. A partial frame therefore leaves at least
    // half the buffer free for the next block.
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
    RunPasses([this] { ProcessAudioQueue(); });
    LogInfo("lumo < CAacEncThread::EncThreadProcess() end");
}

// The caller owns the returned record and must release it. When encoding, null can also mean that
// a block was taken but did not yet complete a frame.
AudioBlockRecord* CAacEncThread::TakeUnit() {
    return m_bNeedAACEnc ? NextFrame() : TakeQueued();
}

bool CAacEncThread::Drain(bool bFinal, uint32_t timeoutMs) {
    // The lambda only ever raises bFinal: applied to a request that is already final, a plain
    // drain leaves it final.
    return AwaitDrain([&](AacDrain& d) { d.bFinal = d.bFinal || bFinal; }, timeoutMs);
}

// Runs once per start, on the worker: fills up the last partial frame, encodes it, then flushes
// the encoder. Passing through has no tail.
void CAacEncThread::EncodeTail() {
    if (!m_bNeedAACEnc || !m_hEncoder || m_bFinished) return;
    m_bFinished = true;
    int bytes;
    uint32_t streamTime;
    uint32_t timeStamp;
    const int frameSamples = static_cast<int>(m_dwAacFrameSampleCount);
    // With 1024 samples to a frame and 300 left over, 724 zero samples are added. With nothing
    // left over, no silent frame is made.
    if (m_iSampleCount > 0 && m_iSampleCount < frameSamples) {
        std::memset(m_pSampleBuf + m_iSampleCount * 2, 0, static_cast<size_t>(frameSamples - m_iSampleCount) * 2);
        m_iSampleCount = frameSamples;
    }
    streamTime = m_dwLastStreamTime;
    timeStamp = m_dwLastTimeStamp;
    const uint32_t perChannel = static_cast<uint32_t>(m_dwAacFrameSampleCount / static_cast<unsigned>(m_iChannels));
    // After padding the count equals a full frame, so NextFrame cuts it without taking another
    // block from the queue.
    if (AudioBlockRecord* unit = NextFrame()) {
        bytes = faacEncEncode(m_hEncoder, reinterpret_cast<int32_t*>(unit->pData),
                              unit->dwSamples * static_cast<unsigned>(m_iChannels), m_pOutBuf, kOutputLimit);
        if (bytes > 0 && m_pSink)
            m_pSink->OnAacEncDataOK(m_pOutBuf, bytes, unit->dwSamples, unit->dwStreamTime, unit->dwTimeStamp);
        ReleaseAudioBlock(unit, false);
    }
    // The frames the encoder still holds; each lasts one frame.
    for (int i = 0; i < 8; ++i) {
        // A null input of 0 samples asks the encoder for a frame it holds back; no bytes means it
        // is empty.
        bytes = faacEncEncode(m_hEncoder, nullptr, 0, m_pOutBuf, kOutputLimit);
        if (bytes <= 0) break;
        // At 48000 Hz, 1024 samples per channel add 1024000 / 48000 = 21 ms, rounded down.
        // InitEncoder has already refused a rate of 0.
        streamTime += perChannel * 1000 / static_cast<uint32_t>(m_iSampleRate);
        if (m_pSink) m_pSink->OnAacEncDataOK(m_pOutBuf, bytes, perChannel, streamTime, timeStamp);
    }
}

void CAacEncThread::ServeDrain() {
    uint64_t ticket;
    AacDrain drain;
    if (!PendingDrain(&ticket, &drain)) return;
    // The tail goes to the sink before the ticket is marked served, so a final Drain does not
    // return ahead of the last frame.
    if (drain.bFinal) EncodeTail();
    DrainServed(ticket);
}

void CAacEncThread::ProcessAudioQueue() {
    if (m_bFinished) {
        // Nothing more is encoded after the tail.
        while (AudioBlockRecord* p = TakeQueued()) ReleaseAudioBlock(p, false);
        // A drain asked for after the end is still answered; otherwise its caller would wait for
        // the whole timeout.
        ServeDrain();
        return;
    }
    AudioBlockRecord* unit = TakeUnit();
    while (unit) {
        if (m_bNeedAACEnc) {
            // The encoder counts samples over all channels while dwSamples is per channel, hence
            // the product: 1024 x 2 = 2048 for stereo. It may return 0 bytes while it is still
            // filling its look-ahead, and then the sink gets nothing.
            const int bytes = faacEncEncode(m_hEncoder, reinterpret_cast<int32_t*>(unit->pData),
                                            unit->dwSamples * static_cast<unsigned>(m_iChannels), m_pOutBuf,
                                            kOutputLimit);
            if (bytes > 0 && m_pSink)
                m_pSink->OnAacEncDataOK(m_pOutBuf, bytes, unit->dwSamples, unit->dwStreamTime, unit->dwTimeStamp);
        } else if (m_pSink && unit->iLen > 7) {
            // Only the payload behind the 7-byte header is handed on: a block of 200 bytes gives
            // 193.
            m_pSink->OnAacEncDataOK(unit->pData + 7, unit->iLen - 7, unit->dwSamples, unit->dwStreamTime,
                                    unit->dwTimeStamp);
        }
        ReleaseAudioBlock(unit, false);
        // Checked after the release, so a stop between two units leaves no record unreturned.
        if (StopRequested()) return;
        unit = TakeUnit();
    }
    // A drain is served once every queued block has gone in; a pass takes
    // blocks only while they complete frames, so blocks still queued mean
    // another pass at once.
    if (GetQueueSize() == 0) ServeDrain();
}

// Takes at most one queued block per call, and only while the buffer is short of a frame. With
// mono blocks of 960 samples and frames of 1024, the first call returns null, the second reaches
// 1920, cuts a frame and keeps 896.
AudioBlockRecord* CAacEncThread::NextFrame() {
    const int frameSamples = static_cast<int>(m_dwAacFrameSampleCount);
    AudioBlockRecord* p = m_iSampleCount < frameSamples ? TakeQueued() : nullptr;
    if (p) {
        const int64_t samples = static_cast<int64_t>(p->dwSamples) * m_iChannels;
        // The block must really hold the 16-bit samples it declares, and they must fit behind
        // those already collected. The 64-bit product keeps a large dwSamples from wrapping past
        // both tests.
        if (samples * 2 <= p->iLen && (m_iSampleCount + samples) * 2 <= kBufferBytes) {
            std::memcpy(m_pSampleBuf + m_iSampleCount * 2, p->pData, static_cast<size_t>(samples * 2));
            m_iSampleCount += static_cast<int>(samples);
            // A frame carries the times of the last block copied in, so two frames cut from one
            // block share them.
            m_dwLastStreamTime = p->dwStreamTime;
            m_dwLastTimeStamp = p->dwTimeStamp;
        } else {
            LogWarn("lumo - %s() block of %u samples does not fit, dropped", LOG_FN, p->dwSamples);
        }
        ReleaseAudioBlock(p, false);
    }
    if (frameSamples <= 0 || m_iSampleCount < frameSamples) return nullptr;

    AudioBlockRecord* unit = GetFreeAudioBlock(frameSamples * 2);
    // The samples stay in the buffer, and the next call tries the same frame again before it takes
    // a block.
    if (!unit) return nullptr;
    std::memcpy(unit->pData, m_pSampleBuf, static_cast<size_t>(frameSamples) * 2);
    m_iSampleCount -= frameSamples;
    // The ranges can overlap, hence memmove. The count is already reduced: of 1920 samples, 896
    // remain and 1792 bytes move.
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
    if (!Started()) {
        ReleaseAudioBlock(pBlock, false);
        return false;
    }
    if (!m_bNeedAACEnc) {
        std::lock_guard<std::mutex> info(m_infoLock);
        // Read before Enqueue, because afterwards the worker may already have released the record.
        // A result of 0 leaves the search open for the next block.
        if (m_iDecInfoLen == 0)
            m_iDecInfoLen = DecoderInfoFromAdts(pBlock->pData, pBlock->iLen, m_iSampleRate, m_iChannels, m_decInfo);
    }
    // Taken before queuing, so the delay warning counts the blocks ahead of this one.
    const int count = GetQueueSize();
    if (!Enqueue(pBlock, kMaxQueued)) {
        ++m_droppedBlocks;
        LogWarn("lumo - %s() iDelayCount=%d, block dropped", LOG_FN, count);
        ReleaseAudioBlock(pBlock, false);
        return false;
    }
    if (count > kDelayWarnCount) LogWarn("lumo - CAacEncThread::PutAudioData() iDelayCount=%d", count);
    return true;
}

// The bounds are tested from high to low, so the first match decides: 48000 is above 46008 and
// gives 3, 44100 only passes 37565 and gives 4. Rates from 9391 to 11501 fall through to 10.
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
    // Needs a whole 7-byte header starting with the 12 sync bits; otherwise pDst stays untouched.
    if (!pAdts || iLen < 7 || pAdts[0] != 0xFF || (pAdts[1] & 0xF0) != 0xF0) return 0;
    const int profile = pAdts[2] >> 6;
    const int index = SamplingIndexOf(nSampleRate);
    // Packs 5 bits of object type (profile + 1), 4 of sampling index and 4 of channel count; the
    // index straddles both bytes. Profile 1, 48000 Hz and 2 channels give 0x11 0x90. Rate and
    // channels come from the arguments, not from the header.
    pDst[0] = static_cast<uint8_t>(((profile + 1) << 3) | ((index >> 1) & 7));
    pDst[1] = static_cast<uint8_t>((index << 7) | ((nChannels << 3) & 0x7F));
    return 2;
}

bool CAacEncThread::GetDecoderSpecificInfo(uint8_t* pDst, unsigned* pLen) {
    LogInfo("lumo > CAacEncThread::GetDecoderSpecificInfo() m_bStarted=%d", Started() ? 1 : 0);
    bool bRet = false;
    if (pDst && pLen) {
        // Held throughout, so Stop cannot close the encoder while it is being asked.
        std::lock_guard<std::mutex> info(m_infoLock);
        if (Started()) {
            if (m_bNeedAACEnc) {
                unsigned char* buffer = nullptr;
                unsigned long length = 0;
                if (m_hEncoder && faacEncGetDecoderSpecificInfo(m_hEncoder, &buffer, &length) == 0 && buffer &&
                    length <= static_cast<unsigned long>(kDecInfoBytes)) {
                    std::memcpy(pDst, buffer, length);
                    *pLen = static_cast<unsigned>(length);
                    bRet = true;
                }
                // The library allocates this buffer for the caller, so it is freed even when it
                // was too long to copy.
                std::free(buffer);
            } else {
                // Found in the first block with an ADTS header (PutAudioData).
                if (m_iDecInfoLen > 0) {
                    std::memcpy(pDst, m_decInfo, static_cast<size_t>(m_iDecInfoLen));
                    *pLen = static_cast<unsigned>(m_iDecInfoLen);
                    bRet = true;
                }
            }
        }
    }
    LogInfo("lumo < CAacEncThread::GetDecoderSpecificInfo() m_bStarted=%d bRet=%d", Started() ? 1 : 0, bRet);
    return bRet;
}

AudioBlockRecord* CAacEncThread::GetFreeAudioBlock(int iSize) {
    return Lend(iSize);
}

void CAacEncThread::ReleaseAudioBlock(AudioBlockRecord* pBlock, bool bFree) {
    GiveBack(pBlock, bFree, kMaxPooled);
}

void CAacEncThread::Stop() {
    LogInfo("lumo > CAacEncThread::Stop() m_bStarted=%d", Started() ? 1 : 0);
    // Waited for all the same: the thread still uses the encoder and the
    // buffers released below.
    if (!StopWorker()) LogWarn("lumo - CAacEncThread::DestroyEncThread() WaitForSingleObject() == WAIT_TIMEOUT");
    FinishStop();
    {
        // The worker has ended, but GetDecoderSpecificInfo may still be running on another thread.
        std::lock_guard<std::mutex> info(m_infoLock);
        m_iDecInfoLen = 0;
        if (m_hEncoder) faacEncClose(m_hEncoder);
        m_hEncoder = nullptr;
    }
    m_iSampleCount = 0;
    m_bNeedAACEnc = 1;
    m_dwAacFrameSampleCount = 0;
    m_iSampleRate = 0;
    m_iChannels = 0;
    m_dwLastStreamTime = 0;
    m_dwLastTimeStamp = 0;
    // Left set, it would make the next run discard every block.
    m_bFinished = false;
    LogInfo("lumo < CAacEncThread::Stop() m_bStarted=%d", Started() ? 1 : 0);
}
