#pragma once

// The push source of the player: the filter CReelview with its one output pin
// CReelviewStream. The pin's streaming thread hands the buffer of each sample
// to the host (GetPending / Commit) and delivers the sample once the host has
// filled it; the first sample after the start goes out black at once.

#include <atomic>
#include <cstdint>
#include <memory>

#include "common/Guarded.h"
#include "common/WCritSec.h"
#include "common/Worker.h"
#include "media/playback/ReelGraph.h"

enum { PLAY_STATE_PLAY = 0, PLAY_STATE_STOP = 1, PLAY_STATE_PAUSE = 2 };

class CReelview;

class CReelviewStream : public CReelOutputPin {
public:
    CReelviewStream(HRESULT* phr, CReelview* filter, const char* pinName, int nWidth, int nHeight);
    ~CReelviewStream() override;

    // Host side; any thread.
    void PleaseStart();
    void PleasePause();
    void PleaseStop();
    // The buffer waiting for the host's frame (null when none waits); *pSize
    // gets its size when one waits, 0 otherwise.
    uint8_t* GetPending(int* pSize);
    // The waiting buffer is filled; nothing when none waits.
    void Commit();
    void SetFlip(bool flip) { m_bFlip = flip; }

    int PlayState() const { return m_iPlayState; }
    bool RGB32Render() const { return m_bRGB32Render; }
    int SampleSize() const { return m_iSampleSize; }

    // Output pin.
    HRESULT GetMediaType(int position, ReelMediaType* mt) override;
    HRESULT CheckMediaType(const ReelMediaType* mt) override;
    HRESULT SetMediaType(const ReelMediaType* mt) override;
    HRESULT DecideBufferSize(CReelAllocator* allocator, AllocatorProperties* request) override;
    HRESULT Deliver(CMediaSample* sample) override;
    // Streaming thread: fills one sample.
    HRESULT FillBuffer(CMediaSample* sample) { return FillBuffer2(sample); }

    // The streaming thread starts when the filter leaves the stopped state and
    // ends when it stops. Graph thread.
    HRESULT Active();
    HRESULT Inactive();

private:
    enum class HostSignal { kCommitted, kStop, kPause };

    HRESULT FillBuffer2(CMediaSample* sample);
    HostSignal WaitForHost();
    void StreamingLoop();

    const bool m_bRGB32Render;
    std::atomic<bool> m_bFlip{false};
    WCritSec m_handOverLock;  // pending buffer and size, first-sample flag
    const int m_iHeight;
    const int m_iWidth;
    const int m_iSampleSize;

    // Three auto-reset events; a wait takes the first signalled in this order.
    // Each is raised under the lock, then the streaming thread is woken.
    struct HostSignals {
        bool committed = false;
        bool stop = false;
        bool pause = false;
    };
    Guarded<HostSignals> m_signals;

    std::atomic<int> m_iPlayState{PLAY_STATE_PLAY};
    uint8_t* m_pStaging = nullptr;
    uint8_t* m_pPending = nullptr;
    int m_iPendingSize = 0;
    bool m_bFirstSample = false;
    BitmapInfoHeader m_bmiHeader;

    Worker m_streamer;  // "reelview-play"; last: it ends before the rest goes
};

class CReelview : public CReelFilter {
public:
    // Null, with *phr set, when the filter cannot be made (E_OUTOFMEMORY, or
    // E_INVALIDARG for a size that is not positive or too large).
    static std::shared_ptr<CReelview> CreateInstance(HRESULT* phr, int nWidth, int nHeight);
    ~CReelview() override;

    int GetPinCount() override { return m_stream ? 1 : 0; }
    CReelPin* GetPin(int index) override;
    CReelviewStream* Stream() { return m_stream.get(); }

    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run() override;

private:
    CReelview();
    std::unique_ptr<CReelviewStream> m_stream;
};
