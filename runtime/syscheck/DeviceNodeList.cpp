/*
 * Builds a device-manager style list of PCI devices and keeps it for printing. Enumerate gathers
 * the addresses, keeps the matching PCI records, links them into a tree by their sysfs paths and
 * walks that tree parent first. A device whose class code maps to a setup class becomes a node of
 * 26 text lines; others are skipped, though their children are still visited. Dump prints the
 * nodes of the latest walk, so it has nothing to show before Enumerate has run.
 */
#include "runtime/syscheck/DeviceNodeList.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/udev/UdevDevices.h"
#include "runtime/syscheck/PciInfo.h"
#include "runtime/syscheck/SysSource.h"
#include "runtime/syscheck/TextUtil.h"

using namespace syscheck;

namespace {

// Status flags of a device node.
constexpr uint32_t kDnDriverLoaded = 0x00000002;
constexpr uint32_t kDnStarted = 0x00000008;
constexpr uint32_t kDnDisableable = 0x00002000;
constexpr uint32_t kProblemNotConfigured = 0x00000001;
constexpr uint32_t kPciLegacyBusType = 5;
const char kPciBusGuid[] = "{c8ebdfb0-b510-11d0-80e5-00a0c92542e3}";

// The position here is the line's id and its index in DeviceNodeInfo::lines, so the order must
// match the numbers used in ReadNode and the class filter in Enumerate. "Compatible IDs: " stands
// at both 7 and 12; ReadNode gives a value only to 12.
const char* const kLabels[26] = {
    "Device ID: ",   "Status: ",         "Problem: ",        "Service: ",     "Capabilities: ",
    "Config Flags: ", "DevNode: ",       "Compatible IDs: ", "Class: ",       "Inf file: ",
    "Manufacturer: ", "Hardware IDs: ",  "Compatible IDs: ", "Class Guid: ",  "Location: ",
    "Bus number: ",  "Enumerator name: ", "Description: ",   "Friendly name: ", "Driver: ",
    "Physical Object Name: ", "UI number: ", "Upper filters: ", "Lower filters: ", "Bustype GUID: ",
    "Legacy bus type: ",
};

struct SetupClass {
    const char* name;
    const char* guid;
};

// The setup class of a PCI class code; null for classes the device manager
// shows no picture for.
const SetupClass* ClassOf(uint32_t classCode) {
    static const SetupClass kHdc{"hdc", "{4D36E96A-E325-11CE-BFC1-08002BE10318}"};
    static const SetupClass kScsi{"SCSIAdapter", "{4D36E97B-E325-11CE-BFC1-08002BE10318}"};
    static const SetupClass kNet{"Net", "{4D36E972-E325-11CE-BFC1-08002BE10318}"};
    static const SetupClass kDisplay{"Display", "{4D36E968-E325-11CE-BFC1-08002BE10318}"};
    static const SetupClass kMedia{"MEDIA", "{4D36E96C-E325-11CE-BFC1-08002BE10318}"};
    static const SetupClass kSystem{"System", "{4D36E97D-E325-11CE-BFC1-08002BE10318}"};
    static const SetupClass kPorts{"Ports", "{4D36E978-E325-11CE-BFC1-08002BE10318}"};
    static const SetupClass kHid{"HIDClass", "{745A17A0-74D3-11D0-B6FE-00A0C90F57DA}"};
    static const SetupClass kUsb{"USB", "{36FC9E60-C465-11CF-8056-444553540000}"};
    // The class code holds base class, subclass and programming interface, one byte each. 0x0C0330
    // splits into base 0x0C and subclass 0x03 and gives USB, while 0x010802 has subclass 0x08 and
    // falls to SCSIAdapter.
    const uint8_t base = static_cast<uint8_t>(classCode >> 16);
    const uint8_t sub = static_cast<uint8_t>(classCode >> 8);
    switch (base) {
    case 0x01: return sub == 0x01 || sub == 0x06 ? &kHdc : &kScsi;
    case 0x02: return &kNet;
    case 0x03: return &kDisplay;
    case 0x04: return &kMedia;
    case 0x05:
    case 0x06:
    case 0x08: return &kSystem;
    case 0x07: return &kPorts;
    case 0x09: return &kHid;
    case 0x0C: return sub == 0x03 ? &kUsb : &kSystem;
    default: return nullptr;
    }
}

// The id is used as an index without a check and must lie in 0 to 25. Values longer than 499 bytes
// are cut so that the terminator fits.
void SetLine(DeviceNodeInfo* node, int id, const std::string& value) {
    DeviceInfoLine& line = node->lines[id];
    line.id = static_cast<uint32_t>(id);
    std::snprintf(line.label, sizeof line.label, "%s", kLabels[id]);
    std::snprintf(line.value, sizeof line.value, "%.499s", value.c_str());
}

std::string Hex32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

DeviceNodeInfo ReadNode(const PciDevice& d, const SetupClass& setupClass, uint32_t handle) {
    DeviceNodeInfo node;
    node.node = handle;
    // Gives each line its id and label first, so that properties without a value still print with
    // their label.
    for (int i = 0; i < 26; ++i) SetLine(&node, i, std::string());
    const bool bound = !d.driver.empty();
    // A device with a bound driver gets 0x2 | 0x8 | 0x2000 = 0x200A and no problem code; one
    // without gets 0x2000 and problem 1.
    node.status = bound ? (kDnDriverLoaded | kDnStarted | kDnDisableable) : kDnDisableable;
    node.problem = bound ? 0 : kProblemNotConfigured;

    char id[160];
    // SUBSYS takes the subsystem device first and the subsystem vendor second, the reverse of the
    // VEN and DEV order.
    std::snprintf(id, sizeof id, "PCI\\VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_%02X\\%s", d.vendor, d.device,
                  d.subDevice, d.subVendor, d.revision, d.address.c_str());
    char hw[512];
    // The IDs run from the most specific to the most general. Shifting the class code right by 8
    // drops the programming interface, so 0x0C0330 appears as CC_0C0330 and then as CC_0C03.
    std::snprintf(hw, sizeof hw,
                  "PCI\\VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_%02X,PCI\\VEN_%04X&DEV_%04X&SUBSYS_%04X%04X,"
                  "PCI\\VEN_%04X&DEV_%04X&CC_%06X,PCI\\VEN_%04X&DEV_%04X&CC_%04X",
                  d.vendor, d.device, d.subDevice, d.subVendor, d.revision, d.vendor, d.device, d.subDevice,
                  d.subVendor, d.vendor, d.device, d.classCode, d.vendor, d.device, d.classCode >> 8);
    char compatible[512];
    std::snprintf(compatible, sizeof compatible,
                  "PCI\\VEN_%04X&DEV_%04X&REV_%02X,PCI\\VEN_%04X&DEV_%04X,PCI\\VEN_%04X&CC_%06X,"
                  "PCI\\VEN_%04X&CC_%04X,PCI\\VEN_%04X,PCI\\CC_%06X,PCI\\CC_%04X",
                  d.vendor, d.device, d.revision, d.vendor, d.device, d.vendor, d.classCode, d.vendor,
                  d.classCode >> 8, d.vendor, d.classCode, d.classCode >> 8);
    // Sysfs addresses are hexadecimal but the location is printed in decimal: "0000:1f:00.0"
    // becomes "PCI bus 31, device 0, function 0". Fields that cannot be parsed stay 0.
    unsigned domain = 0, bus = 0, slot = 0, function = 0;
    std::sscanf(d.address.c_str(), "%x:%x:%x.%x", &domain, &bus, &slot, &function);
    char location[96];
    std::snprintf(location, sizeof location, "PCI bus %u, device %u, function %u", bus, slot, function);

    SetLine(&node, 0, id);
    SetLine(&node, 1, Hex32(node.status));
    SetLine(&node, 2, Hex32(node.problem));
    SetLine(&node, 3, d.driver);
    SetLine(&node, 8, setupClass.name);
    SetLine(&node, 10, d.vendorName);
    SetLine(&node, 11, hw);
    SetLine(&node, 12, compatible);
    SetLine(&node, 13, setupClass.guid);
    SetLine(&node, 14, location);
    SetLine(&node, 15, Hex32(bus));
    SetLine(&node, 16, "PCI");
    SetLine(&node, 17, d.deviceName);
    // A leading "/sys" is removed before it is added, so "/sys/devices/x" and "/devices/x" both
    // end up as "/sys/devices/x".
    SetLine(&node, 20, "/sys" + d.devPath.substr(d.devPath.compare(0, 4, "/sys") == 0 ? 4 : 0));
    SetLine(&node, 24, kPciBusGuid);
    SetLine(&node, 25, Hex32(kPciLegacyBusType));
    return node;
}

// Addresses of the PCI devices: from udev on the live system, else from the
// tree below the root.
bool PciAddresses(std::vector<std::string>* addresses) {
    // An empty root or "/" means the running system. With another root udev must not be asked,
    // since it would describe this machine and not the tree under that root.
    if (Source().root == "/" || Source().root.empty()) {
        std::vector<std::string> sysPaths;
        const bool ok = plat::ListUdevDevices("pci", &sysPaths);
        for (const std::string& path : sysPaths) addresses->push_back(GetFileNamePart(path));
        std::sort(addresses->begin(), addresses->end());
        return ok;
    }
    // A missing directory counts as failure, whereas an existing but empty one succeeds with no
    // devices.
    if (!RootPathExists("/sys/bus/pci/devices")) return false;
    *addresses = ListRootDir("/sys/bus/pci/devices");
    return true;
}

}  // namespace

