/*
 * Tells registered windows which sound or camera device came or went. Watcher threads only queue
 * notices and wake the hidden window; its thread drains the queue, filters each notice and posts
 * the result to the windows in m_table. A notice that merely says something changed is resolved by
 * reading the sound-device lists anew and comparing them with the kept ones. A difference found
 * this way enters the kept lists only as part of its broadcast. m_pendingLock guards the queue
 * alone, while m_lock guards the table, the kept lists and the finding.
 */
#include "runtime/src/pnp/CAVDevPnP.h"

#include <cstring>
#include <new>

#include "runtime/src/log/TrcLog.h"
#include "runtime/src/pnp/DeviceWatches.h"
#include "runtime/src/store/MsgWindowUtil.h"

namespace {

// Both reads must succeed, since comparing against a half-read pair would report devices as
// removed that are still there.
bool SystemReadAudioLists(DSDeviceList* mics, DSDeviceList* speakers) {
    return ReadAudioDevices(true, false, mics) >= 0 && ReadAudioDevices(false, false, speakers) >= 0;
}

// A watcher that cannot start comes back null and is left out, so the other one still works.
void SystemStartWatches(DeviceChangeTarget* target, std::vector<std::unique_ptr<DeviceWatch>>* watches) {
    if (auto pulse = StartPulseWatch(target)) watches->push_back(std::move(pulse));
    if (auto udev = StartUdevVideoWatch(target)) watches->push_back(std::move(udev));
}

// First device of from whose GUID is not in list.
const DSDeviceInfo* FirstMissing(const DSDeviceList& from, const DSDeviceList& list) {
    // Pass new and kept list in that order to find an arrival, and swapped to find a removal. The
    // result points into from, so it holds only while that list is unchanged.
    for (const DSDeviceInfo& device : from) {
        bool seen = false;
        for (const DSDeviceInfo& other : list) {
            if (std::memcmp(device.guid, other.guid, sizeof device.guid) == 0) {
                seen = true;
                break;
            }
        }
        if (!seen) return &device;
    }
    return nullptr;
}

}  // namespace

const PnpBackend& SystemPnpBackend() {
    static const PnpBackend backend = {&SystemReadAudioLists, &SystemStartWatches};
    return backend;
}

// The backend is built before the instance is complete. The notifier keeps only a reference to it,
// so any backend passed to the constructor must outlive the notifier.
CAVDevPnP& CAVDevPnP::Instance() {
    static CAVDevPnP instance(SystemPnpBackend());
    return instance;
}

CAVDevPnP::CAVDevPnP(const PnpBackend& backend) : m_backend(backend) {}

CAVDevPnP::~CAVDevPnP() {
    // Stop the watchers first: none may queue a notice from here on.
    m_watches.clear();
    // Zeroing m_wnd along with reading it keeps later wake-ups from posting to a destroyed window.
    plat::WindowHandle wnd = m_wnd.exchange(0);
    if (wnd) plat::DestroyMsgWindow(wnd);
}

