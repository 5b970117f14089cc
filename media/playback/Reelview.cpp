/*
 * Feeds frames supplied by the host into the filter graph from a streaming thread. For each frame
 * after the first, FillBuffer2 offers a buffer and sleeps; the host fetches it with GetPending,
 * writes RGB24 rows and calls Commit, which wakes the thread to finish the sample. Pause and stop
 * requests travel through the same signals. The pin negotiates its type and buffer only in
 * PLAY_STATE_PLAY, so PleaseStart has to come before a reconnect after a pause or stop. CReelview
 * ties the thread to its state: Pause from stopped starts it, Stop joins it.
 */
#include "media/playback/Reelview.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#include "Folders.h"
#include "IReelview.h"
#include "common/MyBufferMgr.h"
#include "media/playback/ReelviewLog.h"
#include "media/playback/ReelviewUtils.h"

// The stream's constructor takes the staging buffer from this manager and the destructor hands it
// back.
extern CMyBufferMgr g_reelviewBufferMgr;

namespace {

// The staging buffer carries this much slack beyond one RGB24 frame.
constexpr int kStagingSlackBytes = 100;

std::string ConveneIniPath() { return GetOBLocalDir("/ConveneIni") + "/Convene.ini"; }

// Largest side product for which width x height x 4 and the staging size still fit an int.
bool SizeFits(int width, int height) {
    if (width <= 0 || height <= 0) {
        return false;
    }
    // For a square frame the limit lies at 23170: 23170 x 23170 x 4 + 100 = 2147395700 fits, while
    // 23171 does not. The stream's constructor multiplies in plain int and relies on this check.
    return static_cast<int64_t>(width) * height * 4 + kStagingSlackBytes <= INT_MAX;
}

}  // namespace

// ---- CReelviewStream ----

CReelviewStream::CReelviewStream(HRESULT* phr, CReelview* filter, const char* pinName,
                                 int nWidth, int nHeight)
    : CReelOutputPin(filter, pinName),
      m_bRGB32Render(ReadIniInt(ConveneIniPath(), "CONFIG", "rgb32_render", 1) != 0),
      m_iHeight(nHeight),
      m_iWidth(nWidth),
      m_iSampleSize(nWidth * nHeight * (m_bRGB32Render ? 4 : 3)) {
    // m_iSampleSize is computed from m_bRGB32Render, so the class must declare the flag first:
    // members are initialised in declaration order. At 640 x 480 a sample takes 1228800 bytes as
    // RGB32 and 921600 as RGB24.
    m_bmiHeader.biSize = sizeof(BitmapInfoHeader);
    m_bmiHeader.biWidth = nWidth;
    m_bmiHeader.biHeight = nHeight;
    m_bmiHeader.biPlanes = 1;
    m_bmiHeader.biBitCount = m_bRGB32Render ? 32 : 24;
    m_bmiHeader.biCompression = BI_RGB;
    m_bmiHeader.biSizeImage = static_cast<uint32_t>(m_iSampleSize);
    // The host writes RGB24 in both modes. RGB32 output therefore needs a separate buffer to
    // convert from, 921700 bytes at 640 x 480.
    if (m_bRGB32Render) {
        m_pStaging = g_reelviewBufferMgr.GetBuffer(nWidth * nHeight * 3 + kStagingSlackBytes);
        if (!m_pStaging && phr) {
            *phr = E_OUTOFMEMORY;
        }
    }
    ReelvLogInfo("reelv - CReelviewStream::CReelviewStream() this=%p m_bRGB32Render=%d "
                 "m_iPlayState = PLAY_STATE_PLAY",
                 static_cast<void*>(this), m_bRGB32Render ? 1 : 0);
}

// The thread has to be joined before the staging buffer goes back, since it may still be
// converting from it.
CReelviewStream::~CReelviewStream() {
    Inactive();
    if (m_pStaging) {
        g_reelviewBufferMgr.ReleaseBuffer(m_pStaging);
        m_pStaging = nullptr;
    }
}

