#pragma once

#include <atomic>
#include <cstdint>
#include <deque>

#include "common/BoundedQueue.h"
#include "common/Guarded.h"
#include "common/WCritSec.h"
#include "common/Worker.h"
#include "media/include/IFramefeed.h"
#include "media/include/IReelview.h"

class QWidget;

// Receiver of camera frames: bottom-up rows, blue-green-red bytes, iWidth x
// iHeight pixels, dwSize bytes. Called on the capture library's streaming
// thread; the data is valid during the call only.
class CCameraMgrSink {
public:
    virtual int OnCameraFrame(uint8_t* pData, uint32_t dwSize, int iWidth, int iHeight, uint32_t dwTime) = 0;
    virtual ~CCameraMgrSink() = default;
};

// The program's handle on local cameras: every call into the capture
// library's device object runs under one lock; frames are passed to the sink
// on the library's streaming thread without that lock, so a sink call may
// overlap any other operation. The device object is process-wide and
// outlives every manager.
class CCameraMgr : public IVideoFrameCallback {
public:
    CCameraMgr();
    virtual ~CCameraMgr();
    CCameraMgr(const CCameraMgr&) = delete;
    CCameraMgr& operator=(const CCameraMgr&) = delete;

    // Streaming thread.
    void OnVideoFrame(uint32_t dwTime, int iWidth, int iHeight, int frameRate, int traffic, int bitCount,
                      uint8_t* pData, uint32_t dwSize) override;

    // Any thread; each takes the lock for its whole run.
    virtual int Init(plat::WindowHandle hWnd, int iParam, int nVideoQualityLevel);
    virtual int SetCameraMgrSink(CCameraMgrSink* pSink);
    virtual int SetOwnerWindow(plat::WindowHandle hWnd);
    virtual int GetDeviceType(int i);
    virtual int GetCurDeviceType();
    virtual int GetDeviceCount();
    virtual const char* GetDeviceName(int i);
    virtual int GetDeviceIndexByName(const char* name);
    virtual const char* GetDeviceId(int i);
    virtual int GetDeviceIndexById(const char* id);
    virtual bool SetVideoDevice(int i);
    virtual int GetCurDeviceIndex();
    virtual int GetFormatCount();
    virtual int GetFormat(int i, int* w, int* h);
    virtual bool StartWithParam(int nFormatIndex, int nFrameRate, int nTraffic);
    virtual int CleanupCapture();
    virtual int StartCapture();
    virtual int StopCapture();

private:
    void AssertDevice(int line);
    // use(device) under the lock; fallback, with the failed check logged at
    // line, while there is no device.
    template <typename R, typename Use>
    R WithDevice(int line, R fallback, Use use);

    WCritSec* m_lock;
    IFramefeed* m_pVideoDevice = nullptr;
    plat::WindowHandle m_hOwnerWnd = 0;
    std::atomic<CCameraMgrSink*> m_pSink{nullptr};
};

// Preview renderer over the playback library's player: frames are copied into
// a queue on the caller's thread and fed, one at a time, into the player by a
// render thread of its own; the player's picture is fitted into the target
// widget with the video's aspect ratio kept. Start, Stop and PutVideoFrame run
// on the GUI thread (the player's widgets live there); the render thread only
// fills the player's buffers (thread "video-render").
class CVideoRender {
public:
    using PlayerFactory = IReelview* (*)(int);
    // Frame buffers kept for reuse.
    static constexpr size_t kMaxFreeBuffers = 50;
    // Frames waiting for the render thread; a frame that finds the queue full
    // (the player holds the render thread up) is refused.
    static constexpr size_t kMaxQueuedFrames = 100;
    // After each frame the render thread gives the player's streaming thread
    // this long to deliver the sample just committed and offer the next
    // buffer; a frame handed over at once would find none and be dropped.
    static constexpr int kFramePauseMs = 10;

    explicit CVideoRender(PlayerFactory createPlayer = &CreateVideoPlayer);
    ~CVideoRender();
    CVideoRender(const CVideoRender&) = delete;
    CVideoRender& operator=(const CVideoRender&) = delete;

    bool StartVideoRender(int value, QWidget* hWnd, int nWidth, int nHeight);
    int StopVideoRender();
    bool PutVideoFrame(const uint8_t* pData, int iLen, int iWidth, int iHeight, uint32_t dwTime);

    struct Rect {
        int left = 0, top = 0, right = 0, bottom = 0;
        bool operator==(const Rect& o) const {
            return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
        }
    };
    // The video's rectangle inside an area, aspect ratio kept, centred.
    static Rect FitVideoRect(int videoWidth, int videoHeight, int areaWidth, int areaHeight);

    size_t FreeBufferCount();

private:
    struct FrameBuffer {
        uint8_t* data = nullptr;
        int length = 0;    // frame length once filled
        int capacity = 0;
        uint32_t time = 0;
        int width = 0;
        int height = 0;
    };
    static void FreeBuffer(FrameBuffer* frame);
    void RenderThreadProc();
    void PlayOneFrame(FrameBuffer* frame);
    FrameBuffer* GetFreeBuffer(int size);
    void RecycleBuffer(FrameBuffer* frame);
    void FreeLists();
    void StopRenderThread();
    void OnWndSize(int areaWidth, int areaHeight);

    PlayerFactory m_createPlayer;
    int m_value = 0;
    QWidget* m_hWnd = nullptr;
    IReelview* m_pPlayer = nullptr;
    BoundedQueue<FrameBuffer*> m_filled{kMaxQueuedFrames};
    Guarded<std::deque<FrameBuffer*>> m_free;
    std::atomic<bool> m_bStarted{false};
    int m_iDropFrameCount = 0;  // render thread
    int m_videoWidth = 0;
    int m_videoHeight = 0;
    int m_layoutWidth = 0;
    int m_layoutHeight = 0;
    // Woken by the filled queue; a stop request also wakes that queue.
    Worker m_worker;  // last: ends before the rest goes
};

// Owns at most one running renderer.
class CVideoRenderHost {
public:
    ~CVideoRenderHost() { Stop(); }
    bool Start(int value, QWidget* hWnd, int nWidth, int nHeight);
    int Stop();
    int PutFrame(const uint8_t* pData, int iLen, int iWidth, int iHeight, uint32_t dwTime);

private:
    CVideoRender* m_pRender = nullptr;
};
