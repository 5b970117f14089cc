/*
 * Runs a capture path from a V4L2 source through a converting stage to a dump sink on its own
 * streaming thread. ConnectPath fixes the format and stores the path, Run starts the device, the
 * sink and then StreamLoop, and Stop joins the thread before it stops sink and device. The loop
 * reads the path members without a lock, so they may change only while no thread runs. Device
 * errors are queued by Notify, announced by a window message and fetched with GetEvent.
 */
#include "media/capture/CaptureGraph.h"

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/video_common.h>

#include <algorithm>
#include <cerrno>

#include "media/capture/Dump.h"
#include "media/capture/VidevLog.h"

namespace {

// Driver buffers asked for: enough to ride out a slow callback.
constexpr uint32_t kStreamBuffers = 4;
// How long the streaming thread waits for a picture before it looks at its
// stop flag again.
constexpr int kFrameWaitMs = 100;

// libyuv's name of a V4L2 picture type that it converts to ARGB; 0 for none.
uint32_t LibyuvFourcc(uint32_t fourcc) {
    // BGR24 and RGB24 are left out because CColorConverter handles them without the ARGB step.
    switch (fourcc) {
    case plat::kFourccYUYV: return libyuv::FOURCC_YUY2;
    case plat::kFourccUYVY: return libyuv::FOURCC_UYVY;
    case plat::kFourccYU12: return libyuv::FOURCC_I420;
    case plat::kFourccNV12: return libyuv::FOURCC_NV12;
    case plat::kFourccMJPG:
    case plat::kFourccJPEG: return libyuv::FOURCC_MJPG;
    case plat::kFourccRGB565: return libyuv::FOURCC_RGBP;
    case plat::kFourccRGB555: return libyuv::FOURCC_RGBO;
    case plat::kFourccBGR32: return libyuv::FOURCC_ARGB;
    default: return 0;
    }
}

}  // namespace

bool CColorConverter::OutputFor(const plat::V4l2PixFormat& in, AmMediaType* out) {
    if (in.width <= 0 || in.height <= 0) {
        return false;
    }
    if (in.fourcc != plat::kFourccBGR24 && in.fourcc != plat::kFourccRGB24 && !LibyuvFourcc(in.fourcc)) {
        return false;
    }
    *out = AmMediaType{};
    out->subtype = plat::kFourccBGR24;
    out->formatType = FormatType::kVideoInfo;
    out->width = in.width;
    out->height = in.height;
    out->bitCount = 24;
    out->sizeImage = uint32_t(in.width) * uint32_t(in.height) * 3;
    return true;
}

bool CColorConverter::Process(const uint8_t* data, size_t length, const plat::V4l2PixFormat& in,
                              std::vector<uint8_t>* out) {
    const int w = in.width, h = in.height;
    const size_t rgbBytes = size_t(w) * size_t(h) * 3;
    out->resize(rgbBytes);
    uint8_t* dst = out->data();
    // Bottom-up: the source's first row becomes the last.
    if (in.fourcc == plat::kFourccBGR24 || in.fourcc == plat::kFourccRGB24) {
        int stride = in.bytesPerLine ? int(in.bytesPerLine) : w * 3;
        // The last row may lack its padding: a 2x2 picture with a stride of 8 needs 8 + 6 = 14
        // bytes, not 16.
        if (length < size_t(stride) * size_t(h - 1) + size_t(w) * 3) {
            return false;
        }
        if (in.fourcc == plat::kFourccBGR24) {
            // The negative height makes libyuv flip the rows; the width is given in bytes because
            // CopyPlane works on single-byte samples.
            libyuv::CopyPlane(data, stride, dst, w * 3, w * 3, -h);
        } else {
            // RAW is red first in memory and RGB24 blue first, so this swaps the colours as it
            // flips.
            libyuv::RAWToRGB24(data, stride, dst, w * 3, w, -h);
        }
        return true;
    }
    uint32_t fourcc = LibyuvFourcc(in.fourcc);
    if (!fourcc) {
        return false;
    }
    m_argb.resize(size_t(w) * size_t(h) * 4);
    if (libyuv::ConvertToARGB(data, length, m_argb.data(), w * 4, 0, 0, w, h, w, h,
                              libyuv::kRotate0, fourcc) != 0) {
        return false;
    }
    return libyuv::ARGBToRGB24(m_argb.data(), w * 4, dst, w * 3, w, -h) == 0;
}