// Also drops a pause request the stream has not taken yet, which would otherwise pause it again at
// its next wait for the host.
void CReelviewStream::PleaseStart() {
    m_signals.Lock()->pause = false;
    m_iPlayState = PLAY_STATE_PLAY;
    ReelvLogInfo("reelv - CReelviewStream::PleaseStart() this=%p m_iPlayState = PLAY_STATE_PLAY",
                 static_cast<void*>(this));
}

void CReelviewStream::PleasePause() {
    ReelvLogInfo("reelv - CReelviewStream::PleasePause() this=%p m_iPlayState = %d",
                 static_cast<void*>(this), m_iPlayState.load());
    // Only the request is set here. m_iPlayState changes later, when the streaming thread takes
    // the request in WaitForHost.
    m_signals.Lock()->pause = true;
    m_streamer.Wake();
}

void CReelviewStream::PleaseStop() {
    ReelvLogInfo("reelv - CReelviewStream::PleaseStop() this=%p m_iPlayState = %d",
                 static_cast<void*>(this), m_iPlayState.load());
    m_signals.Lock()->stop = true;
    m_streamer.Wake();
}

// Returns the buffer the host may fill now, or null with size 0 when no frame is wanted. The
// stream keeps ownership, and the pointer is good only until Commit, a pause or a stop.
uint8_t* CReelviewStream::GetPending(int* pSize) {
    m_handOverLock.Lock(UINT32_MAX);
    uint8_t* buffer = m_pPending;
    if (pSize) {
        *pSize = buffer ? m_iPendingSize : 0;
    }
    m_handOverLock.Unlock();
    return buffer;
}

void CReelviewStream::Commit() {
    m_handOverLock.Lock(UINT32_MAX);
    // A Commit with nothing pending is ignored; otherwise its flag would stay set and release the
    // next frame before the host had filled it.
    const bool waiting = m_pPending != nullptr;
    if (waiting) {
        m_pPending = nullptr;
        m_iPendingSize = 0;
        // The signals are locked inside the hand-over lock here. Code that needs both must keep
        // this order, or two threads can block each other.
        m_signals.Lock()->committed = true;
        m_streamer.Wake();
    }
    m_handOverLock.Unlock();
}

// Takes one request per call and clears it. A commit goes before a stop and a stop before a pause,
// so a frame already committed is still finished and the other request waits for the next call.
// The flags are read before each sleep, so a request made earlier is noticed without a new wake.
CReelviewStream::HostSignal CReelviewStream::WaitForHost() {
    for (;;) {
        {
            auto s = m_signals.Lock();
            if (s->committed) {
                s->committed = false;
                return HostSignal::kCommitted;
            }
            if (s->stop) {
                s->stop = false;
                return HostSignal::kStop;
            }
            if (s->pause) {
                s->pause = false;
                return HostSignal::kPause;
            }
        }
        if (m_streamer.WaitForWake()) return HostSignal::kStop;  // the filter stops
    }
}

