#pragma once

// The small filter graph of the player: filters with pins, media-type
// negotiation, a one-buffer allocator per output pin, state changes and the
// event queue. Filters are shared (the graph and the player may both hold
// one). Graph and filter state changes run on the host's GUI thread; samples
// travel on the source's streaming thread.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/WCritSec.h"
#include "media/playback/ReelviewTypes.h"

class QObject;
class QWidget;
class CReelFilter;
class CReelGraph;

enum class PinDirection { kInput, kOutput };

// One buffer travelling downstream.
struct CMediaSample {
    uint8_t* buffer = nullptr;
    int32_t size = 0;
    int32_t actualLength = 0;
    bool hasTime = false;
    bool syncPoint = true;
};

struct AllocatorProperties {
    int32_t cBuffers = 0;
    int32_t cbBuffer = 0;
    int32_t cbAlign = 0;
    int32_t cbPrefix = 0;
};

// Holds the one sample buffer of an output pin.
class CReelAllocator {
public:
    // Takes count, size, alignment 1 and prefix 0 as asked; more than one
    // buffer is granted as one (the path never holds more than one frame).
    HRESULT SetProperties(const AllocatorProperties& request, AllocatorProperties* actual);
    CMediaSample* GetBuffer();  // null when no buffer was set up
    void Free();

private:
    std::vector<uint8_t> m_data;
    CMediaSample m_sample;
    bool m_ready = false;
};

class CReelPin {
public:
    CReelPin(CReelFilter* filter, const char* name, PinDirection direction);
    virtual ~CReelPin();
    CReelPin(const CReelPin&) = delete;
    CReelPin& operator=(const CReelPin&) = delete;

    PinDirection Direction() const { return m_direction; }
    const std::string& Name() const { return m_name; }
    CReelFilter* Filter() const { return m_filter; }
    CReelPin* ConnectedTo() const { return m_peer; }
    // The connection's media type; E_FAIL when not connected.
    HRESULT ConnectionMediaType(ReelMediaType* mt) const;

    // Types this pin proposes, by position; VFW_S_NO_MORE_ITEMS past the end.
    virtual HRESULT GetMediaType(int position, ReelMediaType* mt);
    virtual HRESULT CheckMediaType(const ReelMediaType* mt) = 0;
    virtual HRESULT SetMediaType(const ReelMediaType* mt);
    virtual HRESULT CompleteConnect(CReelPin* peer);
    virtual HRESULT BreakConnect();

    // Breaks the connection on both sides. Graph thread, stopped graph.
    void Disconnect();

protected:
    friend class CReelOutputPin;
    CReelFilter* m_filter;
    std::string m_name;
    PinDirection m_direction;
    CReelPin* m_peer = nullptr;
    ReelMediaType m_mt;
};

class CReelInputPin : public CReelPin {
public:
    CReelInputPin(CReelFilter* filter, const char* name) : CReelPin(filter, name, PinDirection::kInput) {}
    // Streaming thread.
    virtual HRESULT Receive(CMediaSample* sample) = 0;
    virtual HRESULT EndOfStream() { return S_OK; }
};

class CReelOutputPin : public CReelPin {
public:
    CReelOutputPin(CReelFilter* filter, const char* name) : CReelPin(filter, name, PinDirection::kOutput) {}
    ~CReelOutputPin() override;

    // Negotiates a type with input, sets up the buffer and completes both ends.
    HRESULT Connect(CReelInputPin* input);
    virtual HRESULT DecideBufferSize(CReelAllocator* allocator, AllocatorProperties* request) = 0;
    HRESULT GetDeliveryBuffer(CMediaSample** sample);
    // Streaming thread: hands the sample to the connected input pin.
    virtual HRESULT Deliver(CMediaSample* sample);
    HRESULT DeliverEndOfStream();

protected:
    HRESULT BreakConnect() override;
    CReelAllocator m_allocator;
};

// The optional faces of a filter, as the player asks for them.
class IReelVideoWindow {
public:
    virtual HRESULT put_Owner(QWidget* owner) = 0;
    virtual HRESULT put_MessageDrain(QWidget* drain) = 0;
    virtual HRESULT put_WindowStyle(long style) = 0;
    virtual HRESULT put_Visible(bool visible) = 0;
    virtual HRESULT put_AutoShow(bool autoShow) = 0;

protected:
    ~IReelVideoWindow() = default;
};