CFilterGraph::CFilterGraph() = default;

int CFilterGraph::Release() {
    int left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        delete this;
    }
    return left;
}

CFilterGraph::~CFilterGraph() {
    // The thread has to end before the path references go, since StreamLoop uses them to the last;
    // the list's own references follow.
    Stop();
    Disconnect();
    for (IBaseFilter* f : m_filters) {
        f->Release();
    }
}

HRESULT CFilterGraph::AddFilter(IBaseFilter* filter, const std::string& name) {
    if (!filter) {
        return E_POINTER;
    }
    // Each filter is listed once, so RemoveFilter can drop one entry and one reference.
    if (std::find(m_filters.begin(), m_filters.end(), filter) != m_filters.end()) {
        return E_INVALIDARG;
    }
    filter->AddRef();
    filter->SetGraphName(name);
    m_filters.push_back(filter);
    return S_OK;
}

HRESULT CFilterGraph::RemoveFilter(IBaseFilter* filter) {
    auto it = std::find(m_filters.begin(), m_filters.end(), filter);
    if (it == m_filters.end()) {
        return E_FAIL;
    }
    if (filter == m_source || filter == m_stageFilter || filter == m_sink) {
        Stop();
        Disconnect();
    }
    m_filters.erase(it);
    filter->Release();
    return S_OK;
}

IBaseFilter* CFilterGraph::FindFilterByName(const std::string& name) const {
    for (IBaseFilter* f : m_filters) {
        if (f->GraphName() == name) {
            return f;
        }
    }
    return nullptr;
}

IBaseFilter* CFilterGraph::FindFilterByClsid(const plat::Guid& clsid) const {
    for (IBaseFilter* f : m_filters) {
        if (f->GetClassID() == clsid) {
            return f;
        }
    }
    return nullptr;
}

void CFilterGraph::Disconnect() {
    SafeRelease(m_source);
    SafeRelease(m_stageFilter);
    m_stage = nullptr;
    SafeRelease(m_sink);
}

HRESULT CFilterGraph::ConnectPath(CSourceFilter* source, IBaseFilter* stageFilter, IPathStage* stage,
                                  CDumpFilter* sink) {
    if (!source || !stageFilter || !stage || !sink) {
        return E_POINTER;
    }
    if (m_sink) {
        return E_INVALIDARG;  // already connected
    }
    // The checks come before the first member is set, so a failed connection leaves the graph
    // unconnected. The format read here is the one StreamLoop uses for each picture; a change on
    // the device afterwards needs a new connection.
    plat::V4l2PixFormat fmt;
    int err = source->Device().GetFormat(&fmt);
    if (err) {
        return HresultFromErrno(err);
    }
    AmMediaType out;
    if (!stage->OutputFor(fmt, &out)) {
        return VFW_E_CANNOT_RENDER;
    }
    CDumpInputPin* pin = sink->GetPin(0);
    if (!pin || Failed(pin->ReceiveConnection(out))) {
        return VFW_E_CANNOT_RENDER;
    }
    m_sourceFormat = fmt;
    m_source = source;
    m_source->AddRef();
    m_stageFilter = stageFilter;
    m_stageFilter->AddRef();
    // Kept without a reference of its own: stageFilter has to keep the stage alive.
    m_stage = stage;
    m_sink = sink;
    m_sink->AddRef();
    return S_OK;
}

HRESULT CFilterGraph::RenderStream(CSourceFilter* source, CDumpFilter* sink) {
    if (!source || !sink) {
        return E_POINTER;
    }
    CColorConverter* converter = static_cast<CColorConverter*>(FindFilterByClsid(CLSID_ColorConverterDMO));
    bool added = false;
    if (!converter) {
        converter = new CColorConverter();
        AddFilter(converter, "Color Converter");
        // The creator's reference is given up, so the count goes 1, 2, 1 and the graph's list is
        // the owner.
        converter->Release();
        added = true;
    }
    HRESULT hr = ConnectPath(source, converter, converter, sink);
    if (Failed(hr) && added) {
        RemoveFilter(converter);
    }
    return hr;
}

