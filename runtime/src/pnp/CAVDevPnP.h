#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/msgwin/MsgWindow.h"
#include "runtime/include/AVDevPnP.h"
#include "runtime/src/pnp/DevBroadcast.h"
#include "runtime/src/store/AutoCritSec.h"
#include "runtime/syscheck/AudioDevices.h"

// What the notifier needs of the system: the sound-device lists and the
// watchers that report changes. Injectable, so tests drive the real notifier.
struct PnpBackend {
    // The microphone and speaker lists, read with the microphone-only setting
    // off; false when they could not be read.
    bool (*readAudioLists)(DSDeviceList* mics, DSDeviceList* speakers);
    // Starts the watchers that report to target; called once, at the first registration.
    void (*startWatches)(DeviceChangeTarget* target, std::vector<std::unique_ptr<DeviceWatch>>* watches);
};

// PulseAudio lists and watcher, udev camera watcher.
const PnpBackend& SystemPnpBackend();

// The device notifier: a hidden window on the first registrar's thread
// receives the watchers' notices and posts an AVDevInfo to every registered
// window for each change.
class CAVDevPnP final : public DeviceChangeTarget {
public:
    // The process's notifier over the system backend; destroyed at unload.
    static CAVDevPnP& Instance();

    explicit CAVDevPnP(const PnpBackend& backend);
    virtual ~CAVDevPnP();
    CAVDevPnP(const CAVDevPnP&) = delete;
    CAVDevPnP& operator=(const CAVDevPnP&) = delete;

    // Any thread. The first call (and the first after the hidden window's
    // thread has ended) creates the hidden window on the calling thread.
    bool Register(plat::WindowHandle wnd, uint32_t message);
    bool Unregister(plat::WindowHandle wnd);

    // Watcher threads: queues the notice for the hidden window.
    void DeviceChanged(uint32_t event, std::unique_ptr<DevBroadcastInterface> data) override;

    // Hidden window's thread: handles one notice; true when it was broadcast.
    bool OnDeviceChange(uint32_t event, const DevBroadcastInterface* data);

    plat::WindowHandle HiddenWindow() const { return m_wnd.load(); }

    // Notices waiting for the hidden window at most; older ones are dropped.
    static constexpr size_t kMaxPending = 1024;

private:
    struct RegEntry {
        plat::WindowHandle wnd;
        uint32_t message;
    };
    struct Pending {
        uint32_t event;
        std::unique_ptr<DevBroadcastInterface> data;
    };

    static plat::LResult WndProc(plat::WindowHandle wnd, uint32_t message, plat::WParam wParam,
                                 plat::LParam lParam, void* userData);
    void RegisterNotifications();
    bool OnDevNodesChanged(uint32_t* event, DevBroadcastInterface* synthesized);
    void BroadcastDeviceChangedMsg(uint32_t event, const DevBroadcastInterface& data);
    void RefreshLists();
    void TakeOverFinding();
    bool HandlePending();
    void WakeHiddenWindow();

    std::atomic<plat::WindowHandle> m_wnd{0};
    std::map<plat::WindowHandle, std::unique_ptr<RegEntry>> m_table;
    CCritSec m_lock;  // the table, the kept lists and the broadcast
    std::unique_ptr<DevBroadcastInterface> m_synthesized;  // last one made from a list change
    DSDeviceList m_mics;
    DSDeviceList m_speakers;
    // The list change the current notice reports, taken over into the kept
    // lists by its broadcast; every other change stays to be found by a later
    // notice, so none is lost.
    struct Finding {
        bool valid = false;
        bool mic = false;
        bool added = false;
        DSDeviceInfo device;
    };
    Finding m_finding;
    std::unique_ptr<DevBroadcastInterface> m_lastAccepted;
    uint32_t m_lastEvent = 0;
    bool m_notificationsOn = false;
    std::vector<std::unique_ptr<DeviceWatch>> m_watches;
    const PnpBackend& m_backend;

    std::mutex m_pendingLock;
    std::deque<Pending> m_pending;
};