int CDeviceNodeList::Enumerate(std::vector<DeviceNodeInfo>* out, const std::string& className) {
    // Cleared before the addresses are read, so after a failed walk Dump prints nothing instead of
    // old nodes.
    m_nodes.clear();
    std::vector<std::string> addresses;
    if (!PciAddresses(&addresses)) {
        // With a class name the caller's vector is left alone on failure, in line with that mode
        // only ever appending.
        if (className.empty()) out->clear();
        return 0;
    }
    // The tree: each device under the nearest device above it in /sys/devices.
    std::vector<PciDevice> devices;
    // Keeps only devices known to both sources: the address list decides which ones count, and the
    // PCI records supply the details.
    for (PciDevice& d : ListPciDevices())
        if (std::find(addresses.begin(), addresses.end(), d.address) != addresses.end()) devices.push_back(std::move(d));
    std::map<std::string, size_t> byPath;
    for (size_t i = 0; i < devices.size(); ++i) byPath[devices[i].devPath] = i;
    std::map<size_t, std::vector<size_t>> children;
    std::vector<size_t> roots;
    for (size_t i = 0; i < devices.size(); ++i) {
        std::string parent = devices[i].devPath;
        bool found = false;
        // Strips one path component at a time until the rest is the path of another listed device.
        // For ".../0000:00:1c.0/0000:03:00.0" the first cut gives the bridge at 1c.0, which
        // becomes the parent. The bridge itself climbs until only "/sys" is left, finds nothing
        // and becomes a root.
        while (!found && parent.rfind('/') != std::string::npos && parent.rfind('/') > 0) {
            parent = parent.substr(0, parent.rfind('/'));
            const auto it = byPath.find(parent);
            if (it != byPath.end()) {
                children[it->second].push_back(i);
                found = true;
            }
        }
        if (!found) roots.push_back(i);
    }
    uint32_t handle = 1;
    // Pushed in reverse, so that the first root is popped first; the children below are pushed the
    // same way. The result is depth first, with a parent ahead of its children and siblings in
    // listing order.
    std::vector<size_t> stack(roots.rbegin(), roots.rend());
    while (!stack.empty()) {
        const size_t i = stack.back();
        stack.pop_back();
        if (const SetupClass* c = ClassOf(devices[i].classCode)) m_nodes.push_back(ReadNode(devices[i], *c, handle));
        // Counts skipped devices as well, so a handle is the device's place in the whole walk and
        // the handles in the output may have gaps.
        ++handle;
        const std::vector<size_t>& kids = children[i];
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
    }
    if (className.empty()) {
        *out = m_nodes;
    } else {
        for (const DeviceNodeInfo& n : m_nodes)
            if (strcasecmp(n.lines[8].value, className.c_str()) == 0) out->push_back(n);
    }
    return 1;
}

void CDeviceNodeList::Dump() const {
    for (const DeviceNodeInfo& n : m_nodes) {
        std::printf("\n\n");
        for (const DeviceInfoLine& line : n.lines) std::printf("%s%s\n", line.label, line.value);
    }
}