// Produces one sample on the streaming thread. The first is black and does not involve the host;
// each later one waits for a commit, a pause or a stop. The hand-over lock is never held during
// that wait, because GetPending and Commit need it.
HRESULT CReelviewStream::FillBuffer2(CMediaSample* sample) {
    const int state = m_iPlayState;
    // The sample is left as it is. When the next filter is a paused CReelVideoRenderer, its
    // Receive blocks and keeps the streaming loop from spinning.
    if (state == PLAY_STATE_PAUSE) {
        ReelvLogInfo("reelv - CReelviewStream::FillBuffer2() this=%p m_iPlayState == "
                     "PLAY_STATE_PAUSE return S_OK",
                     static_cast<void*>(this));
        return S_OK;
    }
    if (state == PLAY_STATE_STOP) {
        ReelvLogInfo("reelv - CReelviewStream::FillBuffer2() this=%p m_iPlayState == "
                     "PLAY_STATE_STOP return E_FAIL",
                     static_cast<void*>(this));
        return E_FAIL;
    }
    if (!sample) {
        return E_FAIL;
    }

    bool firstSample = false;
    m_handOverLock.Lock(UINT32_MAX);
    // Despite its name, m_bFirstSample turns true once the first sample has been made.
    if (!m_bFirstSample) {
        m_bFirstSample = true;
        firstSample = true;
        if (sample->buffer && sample->size > 0) {
            // Zero bytes are black in both RGB formats; the smaller size keeps the fill inside the
            // buffer.
            const int black = std::min<int>(sample->size, static_cast<int>(m_bmiHeader.biSizeImage));
            std::memset(sample->buffer, 0, static_cast<size_t>(black));
        }
    } else {
        if (!sample->buffer || sample->size <= 0) {
            m_handOverLock.Unlock();
            return E_FAIL;
        }
        // In RGB32 mode the host gets the staging buffer, and its reported size leaves out the
        // slack. In RGB24 mode it writes straight into the sample, so no conversion follows.
        if (m_bRGB32Render) {
            m_pPending = m_pStaging;
            m_iPendingSize = m_iWidth * m_iHeight * 3;
        } else {
            m_pPending = sample->buffer;
            m_iPendingSize = sample->size;
        }
    }
    m_handOverLock.Unlock();

    if (!firstSample) {
        const HostSignal signal = WaitForHost();
        // After a commit the pending pointer is already cleared by Commit.
        if (signal != HostSignal::kCommitted) {
            // The buffer no longer waits: a host must not write into it now.
            m_handOverLock.Lock(UINT32_MAX);
            m_pPending = nullptr;
            m_iPendingSize = 0;
            m_handOverLock.Unlock();
        }
        if (signal == HostSignal::kStop) {
            m_iPlayState = PLAY_STATE_STOP;
            ReelvLogInfo("reelv - CReelviewStream::FillBuffer2() this=%p m_iPlayState = "
                         "PLAY_STATE_STOP",
                         static_cast<void*>(this));
            return E_FAIL;
        }
        // S_OK, not an error code, because a pause must not look like a failed stream.
        if (signal == HostSignal::kPause) {
            m_iPlayState = PLAY_STATE_PAUSE;
            ReelvLogInfo("reelv - CReelviewStream::FillBuffer2() this=%p m_iPlayState = "
                         "PLAY_STATE_PAUSE",
                         static_cast<void*>(this));
            return S_OK;
        }
        if (m_bRGB32Render) {
            if (!sample->buffer || sample->size <= 0) {
                return E_FAIL;
            }
            // The host's rows come bottom first; a negative height turns them over.
            const int height = m_bFlip ? m_iHeight : -m_iHeight;
            // The target row length is the buffer size over the height: 1228800 / 480 = 2560
            // bytes, or 640 x 4. This holds because DecideBufferSize accepts only a buffer of
            // exactly one frame. Without m_bFlip the result is top row first, as CReelFrameStore
            // expects for RGB32.
            OB_RGB24ToRGB32(m_pStaging, m_iWidth * 3, sample->buffer, sample->size / m_iHeight,
                            m_iWidth, height);
        }
    }

    // CReelFrameStore refuses a sample whose actualLength is shorter than the picture, so the full
    // size must be set.
    sample->actualLength = sample->size;
    sample->hasTime = false;
    sample->syncPoint = false;
    return S_OK;
}