bool CAVDevPnP::Register(plat::WindowHandle wnd, uint32_t message) {
    CAutoCritSec lock(&m_lock);
    plat::WindowHandle hidden = m_wnd.load();
    if (!hidden || !plat::IsWindow(hidden)) {
        // None yet, or its thread has ended: the calling thread takes over.
        hidden = CreateMsgWindow(NewGuidString(true), &CAVDevPnP::WndProc, NewGuidString(true).c_str(), this);
        if (!hidden) TrcLogError("tessel - %s no hidden window, no device notices", LOG_FN);
        // Stored before the wake-up, which reads m_wnd. After a failed creation this stores 0, so
        // the registration still goes ahead and the next Register tries for a window again.
        m_wnd.store(hidden);
        WakeHiddenWindow();  // notices queued while there was no window
    }
    if (!m_notificationsOn) RegisterNotifications();

    auto it = m_table.find(wnd);
    // A window has one entry; registering it again only changes the message it gets.
    if (it != m_table.end()) {
        if (!it->second) return false;
        it->second->message = message;
        return true;
    }
    std::unique_ptr<RegEntry> entry(new (std::nothrow) RegEntry{wnd, message});
    if (!entry) return false;
    try {
        m_table.emplace(wnd, std::move(entry));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Broadcasts hold the same lock while they post, so once this returns no new notice is posted to
// wnd. False means it was not registered.
bool CAVDevPnP::Unregister(plat::WindowHandle wnd) {
    CAutoCritSec lock(&m_lock);
    auto it = m_table.find(wnd);
    if (it == m_table.end() || !it->second) return false;
    m_table.erase(it);
    return true;
}

// Runs once, under the lock that Register holds. RefreshLists takes m_lock again, so that lock has
// to be re-entrant. The lists are read before the watchers start, so that the first notice already
// has something to be compared with.
void CAVDevPnP::RegisterNotifications() {
    m_notificationsOn = true;
    RefreshLists();
    if (m_backend.startWatches) m_backend.startWatches(this, &m_watches);
}

// Takes only the queue's lock, so a watcher thread never waits for a list comparison or a
// broadcast. At 1024 waiting notices the oldest goes before the new one is added, which keeps the
// size at 1024.
void CAVDevPnP::DeviceChanged(uint32_t event, std::unique_ptr<DevBroadcastInterface> data) {
    {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        if (m_pending.size() >= kMaxPending) {
            TrcLogError("tessel - %s too many notices waiting, oldest dropped", LOG_FN);
            m_pending.pop_front();
        }
        m_pending.push_back({event, std::move(data)});
    }
    WakeHiddenWindow();
}

void CAVDevPnP::WakeHiddenWindow() {
    // A failed post leaves the notice queued for the next wake-up.
    plat::WindowHandle wnd = m_wnd.load();
    // The message carries no data; it only makes the window's thread look at the queue.
    if (wnd) plat::PostMessage(wnd, WM_DEVICECHANGE, 0, 0);
}

plat::LResult CAVDevPnP::WndProc(plat::WindowHandle wnd, uint32_t message, plat::WParam wParam,
                                 plat::LParam lParam, void* userData) {
    CAVDevPnP* self = static_cast<CAVDevPnP*>(userData);
    if (message == WM_DEVICECHANGE && self) {
        // One message drains the whole queue, so the messages of notices handled along with it
        // find nothing and go on to the default procedure.
        if (self->HandlePending()) return 0;
    }
    return plat::DefWindowProc(wnd, message, wParam, lParam);
}

bool CAVDevPnP::HandlePending() {
    bool any = false;
    for (;;) {
        // The notice is moved out and the lock released before handling, so watchers can go on
        // queueing meanwhile.
        Pending next;
        {
            std::lock_guard<std::mutex> lock(m_pendingLock);
            if (m_pending.empty()) break;
            next = std::move(m_pending.front());
            m_pending.pop_front();
        }
        // The call stands left of the || so that it runs for every notice, even after one has been
        // broadcast.
        any = OnDeviceChange(next.event, next.data.get()) || any;
    }
    return any;
}

bool CAVDevPnP::OnDeviceChange(uint32_t event, const DevBroadcastInterface* data) {
    TrcLogInfo("tessel - CAVDevPnP::OnDeviceChange nEventType = %x", event);
    // Such a notice names no device. It is replaced by an arrival or removal made from the list
    // comparison, or dropped if the lists show no difference.
    if (event == kDbtDevNodesChanged) {
        auto synthesized = std::make_unique<DevBroadcastInterface>();
        if (!OnDevNodesChanged(&event, synthesized.get())) return false;
        m_synthesized = std::move(synthesized);
        data = m_synthesized.get();
    }
    if (event != kDbtDeviceArrival && event != kDbtDeviceRemoveComplete) return false;
    if (!data || data->deviceType != kDbtDevTypeDeviceInterface) return false;
    if (!SameGuid(data->classGuid, kClassCapture) && !SameGuid(data->classGuid, kClassRender)) return false;
    {
        CAutoCritSec lock(&m_lock);
        m_lastEvent = event;
        m_lastAccepted = std::make_unique<DevBroadcastInterface>(*data);
    }
    BroadcastDeviceChangedMsg(event, *data);
    return true;
}

bool CAVDevPnP::OnDevNodesChanged(uint32_t* event, DevBroadcastInterface* synthesized) {
    TrcLogInfo("tessel > CAVDevPnP::OnDevNodesChanged()");
    {
        // Cleared up front, so that when nothing is found a later camera broadcast has no stale
        // finding to take over.
        CAutoCritSec lock(&m_lock);
        m_finding.valid = false;
    }
    DSDeviceList mics, speakers;
    // Lists that could not be read say nothing about the devices.
    const bool read = m_backend.readAudioLists(&mics, &speakers);
    std::string name;
    bool found = false, added = false, capture = false;
    if (read) {
        CAutoCritSec lock(&m_lock);
        const DSDeviceInfo* device = nullptr;
        // One difference per notice, arrivals before removals and microphones before speakers.
        // With kept microphones A and B and new ones B and C, this notice reports C as added; C
        // then joins the kept list, and the next notice finds A removed.
        if ((device = FirstMissing(mics, m_mics))) {
            added = capture = true;
            TrcLogInfo("tessel < CAVDevPnP::OnDevNodesChanged() insert mic deviceName = %s", device->name.c_str());
        } else if ((device = FirstMissing(m_mics, mics))) {
            capture = true;
            TrcLogInfo("tessel < CAVDevPnP::OnDevNodesChanged() remove mic deviceName = %s", device->name.c_str());
        } else if ((device = FirstMissing(speakers, m_speakers))) {
            added = true;
            TrcLogInfo("tessel < CAVDevPnP::OnDevNodesChanged() insert speaker deviceName = %s",
                       device->name.c_str());
        } else if ((device = FirstMissing(m_speakers, speakers))) {
            TrcLogInfo("tessel < CAVDevPnP::OnDevNodesChanged() remove speaker deviceName = %s",
                       device->name.c_str());
        }
        if (device) {
            found = true;
            name = device->name;
            m_finding.valid = true;
            m_finding.mic = capture;
            m_finding.added = added;
            // Copied while the lock is held, as device points into a kept list or into a local one
            // that ends with this call.
            m_finding.device = *device;
        }
    }
    if (!found) {
        TrcLogInfo("tessel < CAVDevPnP::OnDevNodesChanged()");
        return false;
    }
    *synthesized = MakeInterfaceBroadcast(capture ? kClassCapture : kClassRender, name);
    *event = added ? kDbtDeviceArrival : kDbtDeviceRemoveComplete;
    return true;
}

void CAVDevPnP::BroadcastDeviceChangedMsg(uint32_t event, const DevBroadcastInterface& data) {
    CAutoCritSec lock(&m_lock);
    TrcLogInfo("tessel > CAVDevPnP::BroadcastDeviceChangedMsg");
    const int32_t kind = SameGuid(data.classGuid, kClassRender)    ? kAVDevKindRender
                         : SameGuid(data.classGuid, kClassCapture) ? kAVDevKindCapture
                                                                   : 0;
    for (const auto& item : m_table) {
        const RegEntry* entry = item.second.get();
        if (!entry) continue;
        // Each window gets its own object, and a successful post hands it over: the receiver has
        // to delete it. A failed post leaves it here to be deleted.
        AVDevInfo* info = new (std::nothrow) AVDevInfo;
        if (!info) continue;
        info->added = event == kDbtDeviceArrival ? 1 : 0;
        info->name = data.name;
        info->kind = kind;
        if (!plat::PostMessage(entry->wnd, entry->message, 0, reinterpret_cast<plat::LParam>(info))) {
            TrcLogError("tessel - CAVDevPnP::BroadcastDeviceChangedMsg PostMessage error hWnd = %x",
                        static_cast<unsigned>(entry->wnd));
            delete info;
        }
    }
    // Done even when no window is registered or a post failed; otherwise the next notice would
    // report the same change again.
    TakeOverFinding();
    TrcLogInfo("tessel < CAVDevPnP::BroadcastDeviceChangedMsg");
}

void CAVDevPnP::TakeOverFinding() {
    CAutoCritSec lock(&m_lock);
    // A camera notice comes without a finding and leaves the sound-device lists alone.
    if (!m_finding.valid) return;
    m_finding.valid = false;
    DSDeviceList& list = m_finding.mic ? m_mics : m_speakers;
    if (m_finding.added) {
        list.push_back(m_finding.device);
        return;
    }
    for (auto it = list.begin(); it != list.end(); ++it) {
        // Matched by GUID, the same key that FirstMissing uses, not by display name.
        if (std::memcmp(it->guid, m_finding.device.guid, sizeof it->guid) == 0) {
            list.erase(it);
            return;
        }
    }
}

void CAVDevPnP::RefreshLists() {
    DSDeviceList mics, speakers;
    if (!m_backend.readAudioLists(&mics, &speakers)) return;  // keep what we knew
    CAutoCritSec lock(&m_lock);
    m_mics.swap(mics);
    m_speakers.swap(speakers);
}

bool Sys_RegAVDevPnP(plat::WindowHandle wnd, uint32_t message) {
    return CAVDevPnP::Instance().Register(wnd, message);
}

bool Sys_UnRegAVDevPnP(plat::WindowHandle wnd) { return CAVDevPnP::Instance().Unregister(wnd); }
