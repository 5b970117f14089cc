#pragma once

// AAC encoder thread: turns the recorder's 16-bit PCM blocks into AAC-LC
// frames (with 7-byte ADTS headers) on a worker thread of its own
// ("AacEncThread") and hands each frame to its sink; gives out the
// AudioSpecificConfig of the track; owns the pool of AudioBlockRecords the
// recorder borrows from. With bNeedAACEnc false it passes ADTS frames through
// without their header.
//
// Threads: Start and Stop on the owner's thread; PutAudioData,
// GetFreeAudioBlock, ReleaseAudioBlock, GetQueueSize and
// GetDecoderSpecificInfo on any thread. The sink is called on the worker
// thread, never under the object's lock.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "app/record/EncodeWorker.h"
#include "app/record/MediaRecords.h"
#include "platform/aacenc/FaacEnc.h"

class CAacEncThreadSink {
public:
    // One AAC frame with its ADTS header (without it when passing through).
    virtual void OnAacEncDataOK(uint8_t* pData, int iLen, uint32_t dwSamples, uint32_t dwStreamTime,
                                uint32_t dwTimeStamp) = 0;
    virtual ~CAacEncThreadSink() = default;
};

// A drain: with bFinal the end of the recording (the encoder's tail follows).
struct AacDrain {
    bool bFinal = false;
};

class CAacEncThread : public EncodeWorker<AudioBlockRecord, AudioRecordTraits, AacDrain> {
public:
    static constexpr int kBufferBytes = 96000;
    static constexpr int kOutputLimit = 48000;  // output size handed to the encoder
    static constexpr int kDecInfoBytes = 1024;
    static constexpr int kDelayWarnCount = 100;
    // Hard bound of the queue (10 s of 20 ms blocks): past it new blocks are
    // dropped and counted, so a stalled encoder cannot take all memory. The
    // producer never waits for the encoder: a running encoder keeps the queue
    // far below it.
    static constexpr int kMaxQueued = 500;
    static constexpr int kMaxPooled = 50;

    explicit CAacEncThread(CAacEncThreadSink* pSink);
    ~CAacEncThread();
    CAacEncThread(const CAacEncThread&) = delete;
    CAacEncThread& operator=(const CAacEncThread&) = delete;

    bool Start(int nSampleRate, int nChannels, bool bNeedAACEnc);
    void Stop();

    // Takes over the record in every case (back to the pool when it is not
    // queued). True when queued.
    bool PutAudioData(AudioBlockRecord* pBlock);
    // Blocks dropped at the queue's bound since the start.
    uint64_t DroppedBlocks() const { return m_droppedBlocks; }
    // Encodes every queued block and returns once the frames are handed to the
    // sink. With bFinal the samples short of a frame follow too, filled up
    // with silence, and then the encoder's own tail: the end of a recording,
    // after which nothing more is encoded. False when that took longer than
    // timeoutMs or the thread does not run.
    bool Drain(bool bFinal, uint32_t timeoutMs);
    // Samples the encoder puts in front of the first input sample.
    uint32_t PrimingSamples() const { return m_bNeedAACEnc ? 1024u : 0u; }
    // pDst must hold kDecInfoBytes bytes. False unless started and known.
    bool GetDecoderSpecificInfo(uint8_t* pDst, unsigned* pLen);

    AudioBlockRecord* GetFreeAudioBlock(int iSize);
    void ReleaseAudioBlock(AudioBlockRecord* pBlock, bool bFree);

    // The 2-byte AudioSpecificConfig for the profile of an ADTS header and the
    // given format (the sampling index by nearest rate).
    static int DecoderInfoFromAdts(const uint8_t* pAdts, int iLen, int nSampleRate, int nChannels, uint8_t* pDst);
    static int SamplingIndexOf(int nSampleRate);

private:
    bool InitEncoder();
    AudioBlockRecord* NextFrame();
    void EncThreadProcess();
    void ProcessAudioQueue();
    void EncodeTail();
    void ServeDrain();
    AudioBlockRecord* TakeUnit();

    int m_bNeedAACEnc = 1;
    CAacEncThreadSink* const m_pSink;
    // The encoder handle and the decoder info, for GetDecoderSpecificInfo.
    std::mutex m_infoLock;
    // The sample buffer, the encoder's input and output: worker thread (and
    // Stop once it ended).
    uint8_t* m_pSampleBuf;
    int m_iSampleCount = 0;  // samples of all channels
    uint8_t* m_pOutBuf;
    faacEncHandle m_hEncoder = nullptr;
    unsigned long m_dwAacFrameSampleCount = 0;  // frame input size, all channels
    uint8_t m_decInfo[kDecInfoBytes];
    int m_iDecInfoLen = 0;
    int m_iSampleRate = 0;
    int m_iChannels = 0;
    std::atomic<uint64_t> m_droppedBlocks{0};
    uint32_t m_dwLastStreamTime = 0;
    uint32_t m_dwLastTimeStamp = 0;
    bool m_bFinished = false;  // the tail was encoded
};
