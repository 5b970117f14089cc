/*
 * Keeps the latest RGB sample as an opaque QImage and holds the stream while the renderer is
 * paused. The input pin forwards connection and streaming calls to CReelVideoRenderer, whose
 * Receive calls the subclass's DoRenderSample on the streaming thread. CReelFrameStore guards the
 * picture with its own mutex, so storing and painting may happen on different threads. State,
 * frame count and start time share m_stateMutex, and ChangeState signals m_stateCond so that a
 * Receive blocked by a pause can return.
 */
#include "media/playback/ReelRenderer.h"

#include <cstring>

#include <QPainter>
#include <libyuv/convert_argb.h>

#include "platform/sys/SysInfo.h"

// ---- CReelFrameStore ----

bool CReelFrameStore::Store(const CMediaSample& sample, const ReelMediaType& mt) {
    if (!mt.hasFormat || !sample.buffer) {
        return false;
    }
    const BitmapInfoHeader& bmi = mt.vih.bmiHeader;
    const int width = bmi.biWidth;
    // Only the size of biHeight is used, not its sign; the row order follows from the subtype.
    const int height = bmi.biHeight < 0 ? -bmi.biHeight : bmi.biHeight;
    const bool rgb32 = GuidEquals(mt.subtype, MEDIASUBTYPE_RGB32);
    const bool rgb24 = GuidEquals(mt.subtype, MEDIASUBTYPE_RGB24);
    if (width <= 0 || height <= 0 || (!rgb32 && !rgb24)) {
        return false;
    }
    const int stride = width * (rgb32 ? 4 : 3);
    // Rows are taken as packed, without padding: 320 x 240 RGB24 needs 960 x 240 = 230400 bytes.
    // The checks up to here run before the lock and leave the old picture in place.
    if (static_cast<int64_t>(stride) * height > sample.actualLength) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_image.width() != width || m_image.height() != height) {
        m_image = QImage(width, height, QImage::Format_RGB32);
        // The old picture is already gone here, so a failed allocation leaves the store empty.
        if (m_image.isNull()) {
            m_hasFrame = false;
            return false;
        }
    }
    if (rgb24) {
        // Bottom row first: the negative height turns the rows over.
        libyuv::RGB24ToARGB(sample.buffer, stride, m_image.bits(),
                            static_cast<int>(m_image.bytesPerLine()), width, -height);
    } else {
        for (int y = 0; y < height; ++y) {
            const uint32_t* src = reinterpret_cast<const uint32_t*>(sample.buffer + y * stride);
            uint32_t* dst = reinterpret_cast<uint32_t*>(m_image.scanLine(y));
            // The alpha byte of the samples is not meaningful; the picture is opaque.
            for (int x = 0; x < width; ++x) {
                dst[x] = src[x] | 0xFF000000u;
            }
        }
    }
    m_hasFrame = true;
    return true;
}

// Drops only the flag; the image memory stays and is reused when the next frame has the same size.
void CReelFrameStore::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hasFrame = false;
}

bool CReelFrameStore::HasFrame() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hasFrame;
}

QSize CReelFrameStore::FrameSize() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hasFrame ? m_image.size() : QSize();
}

bool CReelFrameStore::Paint(QPainter& painter, const QRectF& target, const QRectF& source) const {
    // Held for the whole draw, so Store cannot overwrite the rows being painted.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_hasFrame) {
        return false;
    }
    // Scales the normalized part to pixels: (0.25, 0, 0.5, 1) of a 640 x 480 picture becomes (160,
    // 0, 320, 480).
    const QRectF from(source.left() * m_image.width(), source.top() * m_image.height(),
                      source.width() * m_image.width(), source.height() * m_image.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, m_image, from);
    return true;
}

// The deep copy shares no pixels with m_image, so the next Store can write in place without QImage
// detaching first.
QImage CReelFrameStore::Snapshot() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hasFrame ? m_image.copy() : QImage();
}

// ---- CReelRendererInputPin ----

CReelRendererInputPin::CReelRendererInputPin(CReelVideoRenderer* renderer, const char* name)
    : CReelInputPin(renderer, name), m_renderer(renderer) {}

HRESULT CReelRendererInputPin::CheckMediaType(const ReelMediaType* mt) {
    return m_renderer->CheckMediaType(mt);
}

