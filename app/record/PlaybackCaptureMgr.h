#pragma once

// System-sound block queue: takes the loopback engine's packets, turns them
// into 16-bit mono and cuts them into 20 ms blocks of 1920 bytes, which the
// recording manager takes one per microphone block.
//
// Threads: Start and Stop on the owner's thread; the packet callbacks on the
// engine's capture thread; HasBlock, FrontBlock and PopBlock on the consumer's
// thread (the microphone callback). The queue is under one mutex.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

#include "app/record/PlaybackCapture.h"

class CAudioManager : public IPlaybackCaptureEvent {
public:
    static constexpr int kBlockBytes = 1920;
    static constexpr int kAccumBytes = 19200;
    // Blocks kept at most (one second). The consumer takes one per microphone
    // block; when it stops taking them the oldest go first, so a stalled
    // consumer cannot grow the queue without end.
    static constexpr size_t kMaxQueuedBlocks = 50;

    CAudioManager();
    ~CAudioManager() override;
    CAudioManager(const CAudioManager&) = delete;
    CAudioManager& operator=(const CAudioManager&) = delete;

    // 1 when capture runs (also when it already did), 0 when it cannot start.
    int Start();
    // Ends capture, releases the engine (the next Start follows the default
    // speaker device of that moment) and empties the queue. 1.
    int Stop();
    bool IsRunning() const;

    bool HasBlock();
    // The first block's samples (kBlockBytes bytes) or null when the queue is
    // empty. The block stays valid until this consumer's next PopBlock or
    // FrontBlock, even when Stop or a full queue removes it meanwhile.
    short* FrontBlock();
    // Removes the block FrontBlock gave out (or the first one); nothing when
    // the queue is empty.
    void PopBlock();

    // Any thread.
    size_t QueuedBlocks();
    uint64_t DroppedBlocks() const { return m_dropped.load(); }

    // IPlaybackCaptureEvent: engine callbacks.
    void OnCaptureStarted(int timerPeriodMs) override;
    void OnCaptureStopped() override;
    void OnCaptureFormat(const WaveFormatEx* pFormat) override;
    void OnCaptureData(const uint8_t* pData, int iBytes) override;

private:
    struct Block {
        int iLen = 0;
        short* pData = nullptr;
    };

    void PushBlock(const uint8_t* pData);
    void RemoveFrontLocked();  // m_mutex held
    void ClearQueue();

    LoopbackCapture m_engine;
    uint8_t* m_pFormat = nullptr;  // copy of the last announced format
    std::deque<Block> m_blocks;
    std::mutex m_mutex;
    bool m_frontLent = false;  // FrontBlock gave out a block not yet popped
    Block m_retired;           // that block, once removed from the queue
    int m_fill = 0;
    uint8_t* m_pAccum = nullptr;
    int m_blockLen = kBlockBytes;
    std::atomic<uint64_t> m_dropped{0};
};
