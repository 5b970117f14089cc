#pragma once

// System-sound block queue: takes the loopback engine's packets, turns them
// into 16-bit mono and cuts them into 20 ms blocks of 1920 bytes, which the
// recording manager takes one per microphone block.
//
// While started, a follow thread keeps the engine on the monitor of the
// default speaker device: every kFollowMs (at once when the engine ends by
// itself) it looks at the server's default sink and, when that changed or the
// engine is not running (the device went away, the server died or has just
// returned), binds the engine afresh. The queue simply has no block while the
// engine changes; the consumer's pace (one block per microphone block) keeps
// the recording's time running.
//
// Threads: Start and Stop on the owner's thread; the packet callbacks on the
// engine's capture thread; HasBlock, FrontBlock and PopBlock on the consumer's
// thread (the microphone callback); the status callback on the owner's thread
// (Start, Stop) or on the follow thread. The queue is under one mutex, the
// engine under another.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "app/record/PlaybackCapture.h"
#include "common/Worker.h"

class CAudioManager : public IPlaybackCaptureEvent {
public:
    static constexpr int kBlockBytes = 1920;
    static constexpr int kAccumBytes = 19200;
    // Blocks kept at most (one second). The consumer takes one per microphone
    // block; when it stops taking them the oldest go first, so a stalled
    // consumer cannot grow the queue without end.
    static constexpr size_t kMaxQueuedBlocks = 50;
    // How often the follow thread looks at the default speaker device.
    static constexpr int kFollowMs = 250;
    // Blocks gathered after Start before the consumer is given any. The
    // system sound and the microphone each come in bursts of their own (two
    // and more blocks at once): a queue kept at the edge of empty runs dry
    // whenever a burst of microphone blocks comes a little before one of
    // system sound, which leaves a hole in the system sound. 80 ms of
    // reserve outlasts both bursts; the system sound starts that much later.
    // A queue that runs dry all the same (capture held up for longer) goes
    // on with what comes, so the hole is only as long as the hold-up.
    static constexpr size_t kReserveBlocks = 4;
    // A queue that stays longer than the reserve holds sound that came late
    // in one burst (a capture held up, or a sound server that delivers its
    // first second at once): each block then mixes in that much behind the
    // microphone and the picture, for as long as the recording runs. Over
    // each window of kLagWindowBlocks blocks given out, the shortest the
    // queue was is that lasting lag; above kLagSlackBlocks more than the
    // reserve (bursts of either side come and go within it) the oldest blocks
    // are left out down to the reserve, so the system sound is back in time.
    static constexpr int kLagWindowBlocks = 50;
    static constexpr size_t kLagSlackBlocks = 4;

    // Told whether system sound is captured, each time that changes.
    using StatusFn = std::function<void(bool bRunning)>;

    CAudioManager();
    ~CAudioManager() override;
    CAudioManager(const CAudioManager&) = delete;
    CAudioManager& operator=(const CAudioManager&) = delete;

    // 1 when capture runs (also when it already did), 0 when it cannot start
    // now (the follow thread keeps trying until Stop).
    int Start();
    // Ends capture and the follow thread, releases the engine and empties the
    // queue. 1.
    int Stop();
    // Capture runs now. Any thread.
    bool IsRunning() const { return m_running.load(); }
    // Between Start and Stop. Any thread.
    bool IsStarted() const { return m_started.load(); }
    // The monitor source captured now (empty when none). Any thread.
    std::string DeviceName();
    // Set before Start.
    void SetStatusCallback(StatusFn fn) { m_statusFn = std::move(fn); }

    // Whether a block is given out now: none while the reserve is gathered
    // after Start (see kReserveBlocks; a queue never started gives out every
    // block).
    bool HasBlock();
    // The first block's samples (kBlockBytes bytes) or null when none is
    // given out. The block stays valid until this consumer's next PopBlock or
    // FrontBlock, even when Stop or a full queue removes it meanwhile.
    short* FrontBlock();
    // Removes the block FrontBlock gave out (or the first one); nothing when
    // the queue is empty.
    void PopBlock();

    // Any thread.
    size_t QueuedBlocks();
    // Blocks left out: the oldest of a full queue, and lasting lags.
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
    // m_engineMutex held: binds the engine to sink (empty: the default).
    void BindLocked(const std::string& sink);
    // Tells the status callback when the running state changed.
    void UpdateRunning(bool running);
    void FollowLoop();
    void RemoveFrontLocked();  // m_mutex held
    // m_mutex held, a block given out: leaves out a lasting lag.
    void TrimLagLocked();
    // m_mutex held: nothing is given out while the reserve is gathered.
    bool GivesOutLocked();
    void ClearQueue();

    std::mutex m_engineMutex;  // the engine, and m_device
    LoopbackCapture m_engine;
    std::string m_device;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_started{false};
    StatusFn m_statusFn;
    std::mutex m_statusMutex;  // one status call at a time, in order
    bool m_reported = false;   // under m_statusMutex
    // "sound-follow": follows the default speaker; woken when the engine ends.
    Worker m_follower;
    uint8_t* m_pFormat = nullptr;  // copy of the last announced format
    std::deque<Block> m_blocks;
    std::mutex m_mutex;
    bool m_gathering = false;  // under m_mutex: the reserve is gathered
    bool m_dry = false;        // under m_mutex: ran dry (logged once a time)
    int m_windowBlocks = 0;    // under m_mutex: blocks given out in this lag window
    size_t m_windowLeast = 0;  // under m_mutex: the shortest queue in it
    bool m_frontLent = false;  // FrontBlock gave out a block not yet popped
    Block m_retired;           // that block, once removed from the queue
    int m_fill = 0;
    uint8_t* m_pAccum = nullptr;
    int m_blockLen = kBlockBytes;
    std::atomic<uint64_t> m_dropped{0};
};
