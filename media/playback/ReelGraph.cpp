/*
 * Holds filters, connects their pins, drives their states and queues their events. Connect on an
 * output pin agrees on a type with an input pin and sizes the output's single buffer; samples then
 * travel by direct calls from Deliver to Receive on the sender's thread. Render builds a chain
 * from a given output to a renderer by trying the free inputs of the filters added so far. The
 * graph shares ownership of its filters, while pins, filters and graph refer to one another by
 * plain pointers, so links must be taken apart before the objects go. States change from renderers
 * back to sources.
 */
#include "media/playback/ReelGraph.h"

#include <algorithm>
#include <new>

namespace {

// Events nobody takes (no notify window) must not pile up without end.
constexpr size_t kMaxQueuedEvents = 256;

}  // namespace

// ---- CReelAllocator ----

HRESULT CReelAllocator::SetProperties(const AllocatorProperties& request,
                                      AllocatorProperties* actual) {
    if (!actual) {
        return E_POINTER;
    }
    if (request.cBuffers <= 0 || request.cbBuffer <= 0) {
        return E_INVALIDARG;
    }
    // assign may move the storage, so a sample handed out earlier is no longer valid after this
    // call. If memory runs out, the allocator is emptied and GetBuffer gives null until a later
    // request succeeds.
    try {
        m_data.assign(static_cast<size_t>(request.cbBuffer), 0);
    } catch (const std::bad_alloc&) {
        Free();
        return E_OUTOFMEMORY;
    }
    m_sample = CMediaSample{};
    m_sample.buffer = m_data.data();
    m_sample.size = request.cbBuffer;
    m_ready = true;
    // Reports one buffer whatever the request asked for: a request for 4 buffers of 1000 bytes
    // yields 1 of 1000.
    actual->cBuffers = 1;
    actual->cbBuffer = request.cbBuffer;
    actual->cbAlign = 1;
    actual->cbPrefix = 0;
    return S_OK;
}

// Hands out the same sample each time, with no record of its being in use. A receiver that needs
// the picture after Receive returns has to copy it, since the next delivery overwrites it.
CMediaSample* CReelAllocator::GetBuffer() { return m_ready ? &m_sample : nullptr; }

void CReelAllocator::Free() {
    m_ready = false;
    m_sample = CMediaSample{};
    // Swapping with an empty vector gives the memory back; clear() would keep it reserved.
    std::vector<uint8_t>().swap(m_data);
}

// ---- CReelPin ----

CReelPin::CReelPin(CReelFilter* filter, const char* name, PinDirection direction)
    : m_filter(filter), m_name(name ? name : ""), m_direction(direction) {}

CReelPin::~CReelPin() = default;

HRESULT CReelPin::ConnectionMediaType(ReelMediaType* mt) const {
    if (!mt) {
        return E_POINTER;
    }
    // The type is only meaningful while connected, so an unconnected pin also resets the caller's
    // record and leaves no stale type in it.
    if (!m_peer) {
        *mt = ReelMediaType{};
        return VFW_E_NOT_CONNECTED;
    }
    *mt = m_mt;
    return S_OK;
}