// Offers a single type, at position 0. VFW_S_NO_MORE_ITEMS is a success code, so a caller looping
// over positions has to compare for it and not just test for failure.
HRESULT CReelviewStream::GetMediaType(int position, ReelMediaType* mt) {
    WCritSec& lock = m_filter->FilterLock();
    lock.Lock(UINT32_MAX);
    HRESULT hr = S_OK;
    if (m_iPlayState != PLAY_STATE_PLAY) {
        hr = E_FAIL;
    } else if (!mt) {
        hr = E_POINTER;
    } else if (position < 0) {
        hr = E_INVALIDARG;
    } else if (position > 0) {
        hr = VFW_S_NO_MORE_ITEMS;
    } else {
        *mt = ReelMediaType{};
        mt->majortype = MEDIATYPE_Video;
        mt->subtype = m_bRGB32Render ? MEDIASUBTYPE_RGB32 : MEDIASUBTYPE_RGB24;
        mt->formattype = FORMAT_VideoInfo;
        mt->hasFormat = true;
        mt->vih.bmiHeader = m_bmiHeader;
        mt->lSampleSize = m_bmiHeader.biSizeImage;
        mt->bFixedSizeSamples = true;
        mt->bTemporalCompression = false;
    }
    lock.Unlock();
    return hr;
}

// Accepts only the subtype of the configured mode; the dimensions are not compared.
HRESULT CReelviewStream::CheckMediaType(const ReelMediaType* mt) {
    WCritSec& lock = m_filter->FilterLock();
    lock.Lock(UINT32_MAX);
    HRESULT hr = E_INVALIDARG;
    if (m_iPlayState != PLAY_STATE_PLAY) {
        hr = E_FAIL;
    } else if (mt && GuidEquals(mt->majortype, MEDIATYPE_Video) &&
               GuidEquals(mt->subtype, m_bRGB32Render ? MEDIASUBTYPE_RGB32 : MEDIASUBTYPE_RGB24) &&
               GuidEquals(mt->formattype, FORMAT_VideoInfo)) {
        hr = S_OK;
    }
    lock.Unlock();
    return hr;
}

HRESULT CReelviewStream::SetMediaType(const ReelMediaType* mt) {
    if (m_iPlayState != PLAY_STATE_PLAY) {
        return E_FAIL;
    }
    WCritSec& lock = m_filter->FilterLock();
    lock.Lock(UINT32_MAX);
    const HRESULT hr = CReelPin::SetMediaType(mt);
    lock.Unlock();
    return hr;
}

HRESULT CReelviewStream::DecideBufferSize(CReelAllocator* allocator, AllocatorProperties* request) {
    if (m_iPlayState != PLAY_STATE_PLAY) {
        return E_FAIL;
    }
    if (!allocator || !request) {
        return E_POINTER;
    }
    WCritSec& lock = m_filter->FilterLock();
    lock.Lock(UINT32_MAX);
    request->cBuffers = 1;
    request->cbBuffer = m_iSampleSize;
    request->cbAlign = 1;
    request->cbPrefix = 0;
    AllocatorProperties actual;
    HRESULT hr = allocator->SetProperties(*request, &actual);
    // Anything but one buffer of exactly one frame is refused, as FillBuffer2 derives its row
    // length from the buffer size.
    if (Succeeded(hr) && (actual.cBuffers != 1 || actual.cbBuffer != m_iSampleSize)) {
        hr = E_FAIL;
    }
    lock.Unlock();
    return hr;
}

// An exception from downstream ends here and not in the streaming loop: that frame is given up,
// and S_OK lets the loop go on with the next.
HRESULT CReelviewStream::Deliver(CMediaSample* sample) {
    if (!ConnectedTo()) {
        return VFW_E_NOT_CONNECTED;
    }
    try {
        return CReelOutputPin::Deliver(sample);
    } catch (...) {
        ReelvLogError("reelv - CReelviewStream::Deliver Error=%d", errno);
        return S_OK;
    }
}

// Does nothing when a thread is already there, so two loops never share the one sample buffer.
HRESULT CReelviewStream::Active() {
    if (m_streamer.HasThread()) {
        return S_OK;
    }
    return m_streamer.Start("reelview-play", [this] { StreamingLoop(); }) ? S_OK : E_OUTOFMEMORY;
}

