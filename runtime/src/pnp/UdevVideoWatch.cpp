/*
 * Turns udev events of the video4linux subsystem into device-change broadcasts.
 * StartUdevVideoWatch starts a monitor whose callback passes each event through
 * VideoEventToBroadcast and, when that accepts it, hands the broadcast to the target. The returned
 * watch owns the monitor, while the target is held by a bare pointer and has to stay valid as long
 * as events can arrive.
 */
#include <cstring>

#include "platform/udev/UdevDevices.h"
#include "runtime/src/log/TrcLog.h"
#include "runtime/src/pnp/DeviceWatches.h"

// Accepts add and remove only. The event code is written before the later checks, so on false it
// may already be set while out is untouched.
bool VideoEventToBroadcast(const char* action, const char* devnode, const char* syspath,
                           const char* capabilities, uint32_t* event, DevBroadcastInterface* out) {
    if (!action) return false;
    if (std::strcmp(action, "add") == 0) {
        *event = kDbtDeviceArrival;
    } else if (std::strcmp(action, "remove") == 0) {
        *event = kDbtDeviceRemoveComplete;
    } else {
        return false;
    }
    // Metadata and output nodes of a camera are no capture devices.
    if (capabilities && !std::strstr(capabilities, ":capture:")) return false;
    // The sysfs path stands in when the event has no device node.
    const char* name = devnode && *devnode ? devnode : syspath;
    if (!name || !*name) return false;
    *out = MakeInterfaceBroadcast(kClassCapture, name);
    return true;
}

namespace {

class UdevVideoWatch final : public DeviceWatch {
public:
    explicit UdevVideoWatch(std::unique_ptr<plat::UdevMonitor> monitor) : m_monitor(std::move(monitor)) {}

private:
    std::unique_ptr<plat::UdevMonitor> m_monitor;
};

}  // namespace

std::unique_ptr<DeviceWatch> StartUdevVideoWatch(DeviceChangeTarget* target) {
    auto onEvent = [target](const plat::UdevEvent& e) {
        uint32_t event = 0;
        auto data = std::make_unique<DevBroadcastInterface>();
        if (VideoEventToBroadcast(e.action, e.devNode, e.sysPath, e.property, &event, data.get()))
            target->DeviceChanged(event, std::move(data));
    };
    auto onFail = [](int error) { TrcLogError("tessel - UdevVideoWatch poll failed, errno=%d", error); };
    std::unique_ptr<plat::UdevMonitor> monitor =
        plat::UdevMonitor::Start("video4linux", "ID_V4L_CAPABILITIES", "pnp-udev", onEvent, onFail);
    if (!monitor) {
        TrcLogError("tessel - StartUdevVideoWatch udev not available, cameras are not watched");
        return nullptr;
    }
    return std::make_unique<UdevVideoWatch>(std::move(monitor));
}