HRESULT CReelPin::GetMediaType(int position, ReelMediaType*) {
    return position < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

HRESULT CReelPin::SetMediaType(const ReelMediaType* mt) {
    if (!mt) {
        return E_POINTER;
    }
    m_mt = *mt;
    return S_OK;
}

HRESULT CReelPin::CompleteConnect(CReelPin*) { return S_OK; }

HRESULT CReelPin::BreakConnect() { return S_OK; }

// Can be called on either end and does nothing on an unconnected pin. Both BreakConnect calls run
// while the pins are still linked, so an override can still see its peer; only then are links and
// types cleared on both sides.
void CReelPin::Disconnect() {
    CReelPin* peer = m_peer;
    if (!peer) {
        return;
    }
    BreakConnect();
    peer->BreakConnect();
    peer->m_peer = nullptr;
    m_peer = nullptr;
    peer->m_mt = ReelMediaType{};
    m_mt = ReelMediaType{};
}

// ---- CReelOutputPin ----

CReelOutputPin::~CReelOutputPin() = default;

// Tries the output's types in order until one gets through every step. If none does, the result is
// the code of the last type that failed during setup, or VFW_E_TYPE_NOT_ACCEPTED when no type was
// agreed on.
HRESULT CReelOutputPin::Connect(CReelInputPin* input) {
    if (!input) {
        return E_POINTER;
    }
    if (m_peer || input->ConnectedTo()) {
        return VFW_E_ALREADY_CONNECTED;
    }
    HRESULT result = VFW_E_TYPE_NOT_ACCEPTED;
    for (int position = 0;; ++position) {
        ReelMediaType mt;
        HRESULT hr = GetMediaType(position, &mt);
        // This has to come before the Failed test, because VFW_S_NO_MORE_ITEMS is a success code
        // and the loop would otherwise not end.
        if (hr == VFW_S_NO_MORE_ITEMS) {
            break;
        }
        if (Failed(hr)) {
            return hr;
        }
        if (CheckMediaType(&mt) != S_OK || input->CheckMediaType(&mt) != S_OK) {
            continue;
        }
        hr = SetMediaType(&mt);
        if (Succeeded(hr)) {
            hr = input->SetMediaType(&mt);
        }
        if (Failed(hr)) {
            result = hr;
            continue;
        }
        // The pins are linked before the remaining steps, so that the CompleteConnect overrides
        // see a connected pair and Disconnect can undo a failure; with no peer set it would return
        // without doing anything.
        m_peer = input;
        input->m_peer = this;
        AllocatorProperties request;
        hr = DecideBufferSize(&m_allocator, &request);
        if (Succeeded(hr)) {
            hr = CompleteConnect(input);
        }
        if (Succeeded(hr)) {
            hr = input->CompleteConnect(this);
        }
        if (Succeeded(hr)) {
            return S_OK;
        }
        Disconnect();
        result = hr;
    }
    return result;
}

HRESULT CReelOutputPin::BreakConnect() {
    // With the allocator emptied, GetDeliveryBuffer answers VFW_E_NOT_CONNECTED until the pin is
    // connected again.
    m_allocator.Free();
    return S_OK;
}

HRESULT CReelOutputPin::GetDeliveryBuffer(CMediaSample** sample) {
    if (!sample) {
        return E_POINTER;
    }
    *sample = m_allocator.GetBuffer();
    return *sample ? S_OK : VFW_E_NOT_CONNECTED;
}

HRESULT CReelOutputPin::Deliver(CMediaSample* sample) {
    CReelInputPin* input = static_cast<CReelInputPin*>(m_peer);
    if (!input) {
        return VFW_E_NOT_CONNECTED;
    }
    // A direct call: with a converter in the chain, the source's Deliver returns only after the
    // renderer has taken the converted picture.
    return input->Receive(sample);
}

HRESULT CReelOutputPin::DeliverEndOfStream() {
    CReelInputPin* input = static_cast<CReelInputPin*>(m_peer);
    return input ? input->EndOfStream() : VFW_E_NOT_CONNECTED;
}

// ---- CReelFilter ----

HRESULT CReelFilter::Stop() {
    // The state is set by the controlling thread and read while samples stream, hence the mutex.
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_state = State_Stopped;
    return S_OK;
}

HRESULT CReelFilter::Pause() {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_state = State_Paused;
    return S_OK;
}

HRESULT CReelFilter::Run() {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_state = State_Running;
    return S_OK;
}

FilterState CReelFilter::State() {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_state;
}

void CReelFilter::JoinFilterGraph(CReelGraph* graph, const std::string& name) {
    m_graph = graph;
    m_filterName = graph ? name : std::string();
}

void CReelFilter::NotifyEvent(long code, intptr_t param1, intptr_t param2) {
    if (m_graph) {
        m_graph->NotifyEvent(code, param1, param2);
    }
}

// ---- CReelGraph ----

CReelGraph::~CReelGraph() {
    // The order matters: filters stop first, then the notify target is dropped so that events
    // raised while disconnecting are not posted to it, and then the pins are parted while all
    // filters are still alive.
    Stop();
    SetNotifyWindow(nullptr, 0);
    for (Entry& entry : m_filters) {
        CReelFilter* filter = entry.filter.get();
        for (int i = 0; i < filter->GetPinCount(); ++i) {
            if (CReelPin* pin = filter->GetPin(i)) {
                pin->Disconnect();
            }
        }
    }
    // Others may hold shared pointers to these filters and keep them longer than the graph, so
    // their plain pointer back to it is cleared.
    for (Entry& entry : m_filters) {
        entry.filter->JoinFilterGraph(nullptr, std::string());
    }
    m_filters.clear();
}

HRESULT CReelGraph::AddFilter(const std::shared_ptr<CReelFilter>& filter, const std::string& name) {
    if (!filter) {
        return E_POINTER;
    }
    // A filter has one graph pointer and can be in one graph only. Adding it twice, even to the
    // same graph, is refused.
    if (filter->Graph()) {
        return E_INVALIDARG;
    }
    m_filters.push_back(Entry{filter, name});
    filter->JoinFilterGraph(this, name);
    return S_OK;
}

HRESULT CReelGraph::RemoveFilter(CReelFilter* filter) {
    auto it = std::find_if(m_filters.begin(), m_filters.end(),
                           [filter](const Entry& e) { return e.filter.get() == filter; });
    if (it == m_filters.end()) {
        return E_INVALIDARG;
    }
    // Keeps the filter alive until the function ends, as the erase below may drop the last other
    // reference.
    std::shared_ptr<CReelFilter> keep = it->filter;
    keep->Stop();
    for (int i = 0; i < keep->GetPinCount(); ++i) {
        if (CReelPin* pin = keep->GetPin(i)) {
            pin->Disconnect();
        }
    }
    keep->JoinFilterGraph(nullptr, std::string());
    m_filters.erase(it);
    return S_OK;
}

// The newest filter comes first, which decides whom Render and VideoWindow try first.
std::vector<std::shared_ptr<CReelFilter>> CReelGraph::Filters() const {
    std::vector<std::shared_ptr<CReelFilter>> out;
    for (auto it = m_filters.rbegin(); it != m_filters.rend(); ++it) {
        out.push_back(it->filter);
    }
    return out;
}

// Searches depth first. With an RGB24 source, a converter and a renderer that takes only RGB32,
// connecting to the renderer fails, the converter's input accepts, and the inner call links the
// converter's output to the renderer. A renderer added after the converter is tried before it, so
// a direct connection wins where one is possible.
HRESULT CReelGraph::Render(CReelOutputPin* pin) {
    if (!pin) {
        return E_POINTER;
    }
    if (pin->ConnectedTo()) {
        return VFW_E_ALREADY_CONNECTED;
    }
    for (const std::shared_ptr<CReelFilter>& filter : Filters()) {
        if (filter.get() == pin->Filter()) {
            continue;
        }
        for (int i = 0; i < filter->GetPinCount(); ++i) {
            CReelPin* candidate = filter->GetPin(i);
            if (!candidate || candidate->Direction() != PinDirection::kInput ||
                candidate->ConnectedTo()) {
                continue;
            }
            if (Failed(pin->Connect(static_cast<CReelInputPin*>(candidate)))) {
                continue;
            }
            // A transform is only of use when its outputs reach a renderer too.
            bool rendered = true;
            for (int j = 0; j < filter->GetPinCount() && rendered; ++j) {
                CReelPin* out = filter->GetPin(j);
                if (out && out->Direction() == PinDirection::kOutput && !out->ConnectedTo()) {
                    rendered = Succeeded(Render(static_cast<CReelOutputPin*>(out)));
                }
            }
            if (rendered) {
                return S_OK;
            }
            // This route led nowhere, so the pin is freed for the next candidate; otherwise
            // Connect would answer VFW_E_ALREADY_CONNECTED.
            pin->Disconnect();
        }
    }
    return VFW_E_CANNOT_RENDER;
}

std::vector<std::shared_ptr<CReelFilter>> CReelGraph::DownstreamFirst() const {
    // Renderers (no output pin) first, then transforms, then sources (no input pin).
    std::vector<std::shared_ptr<CReelFilter>> order[3];
    for (const Entry& entry : m_filters) {
        bool hasInput = false;
        bool hasOutput = false;
        for (int i = 0; i < entry.filter->GetPinCount(); ++i) {
            if (CReelPin* pin = entry.filter->GetPin(i)) {
                (pin->Direction() == PinDirection::kInput ? hasInput : hasOutput) = true;
            }
        }
        // Group 0 is for filters without an output, 1 for those with both kinds and 2 for those
        // with outputs only. Within a group the order of adding is kept.
        order[!hasOutput ? 0 : hasInput ? 1 : 2].push_back(entry.filter);
    }
    std::vector<std::shared_ptr<CReelFilter>> out;
    for (auto& group : order) {
        out.insert(out.end(), group.begin(), group.end());
    }
    return out;
}

// Renderers change before sources, so on a start the receivers are ready when the first sample
// comes; a converter still stopped would refuse it. A failure does not end the loop: every filter
// is asked, and the first error is returned.
HRESULT CReelGraph::ChangeState(FilterState to) {
    HRESULT result = S_OK;
    for (const std::shared_ptr<CReelFilter>& filter : DownstreamFirst()) {
        HRESULT hr = to == State_Stopped  ? filter->Stop()
                     : to == State_Paused ? filter->Pause()
                                          : filter->Run();
        if (Failed(hr) && Succeeded(result)) {
            result = hr;
        }
    }
    // Set even after a failure, so that a later Stop does not take its early exit while some
    // filters have already started.
    m_state = to;
    return result;
}

HRESULT CReelGraph::Run() {
    // A stopped graph passes through paused first, so every filter has been paused before any of
    // them runs. If either step fails, the whole graph is stopped again and the first error is
    // returned.
    if (m_state == State_Stopped) {
        HRESULT hr = ChangeState(State_Paused);
        if (Failed(hr)) {
            ChangeState(State_Stopped);
            return hr;
        }
    }
    HRESULT hr = ChangeState(State_Running);
    if (Failed(hr)) {
        ChangeState(State_Stopped);
    }
    return hr;
}

HRESULT CReelGraph::Pause() {
    HRESULT hr = ChangeState(State_Paused);
    if (Failed(hr)) {
        ChangeState(State_Stopped);
    }
    return hr;
}

HRESULT CReelGraph::Stop() {
    if (m_state == State_Stopped) {
        return S_OK;
    }
    return ChangeState(State_Stopped);
}

IReelVideoWindow* CReelGraph::VideoWindow() {
    for (const std::shared_ptr<CReelFilter>& filter : Filters()) {
        if (IReelVideoWindow* window = filter->GetVideoWindow()) {
            return window;
        }
    }
    return nullptr;
}

void CReelGraph::NotifyEvent(long code, intptr_t param1, intptr_t param2) {
    // The graph answers window announcements itself, as the renderer asks it to.
    if (code == EC_NOTIFY_WINDOW) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_eventMutex);
    // With 256 events waiting, the oldest is dropped to make room for the new one.
    if (m_events.size() >= kMaxQueuedEvents) {
        m_events.pop_front();
    }
    m_events.push_back(Event{code, param1, param2});
    // Posted while the lock is held, so once SetNotifyWindow(nullptr, 0) has returned the old
    // target is no longer called. In turn PostGraphNotify must not call GetEvent directly: the
    // mutex is not recursive.
    if (m_notifyTarget) {
        m_notifyTarget->PostGraphNotify(m_notifyMessage);
    }
}

// Does not wait: an empty queue gives E_ABORT and leaves the arguments untouched. After a
// notification a reader should take events until that happens, since several may be waiting.
HRESULT CReelGraph::GetEvent(long* code, intptr_t* param1, intptr_t* param2) {
    if (!code || !param1 || !param2) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> lock(m_eventMutex);
    if (m_events.empty()) {
        return E_ABORT;
    }
    const Event event = m_events.front();
    m_events.pop_front();
    *code = event.code;
    *param1 = event.param1;
    *param2 = event.param2;
    return S_OK;
}

HRESULT CReelGraph::SetNotifyWindow(IGraphNotifyTarget* target, uint32_t message) {
    std::lock_guard<std::mutex> lock(m_eventMutex);
    m_notifyTarget = target;
    m_notifyMessage = message;
    return S_OK;
}
