/*
 * Builds records of PCI devices from the text files of sysfs, adding names from a lookup and the
 * version and date of the bound driver. ReadDevice fills one record and serves two ways in:
 * ListPciDevices walks the whole bus under a time limit, and FindPciAncestor climbs from a device
 * folder to the nearest PCI address. A value that can't be read becomes 0, an empty string or a
 * fallback, so a device with missing files is still reported.
 */
#include "runtime/syscheck/PciInfo.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "platform/pci/PciNames.h"
#include "runtime/syscheck/SysLog.h"
#include "runtime/syscheck/SysSource.h"
#include "runtime/syscheck/TextUtil.h"

namespace syscheck {

namespace {

constexpr int kBusTimeLimitMs = 3000;

// strtoul in base 16 accepts a 0x prefix, so "0x8086" gives 0x8086. An unreadable file and a text
// without hex digits both give 0, which callers can't tell from a real 0.
uint32_t ReadHex(const std::string& rel) {
    std::string line;
    if (!ReadRootLine(rel, &line)) return 0;
    return static_cast<uint32_t>(std::strtoul(line.c_str(), nullptr, 16));
}

// UTC, without zero padding. tm_mon counts from 0 and tm_year from 1900, so time 0 gives
// "1-1-1970".
std::string DateText(time_t t) {
    tm parts{};
    if (!gmtime_r(&t, &parts)) return std::string();
    char text[32];
    std::snprintf(text, sizeof text, "%d-%d-%d", parts.tm_mon + 1, parts.tm_mday, parts.tm_year + 1900);
    return text;
}

// "m-d-yyyy" from a kernel version text such as "... Debian 6.1.1-1 (2024-11-09)".
std::string KernelBuildDate() {
    std::string version;
    if (!ReadRootLine("/proc/sys/kernel/version", &version)) return std::string();
    // The last parenthesis is the one parsed: "(2024-11-09)" reads as 2024, 11, 9 and gives
    // "11-9-2024". A text without such a date fails the field count or the ranges and gives an
    // empty string.
    const size_t open = version.rfind('(');
    int y = 0, m = 0, d = 0;
    if (open != std::string::npos && std::sscanf(version.c_str() + open, "(%4d-%2d-%2d)", &y, &m, &d) == 3 &&
        y > 1990 && m >= 1 && m <= 12 && d >= 1 && d <= 31) {
        char text[32];
        std::snprintf(text, sizeof text, "%d-%d-%d", m, d, y);
        return text;
    }
    return std::string();
}

// Module file of a driver from modules.dep, for its date.
std::string ModuleFileDate(const std::string& module) {
    const std::string release = KernelRelease();
    if (release.empty() || module.empty()) return std::string();
    const std::string dir = "/lib/modules/" + release + "/";
    std::string deps;
    if (!ReadRootFile(dir + "modules.dep", &deps, 16 << 20)) return std::string();
    // One module can be spelled with dashes in its file name and underscores elsewhere, so both
    // sides are brought to underscores: snd-hda-intel.ko matches snd_hda_intel.
    std::string wanted = module;
    for (char& c : wanted)
        if (c == '-') c = '_';
    size_t begin = 0;
    while (begin < deps.size()) {
        size_t end = deps.find('\n', begin);
        if (end == std::string::npos) end = deps.size();
        const std::string line = deps.substr(begin, end - begin);
        begin = end + 1;
        const std::string file = line.substr(0, line.find(':'));
        std::string name = GetFileNamePart(file);
        // Cut at the first dot, so a compressed e1000.ko.xz still yields e1000.
        name = name.substr(0, name.find('.'));
        for (char& c : name)
            if (c == '-') c = '_';
        if (name != wanted) continue;
        struct stat st {};
        // The first match decides. If its file can't be read the result is empty, and ReadDevice
        // takes the kernel build date instead.
        if (::stat(RootPath(dir + file).c_str(), &st) == 0) return DateText(st.st_mtime);
        return std::string();
    }
    return std::string();
}

PciDevice ReadDevice(const std::string& address) {
    const std::string rel = "/sys/bus/pci/devices/" + address;
    PciDevice d;
    d.address = address;
    d.devPath = ResolveRootLink(rel);
    d.vendor = static_cast<uint16_t>(ReadHex(rel + "/vendor"));
    d.device = static_cast<uint16_t>(ReadHex(rel + "/device"));
    d.subVendor = static_cast<uint16_t>(ReadHex(rel + "/subsystem_vendor"));
    d.subDevice = static_cast<uint16_t>(ReadHex(rel + "/subsystem_device"));
    // Three bytes remain, so shifting right by 16 in ListPciDevicesOfClass leaves just the base
    // class: 0x020000 gives 0x02.
    d.classCode = ReadHex(rel + "/class") & 0xFFFFFF;
    d.revision = static_cast<uint8_t>(ReadHex(rel + "/revision"));
    d.vendorName = PciVendorName(d.vendor);
    d.deviceName = PciDeviceName(d.vendor, d.device);
    std::string driverLink;
    // Without this link no driver is bound, and the three driver fields stay empty.
    if (ReadRootLink(rel + "/driver", &driverLink)) {
        d.driver = GetFileNamePart(driverLink);
        std::string module;
        std::string moduleLink;
        // A driver and its module can have different names, and both /sys/module and modules.dep
        // go by the module. Without a module link the driver's own name is tried.
        module = ReadRootLink("/sys/bus/pci/drivers/" + d.driver + "/module", &moduleLink)
                     ? GetFileNamePart(moduleLink)
                     : d.driver;
        std::string version;
        if (ReadRootLine("/sys/module/" + module + "/version", &version) && !version.empty())
            d.driverVersion = version;
        else
            d.driverVersion = KernelRelease();
        d.driverDate = ModuleFileDate(module);
        if (d.driverDate.empty()) d.driverDate = KernelBuildDate();
    }
    return d;
}

}  // namespace

std::string KernelRelease() {
    std::string release;
    ReadRootLine("/proc/sys/kernel/osrelease", &release);
    return release;
}

std::string PciVendorName(uint16_t vendor) { return plat::PciVendorName(vendor); }

std::string PciDeviceName(uint16_t vendor, uint16_t device) { return plat::PciDeviceName(vendor, device); }

std::vector<PciDevice> ListPciDevices() {
    // A device whose configuration files do not answer would hang the whole
    // check; past the limit the bus reads as empty.
    auto devices = std::make_shared<std::vector<PciDevice>>();
    // The lambda holds its own reference to the list, so the list stays alive as long as the
    // lambda does. After a timeout it is not read here, as it may be half filled.
    const bool done = RunWithTimeLimit(
        [devices] {
            for (const std::string& address : ListRootDir("/sys/bus/pci/devices"))
                devices->push_back(ReadDevice(address));
            return true;
        },
        kBusTimeLimitMs);
    if (!done) {
        TrcLogWarn("tessel - %s() the PCI bus did not answer within %d ms", LOG_FN, kBusTimeLimitMs);
        return {};
    }
    return std::move(*devices);
}

std::vector<PciDevice> ListPciDevicesOfClass(uint8_t baseClass) {
    std::vector<PciDevice> devices;
    for (PciDevice& d : ListPciDevices())
        if ((d.classCode >> 16) == baseClass) devices.push_back(std::move(d));
    return devices;
}

bool FindPciAncestor(const std::string& devPath, PciDevice* out) {
    std::string path = devPath;
    while (path.size() > 1) {
        const std::string name = GetFileNamePart(path);
        unsigned domain, bus, slot, function;
        char tail;
        // The extra %c catches trailing text: "0000:00:03.0" gives 4 fields, while "0000:00:03.0x"
        // gives 5 and is passed over.
        if (std::sscanf(name.c_str(), "%4x:%2x:%2x.%1x%c", &domain, &bus, &slot, &function, &tail) == 4 &&
            RootPathExists("/sys/bus/pci/devices/" + name)) {
            *out = ReadDevice(name);
            return true;
        }
        // Drops the last folder: from ".../0000:00:03.0/net/eth0" the third round reaches the
        // address. An absolute path ends up empty, which stops the loop with *out untouched.
        path = path.substr(0, path.rfind('/'));
    }
    return false;
}

}  // namespace syscheck