// The pin records the type first; the renderer takes its own copy only when that succeeded.
HRESULT CReelRendererInputPin::SetMediaType(const ReelMediaType* mt) {
    HRESULT hr = CReelPin::SetMediaType(mt);
    return Succeeded(hr) ? m_renderer->SetMediaType(mt) : hr;
}

HRESULT CReelRendererInputPin::CompleteConnect(CReelPin* peer) {
    return m_renderer->CompleteConnect(peer);
}

HRESULT CReelRendererInputPin::BreakConnect() { return m_renderer->BreakConnect(); }

HRESULT CReelRendererInputPin::Receive(CMediaSample* sample) { return m_renderer->Receive(sample); }

HRESULT CReelRendererInputPin::EndOfStream() { return m_renderer->EndOfStream(); }

// ---- CReelVideoRenderer ----

CReelVideoRenderer::CReelVideoRenderer(const plat::Guid& clsid)
    : CReelFilter(clsid), m_inputPin(new CReelRendererInputPin(this, "Input")) {}

CReelVideoRenderer::~CReelVideoRenderer() = default;

HRESULT CReelVideoRenderer::SetMediaType(const ReelMediaType* mt) {
    if (!mt) {
        return E_POINTER;
    }
    m_connectedType = *mt;
    return S_OK;
}

HRESULT CReelVideoRenderer::CompleteConnect(CReelPin*) { return S_OK; }

HRESULT CReelVideoRenderer::BreakConnect() {
    m_frames->Clear();
    return S_OK;
}

HRESULT CReelVideoRenderer::ChangeState(FilterState to) {
    FilterState from;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        from = m_state;
        m_state = to;
        // Going from paused to running also starts a new measurement; a Run while already running
        // leaves it alone.
        if (to == State_Running && from != State_Running) {
            m_streamStartMs = plat::TickCount64();
            m_framesDrawn = 0;
        }
    }
    m_stateCond.notify_all();
    if (from != to) {
        // Called with m_stateMutex released, because the mutex is not recursive and an override
        // may need it.
        OnStateChanged(from, to);
    }
    return S_OK;
}

HRESULT CReelVideoRenderer::Stop() { return ChangeState(State_Stopped); }

HRESULT CReelVideoRenderer::Pause() { return ChangeState(State_Paused); }

HRESULT CReelVideoRenderer::Run() { return ChangeState(State_Running); }

void CReelVideoRenderer::OnStateChanged(FilterState, FilterState) {}

// Draws the sample, then blocks while the state is paused. The state lock is released during the
// drawing, so a state change need not wait for it.
HRESULT CReelVideoRenderer::Receive(CMediaSample* sample) {
    if (!sample) {
        return E_POINTER;
    }
    bool running;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        if (m_state == State_Stopped) {
            return VFW_E_WRONG_STATE;
        }
        running = m_state == State_Running;
    }
    m_rendererLock.Lock(UINT32_MAX);
    DoRenderSample(sample);
    m_rendererLock.Unlock();

    std::unique_lock<std::mutex> lock(m_stateMutex);
    // Uses the state from before the drawing, so a frame shown during a pause is not counted even
    // if Run follows at once.
    if (running) {
        ++m_framesDrawn;
    }
    m_stateCond.wait(lock, [this] { return m_state != State_Paused; });
    return m_state == State_Stopped ? VFW_E_WRONG_STATE : S_OK;
}

HRESULT CReelVideoRenderer::EndOfStream() {
    // A paused or stopped renderer reports no completion.
    if (State() == State_Running) {
        NotifyEvent(EC_COMPLETE, S_OK, 0);
    }
    return S_OK;
}

HRESULT CReelVideoRenderer::get_AvgFrameRate(int* avgFrameRate) {
    if (!avgFrameRate) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // A start of 0 means the renderer has never run. 150 frames in 5000 ms give 150 x 100 x 1000 /
    // 5000 = 3000, that is 30.00 frames per second.
    const uint64_t elapsedMs = m_streamStartMs ? plat::TickCount64() - m_streamStartMs : 0;
    *avgFrameRate =
        elapsedMs ? static_cast<int>(m_framesDrawn * 100 * 1000 / elapsedMs) : 0;
    return S_OK;
}

// The call is queued to the thread m_guiContext lives on, so the renderer has to be created on the
// GUI thread. Qt drops calls still queued when m_guiContext is destroyed.
void CReelVideoRenderer::PostToGui(std::function<void()> fn) {
    QMetaObject::invokeMethod(&m_guiContext, std::move(fn), Qt::QueuedConnection);
}
