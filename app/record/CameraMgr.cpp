/*
 * Runs the camera device and shows its pictures in a preview window. The manager's device calls go
 * through one lock and a null check, while incoming frames skip that lock and go straight to an
 * atomically held sink. The preview copies each frame into a heap buffer, queues it, and lets a
 * worker thread hand it to the player, after which the buffer returns to a bounded free list for
 * reuse. Stopping must end the worker before the player and the buffers go away, and starting
 * again stops first. A small host owns one preview at a time.
 */
#include "app/record/CameraMgr.h"

#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "app/core/Log.h"

namespace {

// Holds the lock for a scope. In a return statement the value is computed before the destructor
// unlocks, so a result read from the device is still read under the lock.
class Locked {
public:
    explicit Locked(WCritSec* lock) : m_lock(lock) { m_lock->Lock(0xFFFFFFFF); }
    ~Locked() { m_lock->Unlock(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    WCritSec* m_lock;
};

}  // namespace

// The outcome of creating the device is not looked at here; the methods that need the device test
// the pointer on each call instead.
CCameraMgr::CCameraMgr() : m_lock(new WCritSec()) { CreateVideoDeviceDS(&m_pVideoDevice); }

CCameraMgr::~CCameraMgr() { delete m_lock; }

void CCameraMgr::AssertDevice(int line) {
    LogError("Assert failed: file=%s line=%d expr=%s", "module\\Camera\\CameraMgr", line, "m_pVideoDevice");
}

// Runs the callable on the device with the lock held, so device calls made this way never overlap.
// Without a device it logs and gives the fallback. The line number comes from the caller, so that
// the log entry points at the method that was called and not at this helper.
template <typename R, typename Use>
R CCameraMgr::WithDevice(int line, R fallback, Use use) {
    Locked lock(m_lock);
    if (!m_pVideoDevice) {
        AssertDevice(line);
        return fallback;
    }
    return use(m_pVideoDevice);
}

// Takes no lock, so a frame does not wait for a device call in progress on another thread. The
// acquire load pairs with the release store in SetCameraMgrSink: whoever sees the new pointer also
// sees the sink as it was set up before. Without a sink the frame is dropped.
void CCameraMgr::OnVideoFrame(uint32_t dwTime, int iWidth, int iHeight, int, int, int, uint8_t* pData,
                              uint32_t dwSize) {
    CCameraMgrSink* sink = m_pSink.load(std::memory_order_acquire);
    if (sink) {
        sink->OnCameraFrame(pData, dwSize, iWidth, iHeight, dwTime);
    }
}

int CCameraMgr::Init(plat::WindowHandle hWnd, int iParam, int nVideoQualityLevel) {
    Locked lock(m_lock);
    if (!m_pVideoDevice) {
        AssertDevice(__LINE__);
        return 0;
    }
    // A null window keeps the one set earlier, unlike SetOwnerWindow, which stores whatever it is
    // given.
    if (hWnd) {
        m_hOwnerWnd = hWnd;
    }
    // Set before the device is initialised, so the callback is already in place for whatever Init
    // starts.
    m_pVideoDevice->SetFrameCallback(this);
    return m_pVideoDevice->Init(m_hOwnerWnd, iParam, nVideoQualityLevel) ? 1 : 0;
}

int CCameraMgr::SetCameraMgrSink(CCameraMgrSink* pSink) {
    Locked lock(m_lock);
    m_pSink.store(pSink, std::memory_order_release);
    return 1;
}

int CCameraMgr::SetOwnerWindow(plat::WindowHandle hWnd) {
    return WithDevice(__LINE__, 0, [&](IFramefeed* device) {
        m_hOwnerWnd = hWnd;
        device->SetNotifyWindow(hWnd);
        return 1;
    });
}

int CCameraMgr::GetDeviceType(int i) {
    return WithDevice(__LINE__, 0, [&](IFramefeed* device) {
        return device->GetDeviceType(i);
    });
}

int CCameraMgr::GetCurDeviceType() {
    return WithDevice(__LINE__, 0, [&](IFramefeed* device) {
        return device->GetCurrentDeviceType();
    });
}

int CCameraMgr::GetDeviceCount() {
    return WithDevice(__LINE__, 0, [&](IFramefeed* device) {
        return device->GetDeviceCount();
    });
}

const char* CCameraMgr::GetDeviceName(int i) {
    // The cast matters: R is deduced from the fallback, and a bare nullptr would make it
    // std::nullptr_t instead of a string pointer.
    return WithDevice(__LINE__, static_cast<const char*>(nullptr), [&](IFramefeed* device) -> const char* {
        return i >= 0 && i < device->GetDeviceCount() ? device->GetDeviceName(unsigned(i)) : nullptr;
    });
}

int CCameraMgr::GetDeviceIndexByName(const char* name) {
    // The fallback is -1 because 0 is a valid device index.
    return WithDevice(__LINE__, -1, [&](IFramefeed* device) {
        return device->FindDeviceByName(name);
    });
}

const char* CCameraMgr::GetDeviceId(int i) {
    return WithDevice(__LINE__, static_cast<const char*>(nullptr), [&](IFramefeed* device) -> const char* {
        return i >= 0 && i < device->GetDeviceCount() ? device->GetDeviceGuid(unsigned(i)) : nullptr;
    });
}

int CCameraMgr::GetDeviceIndexById(const char* id) {
    return WithDevice(__LINE__, -1, [&](IFramefeed* device) {
        return device->FindDeviceByGuid(id);
    });
}

bool CCameraMgr::SetVideoDevice(int i) {
    return WithDevice(__LINE__, false, [&](IFramefeed* device) {
        // The range is checked while the index is still signed; the cast would turn -1 into
        // 4294967295. The && chain keeps a bad index from reaching the device.
        return i >= 0 && i < device->GetDeviceCount() && device->SetVideoDeviceName(unsigned(i));
    });
}

// Does not use WithDevice, so a missing device gives -1 without an error in the log.
int CCameraMgr::GetCurDeviceIndex() {
    Locked lock(m_lock);
    return m_pVideoDevice ? m_pVideoDevice->GetCurrentDevice() : -1;
}

int CCameraMgr::GetFormatCount() {
    return WithDevice(__LINE__, 0, [&](IFramefeed* device) {
        return device->GetFormatCount();
    });
}

// Gives 0 and leaves w and h untouched when the index is out of range. Otherwise the result is 1
// whatever the device's own call reports.
int CCameraMgr::GetFormat(int i, int* w, int* h) {
    return WithDevice(__LINE__, 0, [&](IFramefeed* device) {
        if (i < 0 || i >= device->GetFormatCount()) {
            return 0;
        }
        device->GetFormat(unsigned(i), w, h);
        return 1;
    });
}

bool CCameraMgr::StartWithParam(int nFormatIndex, int nFrameRate, int nTraffic) {
    LogInfo("lumo > CCameraMgr::StartWithParam() nFormatIndex=%d nFrameRate=%d nTraffic=%d", nFormatIndex,
            nFrameRate, nTraffic);
    bool ok = false;
    {
        Locked lock(m_lock);
        if (!m_pVideoDevice) {
            AssertDevice(__LINE__);
            return false;
        }
        m_pVideoDevice->SetVideoFrameTraffic(nTraffic);
        // Each step runs only if the one before it succeeded: parameters, then InitCapture, then
        // StartCapture. The first failure is logged and leaves ok false. All three run under one
        // hold of the lock, so no other locked call can slip in between.
        if (!m_pVideoDevice->SetCaptureParam(unsigned(nFormatIndex), unsigned(nFrameRate))) {
            LogInfo("lumo - CCameraMgr::StartWithParam() SetCaptureParam() FALSE");
        } else if (!m_pVideoDevice->InitCapture()) {
            LogError("lumo - CCameraMgr::StartWithParam() InitCapture() FALSE");
        } else {
            ok = m_pVideoDevice->StartCapture() != 0;
            if (!ok) {
                LogError("lumo - CCameraMgr::StartWithParam() StartCapture() FALSE");
            }
        }
    }
    LogInfo("lumo < CCameraMgr::StartWithParam() bSuccess=%d", ok ? 1 : 0);
    return ok;
}

int CCameraMgr::CleanupCapture() {
    return WithDevice(__LINE__, 0, [&](IFramefeed* device) {
        return device->CleanupCapture();
    });
}

int CCameraMgr::StartCapture() {
    return WithDevice(__LINE__, 0, [&](IFramefeed* device) {
        return device->StartCapture();
    });
}

int CCameraMgr::StopCapture() {
    return WithDevice(__LINE__, 0, [&](IFramefeed* device) {
        return device->StopCapture();
    });
}

// ---- preview renderer -----------------------------------------------------

CVideoRender::CVideoRender(PlayerFactory createPlayer) : m_createPlayer(createPlayer) {}

CVideoRender::~CVideoRender() {
    StopVideoRender();
    FreeLists();
}

// Largest centred rectangle with the video's proportions. For 640x480 in 320x320 the video is
// relatively wider (1.33 > 1), so width decides: scale 0.5, size 320x240, top 40, bottom 280. In
// 640x240 height decides: scale 0.5, size 320x240, left 160, right 480. The sizes tested first
// would otherwise lead to a division by zero or a meaningless scale.
CVideoRender::Rect CVideoRender::FitVideoRect(int videoWidth, int videoHeight, int areaWidth, int areaHeight) {
    Rect r;
    if ((areaWidth == 0 && areaHeight == 0) || videoWidth <= 0 || videoHeight <= 0 || areaHeight == 0) {
        return r;
    }
    float scale;
    if (float(videoWidth) / float(videoHeight) > float(areaWidth) / float(areaHeight)) {
        scale = float(areaWidth) / float(videoWidth);
    } else {
        scale = float(areaHeight) / float(videoHeight);
    }
    int w = int(float(videoWidth) * scale);
    int h = int(float(videoHeight) * scale);
    r.left = (areaWidth - w) / 2;
    r.top = (areaHeight - h) / 2;
    r.right = (areaWidth + w) / 2;
    r.bottom = (areaHeight + h) / 2;
    return r;
}

bool CVideoRender::StartVideoRender(int value, QWidget* hWnd, int nWidth, int nHeight) {
    LogInfo("lumo > CVideoRender::StartVideoRender() m_bStarted=%d", m_bStarted.load() ? 1 : 0);
    StopVideoRender();
    if (!hWnd) {
        return false;
    }
    m_value = value;
    m_hWnd = hWnd;
    m_videoWidth = nWidth;
    m_videoHeight = nHeight;
    // The stop above has released any former player, so a restart makes a new one. If the factory
    // gives none, the worker still starts and its frames are counted as dropped.
    if (!m_pPlayer && m_createPlayer) {
        m_pPlayer = m_createPlayer(0);
        if (m_pPlayer) {
            m_pPlayer->InitMgr(nWidth, nHeight, hWnd);
            QSize outer = hWnd->frameGeometry().size();
            m_layoutWidth = outer.width();
            m_layoutHeight = outer.height();
            OnWndSize(m_layoutWidth, m_layoutHeight);
        }
    }
    // The flag goes up only once the worker has started; until then PutVideoFrame refuses frames,
    // so none are queued with nobody to take them.
    m_bStarted = m_worker.Start("video-render", [this] { RenderThreadProc(); });
    LogInfo("lumo < CVideoRender::StartVideoRender() m_bStarted=%d", m_bStarted.load() ? 1 : 0);
    return m_bStarted;
}

int CVideoRender::StopVideoRender() {
    // Cleared first so that later frames are refused. The lists are freed only after the worker
    // has been joined, because until then it may still be using a buffer.
    m_bStarted = false;
    StopRenderThread();
    FreeLists();
    m_iDropFrameCount = 0;
    m_videoWidth = m_videoHeight = 0;
    m_layoutWidth = m_layoutHeight = 0;
    return 1;
}

bool CVideoRender::PutVideoFrame(const uint8_t* pData, int iLen, int iWidth, int iHeight, uint32_t dwTime) {
    if (!m_bStarted || !pData || iLen <= 0) {
        return false;
    }
    FrameBuffer* frame = GetFreeBuffer(iLen);
    if (!frame) {
        LogWarn("lumo - CVideoRender::PutVideoFrame() pVideoData == null");
        return false;
    }
    std::memcpy(frame->data, pData, size_t(iLen));
    frame->length = iLen;
    frame->width = iWidth;
    frame->height = iHeight;
    frame->time = dwTime;
    // On success the buffer belongs to the render thread and must not be touched here, which is
    // why the code below reads the parameters and not the frame. On failure the pointer is still
    // usable, since moving a raw pointer only copies it, and the buffer is recycled.
    if (!m_filled.TryPush(std::move(frame))) {
        LogWarn("lumo - %s() the render thread is held up: frame left out", LOG_FN);
        RecycleBuffer(frame);
        return false;
    }
    // Lays the picture out again only when the frame size differs from the size used last; the
    // frame's size then serves as the area.
    if (iWidth != m_layoutWidth || iHeight != m_layoutHeight) {
        m_layoutWidth = iWidth;
        m_layoutHeight = iHeight;
        OnWndSize(iWidth, iHeight);
    }
    return true;
}

// Takes the oldest free buffer and holds the list's lock only for that, not while allocating. A
// buffer that is too small, say 1000 bytes for a frame of 1500, gets new memory; the old bytes are
// not kept because the caller overwrites them. If that allocation fails, the record is deleted and
// a fresh one is tried. Null means memory ran out.
CVideoRender::FrameBuffer* CVideoRender::GetFreeBuffer(int size) {
    FrameBuffer* frame = m_free.With([](std::deque<FrameBuffer*>& free) -> FrameBuffer* {
        if (free.empty()) return nullptr;
        FrameBuffer* f = free.front();
        free.pop_front();
        return f;
    });
    if (frame && frame->capacity < size) {
        std::free(frame->data);
        frame->data = static_cast<uint8_t*>(std::malloc(size_t(size)));
        frame->capacity = frame->data ? size : 0;
        if (!frame->data) {
            delete frame;
            frame = nullptr;
        }
    }
    if (!frame) {
        uint8_t* data = static_cast<uint8_t*>(std::malloc(size_t(size)));
        if (!data) {
            return nullptr;
        }
        frame = new (std::nothrow) FrameBuffer;
        if (!frame) {
            std::free(data);
            return nullptr;
        }
        frame->data = data;
        frame->capacity = size;
    }
    return frame;
}

void CVideoRender::FreeBuffer(FrameBuffer* frame) {
    std::free(frame->data);
    delete frame;
}

// Takes over the buffer: it is either kept for reuse or, once kMaxFreeBuffers are waiting, freed,
// so a burst of frames does not hold its memory for good.
void CVideoRender::RecycleBuffer(FrameBuffer* frame) {
    auto free = m_free.Lock();
    if (free->size() >= kMaxFreeBuffers) {
        FreeBuffer(frame);
        return;
    }
    free->push_back(frame);
}

size_t CVideoRender::FreeBufferCount() {
    return m_free.Lock()->size();
}

void CVideoRender::FreeLists() {
    for (FrameBuffer* f : m_filled.TakeAll()) FreeBuffer(f);
    for (FrameBuffer* f : std::exchange(*m_free.Lock(), {})) FreeBuffer(f);
}

// Copies the frame only if the player offers a destination large enough, and commits only after a
// copy. Misses in a row are counted and logged at the next success, and only from two upwards: one
// miss passes silently, three give a single entry saying 3. Stop resets the counter after the
// join, so the two threads do not write it together.
void CVideoRender::PlayOneFrame(FrameBuffer* frame) {
    uint8_t* dest = nullptr;
    int destSize = 0;
    if (m_pPlayer) {
        m_pPlayer->GetDestBuffer(&dest, &destSize);
    }
    if (dest && destSize >= frame->length) {
        if (m_iDropFrameCount > 1) {
            LogWarn("lumo - CVideoPlayDevice::PlayOneFrame() m_iDropFrameCount = %d", m_iDropFrameCount);
        }
        m_iDropFrameCount = 0;
        std::memcpy(dest, frame->data, size_t(frame->length));
        m_pPlayer->CommitDestBuffer();
    } else {
        ++m_iDropFrameCount;
    }
}

void CVideoRender::RenderThreadProc() {
    LogInfo("lumo > CVideoRender::RenderThreadProc() begin");
    while (!m_worker.StopRequested()) {
        // An empty result leads back to the loop condition, which ends the thread on a stop
        // request. Frames still queued at that point are left for FreeLists.
        std::optional<FrameBuffer*> frame = m_filled.Pop();  // none on a stop request
        if (!frame) continue;
        PlayOneFrame(*frame);
        // Recycled before the pause, so the producer can reuse the buffer while this thread
        // sleeps.
        RecycleBuffer(*frame);
        if (m_worker.SleepFor(std::chrono::milliseconds(kFramePauseMs))) break;
    }
    LogInfo("lumo < CVideoRender::RenderThreadProc() end");
}

void CVideoRender::OnWndSize(int areaWidth, int areaHeight) {
    if (!m_pPlayer) {
        return;
    }
    QWidget* video = m_pPlayer->GetVideoWindow();
    if (!video) {
        LogWarn("lumo - CVideoPlayDevice::OnWndSize() this=%p hChildWndShowVideo == NULL", static_cast<void*>(this));
        if (m_hWnd) {
            m_hWnd->update();
        }
        return;
    }
    // Uses the video size given at start, not that of the latest frame; only the area changes from
    // call to call.
    Rect r = FitVideoRect(m_videoWidth, m_videoHeight, areaWidth, areaHeight);
    video->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    video->update();
    if (m_hWnd) {
        // The parent is raised before the video widget, so the picture ends up on top.
        m_hWnd->raise();
    }
    video->raise();
}

void CVideoRender::StopRenderThread() {
    if (m_worker.HasThread()) {
        // The request comes before the wake-up, so that a worker roused from an empty queue finds
        // the stop already set.
        m_worker.RequestStop();
        m_filled.Wake();
        // Threads are not killed here: one that misses the bound is waited for,
        // since it still uses this object.
        if (!m_worker.WaitFor(std::chrono::milliseconds(2000))) {
            LogWarn("lumo - CVideoRender::StopRenderThread() WaitForSingleObject() == WAIT_TIMEOUT");
        }
        m_worker.Join();
    }
    // Only after the join: the worker uses the player without a lock.
    if (m_pPlayer) {
        m_pPlayer->CleanupMgr();
        m_pPlayer->Release();
        m_pPlayer = nullptr;
    }
}

bool CVideoRenderHost::Start(int value, QWidget* hWnd, int nWidth, int nHeight) {
    Stop();
    m_pRender = new CVideoRender();
    // When the start fails the renderer is kept, but it refuses frames because its started flag is
    // down; the next Start or Stop deletes it.
    return m_pRender->StartVideoRender(value, hWnd, nWidth, nHeight);
}

int CVideoRenderHost::Stop() {
    if (m_pRender) {
        m_pRender->StopVideoRender();
        delete m_pRender;
        m_pRender = nullptr;
    }
    return 1;
}

// Gives 1 even when there is no preview or the frame was left out, so the result says nothing
// about delivery.
int CVideoRenderHost::PutFrame(const uint8_t* pData, int iLen, int iWidth, int iHeight, uint32_t dwTime) {
    if (m_pRender) {
        m_pRender->PutVideoFrame(pData, iLen, iWidth, iHeight, dwTime);
    }
    return 1;
}
