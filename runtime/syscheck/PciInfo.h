#pragma once

// PCI devices as sysfs shows them below the source's root, with their names
// from the PCI id database (platform/pci) and the driver bound to them.

#include <cstdint>
#include <string>
#include <vector>

namespace syscheck {

struct PciDevice {
    std::string address;  // "0000:00:03.0"
    std::string devPath;  // its folder below /sys/devices
    uint16_t vendor = 0, device = 0, subVendor = 0, subDevice = 0;
    uint32_t classCode = 0;  // base, sub and programming interface
    uint8_t revision = 0;
    std::string vendorName, deviceName;
    std::string driver;          // bound driver, empty when none
    std::string driverVersion;   // module version, else the kernel release
    std::string driverDate;      // "m-d-yyyy" of the module file or the kernel build
};

// Every PCI device, in address order.
std::vector<PciDevice> ListPciDevices();
// Devices whose base class is one of the given (0x02 network, 0x03 display,
// 0x04 multimedia).
std::vector<PciDevice> ListPciDevicesOfClass(uint8_t baseClass);
// The PCI device a sysfs device folder (below /sys/devices) belongs to,
// found by walking up; false when none.
bool FindPciAncestor(const std::string& devPath, PciDevice* out);

std::string PciVendorName(uint16_t vendor);
std::string PciDeviceName(uint16_t vendor, uint16_t device);

// The kernel release (/proc/sys/kernel/osrelease).
std::string KernelRelease();

}  // namespace syscheck
