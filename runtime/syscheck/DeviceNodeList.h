#pragma once

// The device tree in the manner of the device manager: every PCI device
// whose class the device manager shows (display, network, media, USB,
// system, ...), with 26 labelled property lines and its status and problem
// codes. Devices come from libudev on the live system and from the sysfs
// tree below the SysSource root otherwise.

#include <cstdint>
#include <string>
#include <vector>

struct DeviceInfoLine {
    uint32_t id = 0;
    char label[100] = {};
    char value[500] = {};
};

struct DeviceNodeInfo {
    uint32_t node = 0;
    uint32_t status = 0;
    uint32_t problem = 0;
    DeviceInfoLine lines[26];
};

class CDeviceNodeList {
public:
    // 1 after a walk, 0 when the device tree cannot be read. An empty class
    // name replaces the output by every node; otherwise the nodes of that
    // class (letter case ignored) are appended.
    int Enumerate(std::vector<DeviceNodeInfo>* out, const std::string& className);
    // Every node of the last walk, its lines as label and value, to stdout.
    void Dump() const;

private:
    std::vector<DeviceNodeInfo> m_nodes;
};