HRESULT CFilterGraph::Run() {
    std::lock_guard<std::mutex> lock(m_controlLock);
    // The flag is cleared by Stop or a failed start, not by the thread, so a path ended by a
    // device error needs Stop before it can run again.
    if (m_running.load(std::memory_order_acquire)) {
        return S_OK;
    }
    if (!m_sink) {
        return S_OK;  // nothing connected: an empty graph runs trivially
    }
    m_streamer.Join();  // a thread that ended on a device error, or stopped itself
    int err = m_source->Device().StartStreaming(kStreamBuffers);
    if (err) {
        return HresultFromErrno(err);
    }
    // The sink runs before the thread starts, so it is ready for the first picture; a failed
    // thread start undoes the steps.
    m_sink->Run();
    m_running.store(true, std::memory_order_release);
    if (!m_streamer.Start("camgrab-stream", [this] { StreamLoop(); })) {
        m_sink->Stop();
        m_source->Device().StopStreaming();
        m_running.store(false, std::memory_order_release);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CFilterGraph::Stop() {
    std::lock_guard<std::mutex> lock(m_controlLock);
    m_streamer.RequestStop();
    m_streamer.Join();  // from the thread itself (a sink's stop): it ends once the call returns
    if (m_sink) {
        m_sink->Stop();
    }
    if (m_source) {
        m_source->Device().StopStreaming();
    }
    m_running.store(false, std::memory_order_release);
    return S_OK;
}

void CFilterGraph::StreamLoop() {
    plat::V4l2Device& device = m_source->Device();
    CDumpInputPin* pin = m_sink->GetPin(0);
    std::vector<uint8_t> picture;
    while (!m_streamer.StopRequested()) {
        int err = device.WaitFrame(kFrameWaitMs);
        if (err == ETIMEDOUT) {
            continue;
        }
        plat::V4l2Buffer buffer;
        if (!err) {
            err = device.Dequeue(&buffer);
            if (err == EAGAIN) {
                continue;
            }
        }
        if (!err) {
            // A damaged or unconvertible picture is dropped, yet its buffer still goes back below,
            // or the driver would run out of its few buffers.
            if (!buffer.error && m_stage->Process(buffer.data, buffer.bytesUsed, m_sourceFormat, &picture)) {
                MediaSample sample;
                // Points into the vector that the next turn overwrites, so the sink has to use or
                // copy the data within Receive.
                sample.data = picture.data();
                sample.actualLength = long(picture.size());
                pin->Receive(sample);
            }
            err = device.Requeue(buffer);
        }
        if (err) {
            if (!m_streamer.StopRequested()) {
                VidevLogWarn("videv - %s() dev=%s errno=%d", LOG_FN, device.DevNode().c_str(), err);
                Notify(EC_ERRORABORT, HresultFromErrno(err), 0);
            }
            break;
        }
    }
}

void CFilterGraph::Notify(long code, intptr_t param1, intptr_t param2) {
    std::lock_guard<std::mutex> lock(m_eventLock);
    // Queued before the message is posted, so the receiver finds it. The message carries no event
    // data, and one drain may take several events, leaving later messages with an empty queue.
    m_events.push_back({code, param1, param2});
    if (m_notifyWindow) {
        plat::PostMessage(m_notifyWindow, m_notifyMessage, 0, m_notifyParam);
    }
}

HRESULT CFilterGraph::GetEvent(long* code, intptr_t* param1, intptr_t* param2, long) {
    if (!code || !param1 || !param2) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> lock(m_eventLock);
    if (m_events.empty()) {
        // An empty queue answers at once, as the timeout argument is not used; this is what ends a
        // caller's draining loop.
        return E_ABORT;
    }
    const Event& e = m_events.front();
    *code = e.code;
    *param1 = e.param1;
    *param2 = e.param2;
    m_events.pop_front();
    return S_OK;
}

HRESULT CFilterGraph::SetNotifyWindow(plat::WindowHandle window, uint32_t message, intptr_t param) {
    // Taken under Notify's lock, so a post never mixes an old window with a new parameter. With
    // window 0 events are still queued, just not announced.
    std::lock_guard<std::mutex> lock(m_eventLock);
    m_notifyWindow = window;
    m_notifyMessage = message;
    m_notifyParam = param;
    return S_OK;
}
