#pragma once

// Device-change notices as the notifier's hidden window receives them.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/guid/Guid.h"

constexpr uint32_t WM_DEVICECHANGE = 0x0219;

// Event types.
constexpr uint32_t kDbtDevNodesChanged = 0x0007;  // some device came or went; no data
constexpr uint32_t kDbtDeviceArrival = 0x8000;
constexpr uint32_t kDbtDeviceRemoveComplete = 0x8004;

constexpr uint32_t kDbtDevTypeDeviceInterface = 5;

// Interface classes of capture and render devices.
constexpr plat::Guid kClassCapture = {0x65E8773D, 0x8F56, 0x11D0,
                                      {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
constexpr plat::Guid kClassRender = {0x65E8773E, 0x8F56, 0x11D0,
                                     {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

bool SameGuid(const plat::Guid& a, const plat::Guid& b);

// A device-interface notice: which class, which interface.
struct DevBroadcastInterface {
    uint32_t size = 0;  // name length + 32
    uint32_t deviceType = 0;
    uint32_t reserved = 0;
    plat::Guid classGuid;
    std::string name;  // interface path, or a sound device's display name
};

DevBroadcastInterface MakeInterfaceBroadcast(const plat::Guid& classGuid, const std::string& name);

// Receives the device changes that the watchers see, on their own threads.
class DeviceChangeTarget {
public:
    // data: null for kDbtDevNodesChanged.
    virtual void DeviceChanged(uint32_t event, std::unique_ptr<DevBroadcastInterface> data) = 0;

protected:
    ~DeviceChangeTarget() = default;
};

// A running watcher; destroying it stops it (no call to its target after that).
class DeviceWatch {
public:
    virtual ~DeviceWatch() = default;
};
