#pragma once

// A capture path in the shape of a filter graph: the filters added by name,
// the connected path source -> stage -> sink, its control (run, stop) and its
// event queue with window notification. While the path runs, a streaming
// thread waits for the device's pictures, passes each through the stage
// (colour conversion to bottom-up RGB24, or a DV decoder) and into the sink.
// A device that fails while streaming (unplugged: ENODEV) ends the thread and
// queues EC_ERRORABORT; whoever drains the events stops the path.

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "common/Worker.h"
#include "media/capture/CaptureFilters.h"
#include "platform/msgwin/MsgWindow.h"

class CDumpFilter;

// A filter between source and sink that turns the source's pictures into
// what the sink takes.
class IPathStage {
public:
    // The picture type the stage gives for a source type; false when it
    // cannot take that type.
    virtual bool OutputFor(const plat::V4l2PixFormat& in, AmMediaType* out) = 0;
    // Streaming thread. False drops the picture.
    virtual bool Process(const uint8_t* data, size_t length, const plat::V4l2PixFormat& in,
                         std::vector<uint8_t>* out) = 0;

protected:
    virtual ~IPathStage() = default;
};

// Colour conversion of every uncompressed or motion-JPEG picture type to
// bottom-up RGB24 (libyuv); RGB24 sources are only turned upright for the
// bottom-up layout.
class CColorConverter : public IBaseFilter, public IPathStage {
public:
    CColorConverter() : IBaseFilter(CLSID_ColorConverterDMO) {}
    bool OutputFor(const plat::V4l2PixFormat& in, AmMediaType* out) override;
    bool Process(const uint8_t* data, size_t length, const plat::V4l2PixFormat& in,
                 std::vector<uint8_t>* out) override;

private:
    ~CColorConverter() override = default;
    std::vector<uint8_t> m_argb;
};

class IMediaControl {
public:
    // S_OK once the path runs (also when it already ran).
    virtual HRESULT Run() = 0;
    virtual HRESULT Stop() = 0;
    virtual void AddRefControl() = 0;
    virtual void ReleaseControl() = 0;

protected:
    virtual ~IMediaControl() = default;
};

class IMediaEventEx {
public:
    // E_ABORT when no event is queued (timeout 0: no wait).
    virtual HRESULT GetEvent(long* code, intptr_t* param1, intptr_t* param2, long timeoutMs) = 0;
    virtual HRESULT FreeEventParams(long code, intptr_t param1, intptr_t param2) = 0;
    // Posts message (wParam 0, lParam param) to window for every queued
    // event; window 0 stops the notices.
    virtual HRESULT SetNotifyWindow(plat::WindowHandle window, uint32_t message, intptr_t param) = 0;
    virtual void AddRefEvent() = 0;
    virtual void ReleaseEvent() = 0;

protected:
    virtual ~IMediaEventEx() = default;
};

class CFilterGraph : public IMediaControl, public IMediaEventEx {
public:
    CFilterGraph();  // one reference
    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    int Release();

    // Adds a filter under name (the graph holds a reference).
    HRESULT AddFilter(IBaseFilter* filter, const std::string& name);
    HRESULT RemoveFilter(IBaseFilter* filter);
    IBaseFilter* FindFilterByName(const std::string& name) const;
    IBaseFilter* FindFilterByClsid(const plat::Guid& clsid) const;
    int FilterCount() const { return int(m_filters.size()); }

    // Connects source to sink through the converter of the graph, adding one
    // when the graph has none; VFW_E_CANNOT_RENDER when no stage takes the
    // source's pictures or the sink refuses them.
    HRESULT RenderStream(CSourceFilter* source, CDumpFilter* sink);
    // Connects source to sink through the given stage (a filter of the graph).
    HRESULT ConnectPath(CSourceFilter* source, IBaseFilter* stageFilter, IPathStage* stage, CDumpFilter* sink);
    bool IsConnected() const { return m_sink != nullptr; }

    HRESULT Run() override;
    HRESULT Stop() override;
    bool IsRunning() const { return m_running.load(std::memory_order_acquire); }
    void AddRefControl() override { AddRef(); }
    void ReleaseControl() override { Release(); }

    HRESULT GetEvent(long* code, intptr_t* param1, intptr_t* param2, long timeoutMs) override;
    HRESULT FreeEventParams(long, intptr_t, intptr_t) override { return S_OK; }
    HRESULT SetNotifyWindow(plat::WindowHandle window, uint32_t message, intptr_t param) override;
    void AddRefEvent() override { AddRef(); }
    void ReleaseEvent() override { Release(); }

    // Queues an event and notifies the window; any thread.
    void Notify(long code, intptr_t param1, intptr_t param2);

private:
    ~CFilterGraph() override;
    void StreamLoop();
    void Disconnect();

    std::atomic<int> m_refs{1};
    std::vector<IBaseFilter*> m_filters;
    CSourceFilter* m_source = nullptr;
    IBaseFilter* m_stageFilter = nullptr;
    IPathStage* m_stage = nullptr;
    CDumpFilter* m_sink = nullptr;
    plat::V4l2PixFormat m_sourceFormat;

    std::mutex m_controlLock;  // Run and Stop
    std::atomic<bool> m_running{false};

    struct Event {
        long code;
        intptr_t param1;
        intptr_t param2;
    };
    std::mutex m_eventLock;
    std::deque<Event> m_events;
    plat::WindowHandle m_notifyWindow = 0;
    uint32_t m_notifyMessage = 0;
    intptr_t m_notifyParam = 0;
    // The streaming thread ("camgrab-stream"); last: it ends before the rest goes.
    Worker m_streamer;
};