// Must not be called from the streaming thread, which would then join itself. Join also waits for
// a Deliver in progress, and a paused CReelVideoRenderer holds that call until it stops; this is
// why downstream filters have to change state first.
HRESULT CReelviewStream::Inactive() {
    if (!m_streamer.HasThread()) {
        return S_OK;
    }
    // A stopped filter's stream is stopped: this also ends a wait for the host
    // when the player did not ask for the stop first.
    m_signals.Lock()->stop = true;
    m_streamer.RequestStop();
    m_streamer.Join();
    return S_OK;
}

// Runs until a stop request or the first result other than S_OK. Each round takes the buffer,
// fills it and delivers it, all on this thread.
void CReelviewStream::StreamingLoop() {
    while (!m_streamer.StopRequested()) {
        CMediaSample* sample = nullptr;
        if (Failed(GetDeliveryBuffer(&sample))) {
            break;
        }
        HRESULT hr = FillBuffer(sample);
        if (hr == S_OK) {
            hr = Deliver(sample);
            // Ends without an event, since a renderer that has been stopped refuses samples with
            // VFW_E_WRONG_STATE in normal use.
            if (hr != S_OK) {
                break;
            }
        } else if (hr == S_FALSE) {
            DeliverEndOfStream();
            break;
        } else {
            // On failure downstream still gets its end of stream, then the graph gets the HRESULT
            // as the first event parameter.
            DeliverEndOfStream();
            m_filter->NotifyEvent(EC_ERRORABORT, hr, 0);
            break;
        }
    }
}

// ---- CReelview ----

CReelview::CReelview() : CReelFilter(CLSID_Reelview) {}

// The thread uses the filter's lock and event queue through m_filter, so it is joined while the
// filter is still whole.
CReelview::~CReelview() {
    if (m_stream) {
        m_stream->Inactive();
    }
}

// Returns null on failure, with the reason in phr when the caller passed one. The result is
// tracked in a local hr, so a null phr does not hide an error.
std::shared_ptr<CReelview> CReelview::CreateInstance(HRESULT* phr, int nWidth, int nHeight) {
    HRESULT hr = S_OK;
    std::shared_ptr<CReelview> filter;
    if (!SizeFits(nWidth, nHeight)) {
        hr = E_INVALIDARG;
    } else {
        filter.reset(new (std::nothrow) CReelview());
        if (!filter) {
            hr = E_OUTOFMEMORY;
        } else {
            filter->FilterLock().Lock(UINT32_MAX);
            filter->m_stream.reset(new (std::nothrow)
                                       CReelviewStream(&hr, filter.get(), "Reel View", nWidth, nHeight));
            // Unlocked before the reset below, which destroys the filter together with this lock.
            filter->FilterLock().Unlock();
            if (!filter->m_stream && Succeeded(hr)) {
                hr = E_OUTOFMEMORY;
            }
            // Covers a stream that was created but found no staging buffer: its constructor
            // reports that only through hr.
            if (Failed(hr)) {
                filter.reset();
            }
        }
    }
    if (phr) {
        *phr = hr;
    }
    return filter;
}

CReelPin* CReelview::GetPin(int index) { return index == 0 ? m_stream.get() : nullptr; }

HRESULT CReelview::Pause() {
    // An unconnected filter changes state without a thread. The thread starts before the state
    // changes, so a failed start leaves the filter stopped.
    if (State() == State_Stopped && m_stream && m_stream->ConnectedTo()) {
        HRESULT hr = m_stream->Active();
        if (Failed(hr)) {
            return hr;
        }
    }
    return CReelFilter::Pause();
}

// From stopped it passes through Pause, the one place that starts the thread; from paused only the
// state changes.
HRESULT CReelview::Run() {
    if (State() == State_Stopped) {
        HRESULT hr = Pause();
        if (Failed(hr)) {
            return hr;
        }
    }
    return CReelFilter::Run();
}

// The state changes first, then the thread is joined. A second Stop finds no thread and returns at
// once.
HRESULT CReelview::Stop() {
    CReelFilter::Stop();
    if (m_stream) {
        m_stream->Inactive();
    }
    return S_OK;
}