class IReelQualProp {
public:
    // Frames drawn per second x 100 since streaming began.
    virtual HRESULT get_AvgFrameRate(int* avgFrameRate) = 0;

protected:
    ~IReelQualProp() = default;
};

class IReelOverlay {
public:
    virtual HRESULT GetWindowHandle(QWidget** window) = 0;

protected:
    ~IReelOverlay() = default;
};

// Window styles kept by the video windows (only child-ness matters here).
constexpr long WS_CHILD = 0x40000000;
constexpr long WS_CLIPSIBLINGS = 0x04000000;
constexpr long WS_CLIPCHILDREN = 0x02000000;
constexpr long WS_OVERLAPPEDWINDOW = 0x00CF0000;

class CReelFilter {
public:
    explicit CReelFilter(const plat::Guid& clsid) : m_clsid(clsid) {}
    virtual ~CReelFilter() = default;
    CReelFilter(const CReelFilter&) = delete;
    CReelFilter& operator=(const CReelFilter&) = delete;

    const plat::Guid& ClassId() const { return m_clsid; }
    virtual int GetPinCount() = 0;
    virtual CReelPin* GetPin(int index) = 0;

    // Graph thread. The base keeps the state; filters add their work.
    virtual HRESULT Stop();
    virtual HRESULT Pause();
    virtual HRESULT Run();
    FilterState State();

    virtual IReelVideoWindow* GetVideoWindow() { return nullptr; }
    virtual IReelQualProp* GetQualProp() { return nullptr; }
    virtual IReelOverlay* GetOverlay() { return nullptr; }

    void JoinFilterGraph(CReelGraph* graph, const std::string& name);
    CReelGraph* Graph() const { return m_graph; }
    const std::string& FilterName() const { return m_filterName; }
    // Any thread: queues an event in the graph, when the filter is in one.
    void NotifyEvent(long code, intptr_t param1, intptr_t param2);
    WCritSec& FilterLock() { return m_filterLock; }

protected:
    WCritSec m_filterLock;
    std::mutex m_stateMutex;
    FilterState m_state = State_Stopped;

private:
    plat::Guid m_clsid;
    CReelGraph* m_graph = nullptr;
    std::string m_filterName;
};

// Receives the graph's "events pending" notice on the thread it lives on.
class IGraphNotifyTarget {
public:
    virtual void PostGraphNotify(uint32_t message) = 0;

protected:
    ~IGraphNotifyTarget() = default;
};

class CReelGraph {
public:
    CReelGraph() = default;
    ~CReelGraph();  // stops, disconnects and lets go of every filter
    CReelGraph(const CReelGraph&) = delete;
    CReelGraph& operator=(const CReelGraph&) = delete;

    HRESULT AddFilter(const std::shared_ptr<CReelFilter>& filter, const std::string& name);
    // Disconnects the filter's pins and lets go of it. Stopped graph only.
    HRESULT RemoveFilter(CReelFilter* filter);
    // Newest first, the order in which rendering tries them.
    std::vector<std::shared_ptr<CReelFilter>> Filters() const;

    // Connects pin to the filters in the graph, through a transform filter
    // where needed. There is no system renderer to fall back on: when no
    // filter of the graph takes the stream, VFW_E_CANNOT_RENDER.
    HRESULT Render(CReelOutputPin* pin);

    // Downstream filters change state first.
    HRESULT Run();
    HRESULT Pause();
    HRESULT Stop();
    FilterState State() const { return m_state; }

    // The first filter that offers a video window; null when none.
    IReelVideoWindow* VideoWindow();

    // Media events. Any thread queues; GetEvent takes the oldest without waiting.
    void NotifyEvent(long code, intptr_t param1, intptr_t param2);
    HRESULT GetEvent(long* code, intptr_t* param1, intptr_t* param2);
    // Each queued event posts message to target; null stops the posts.
    HRESULT SetNotifyWindow(IGraphNotifyTarget* target, uint32_t message);

private:
    HRESULT ChangeState(FilterState to);
    std::vector<std::shared_ptr<CReelFilter>> DownstreamFirst() const;

    struct Entry {
        std::shared_ptr<CReelFilter> filter;
        std::string name;
    };
    std::vector<Entry> m_filters;  // oldest first
    FilterState m_state = State_Stopped;

    struct Event {
        long code;
        intptr_t param1;
        intptr_t param2;
    };
    std::mutex m_eventMutex;
    std::deque<Event> m_events;
    IGraphNotifyTarget* m_notifyTarget = nullptr;
    uint32_t m_notifyMessage = 0;
};
