// The classes of "ROOT\CIMV2" the checker queries, answered from this system.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <strings.h>

#include "runtime/syscheck/CpuIdTool.h"
#include "runtime/syscheck/PciInfo.h"
#include "runtime/syscheck/ProcInfo.h"
#include "runtime/syscheck/SysLog.h"
#include "runtime/syscheck/SysSource.h"
#include "runtime/syscheck/WMI.h"

using namespace syscheck;

namespace {

using Objects = std::vector<WmiObject*>;

// The result of ReadRootLine is dropped, so callers cannot tell a failed read from an empty field
// here; DmiValue looks for the file itself to make that difference.
std::string Dmi(const std::string& field) {
    std::string value;
    ReadRootLine("/sys/class/dmi/id/" + field, &value);
    return value;
}

// Without this directory BaseBoard and Bios add no object, and the query still succeeds with
// nothing in its list.
bool HasDmi() { return RootPathExists("/sys/class/dmi/id"); }

// "mm/dd/yyyy" as a management date-time "yyyymmdd000000.000000+000".
std::string WmiDate(const std::string& dmiDate) {
    int m = 0, d = 0, y = 0;
    // All three numbers must be read and lie in range, so a two-digit year such as "03/15/99" is
    // refused. The empty string is the sign for Bios to leave the date unset.
    if (std::sscanf(dmiDate.c_str(), "%d/%d/%d", &m, &d, &y) != 3 || m < 1 || m > 12 || d < 1 || d > 31 || y < 1900)
        return std::string();
    // "03/15/2021" becomes "20210315000000.000000+000", 25 characters; the buffer has room even
    // for a ten-digit year and the terminator.
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d000000.000000+000", y, m, d);
    return text;
}

// The subsystem part puts the device before the vendor, the reverse of the VEN and DEV pair:
// subDevice 0x1234 with subVendor 0xABCD gives SUBSYS_1234ABCD. The PCI address at the end keeps
// two identical cards apart.
std::string PnpId(const PciDevice& d) {
    char text[128];
    std::snprintf(text, sizeof text, "PCI\\VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_%02X\\%s", d.vendor, d.device,
                  d.subDevice, d.subVendor, d.revision, d.address.c_str());
    return text;
}

// Gives one object per physical package, not per logical CPU: the blocks are grouped by "physical
// id", the group's size is the logical count, and the other text fields come from the group's
// first block.
void Processors(Objects* out) {
    const std::vector<CpuInfoBlock> cpus = ReadCpuInfo();
    // The pointers refer into cpus, which must stay unchanged while the map is in use. Keys sort
    // as text, so package "10" comes before "2", and the CPU numbers in DeviceID follow that
    // order, not the physical id.
    std::map<std::string, std::vector<const CpuInfoBlock*>> packages;
    for (const CpuInfoBlock& c : cpus) {
        const auto id = c.find("physical id");
        // Blocks with no "physical id" all land in package "0", so a system that reports none
        // shows a single processor holding every logical CPU.
        packages[id == c.end() ? "0" : id->second].push_back(&c);
    }
    // Sizes are not summed: the last cache listed for a level wins, and each package reports the
    // same figures. A level that is not listed stays 0.
    uint32_t l2 = 0, l3 = 0;
    for (const CacheInfo& cache : ReadCpuCaches()) {
        if (cache.level == 2) l2 = cache.sizeKB;
        if (cache.level == 3) l3 = cache.sizeKB;
    }
    std::string processorId;
    if (CCpuIdTool::IsCpuIdSupported()) {
        const CpuIdRegs leaf1 = Source().cpuId(1);
        char id[17];
        // EDX comes first, then EAX, as 16 hex digits: edx 0xBFEBFBFF and eax 0x000306A9 give
        // "BFEBFBFF000306A9". It is read once, so all packages share it.
        std::snprintf(id, sizeof id, "%08X%08X", leaf1.edx, leaf1.eax);
        processorId = id;
    }
    int index = 0;
    for (const auto& package : packages) {
        // A key is created only together with its first block, so front() has an element to
        // return.
        const CpuInfoBlock& first = *package.second.front();
        auto field = [&](const char* name) {
            const auto it = first.find(name);
            return it == first.end() ? std::string() : it->second;
        };
        auto* o = new WmiObject("Win32_Processor");
        o->Set("DeviceID", WmiValue::String("CPU" + std::to_string(index++)));
        o->Set("Name", WmiValue::String(field("model name")));
        o->Set("Manufacturer", WmiValue::String(field("vendor_id")));
        o->Set("ProcessorId", processorId.empty() ? WmiValue() : WmiValue::String(processorId));
        o->Set("NumberOfLogicalProcessors", WmiValue::Uint32(static_cast<uint32_t>(package.second.size())));
        const std::string cores = field("cpu cores");
        // A missing "cpu cores" line leaves the property unset instead of claiming 0 cores.
        o->Set("NumberOfCores", cores.empty() ? WmiValue() : WmiValue::Uint32(static_cast<uint32_t>(std::atoi(cores.c_str()))));
        o->Set("MaxClockSpeed", WmiValue::Uint32(FirstCpuMHz()));
        o->Set("L2CacheSize", WmiValue::Uint32(l2));
        o->Set("L3CacheSize", WmiValue::Uint32(l3));
        out->push_back(o);
    }
}

void CacheMemory(Objects* out) {
    int index = 0;
    for (const CacheInfo& cache : ReadCpuCaches()) {
        auto* o = new WmiObject("Win32_CacheMemory");
        o->Set("DeviceID", WmiValue::String("Cache Memory " + std::to_string(index++)));
        // Levels 3 primary, 4 secondary, 5 tertiary; types 3 instruction, 4 data, 5 unified.
        o->Set("Level", WmiValue::Uint32(static_cast<uint32_t>(cache.level + 2)));
        // Case is ignored in the comparison, and any other type text falls through to 2.
        const uint32_t type = strcasecmp(cache.type.c_str(), "Instruction") == 0 ? 3
                              : strcasecmp(cache.type.c_str(), "Data") == 0      ? 4
                              : strcasecmp(cache.type.c_str(), "Unified") == 0   ? 5
                                                                                 : 2;
        o->Set("CacheType", WmiValue::Uint32(type));
        o->Set("MaxCacheSize", WmiValue::Uint32(cache.sizeKB));
        o->Set("InstalledSize", WmiValue::Uint32(cache.sizeKB));
        o->Set("Purpose", WmiValue::String("L" + std::to_string(cache.level) + " Cache"));
        out->push_back(o);
    }
}

WmiValue DmiValue(const std::string& field) {
    const std::string v = Dmi(field);
    // A file that exists but is blank gives an empty string, while a missing file gives an unset
    // value.
    return RootPathExists("/sys/class/dmi/id/" + field) ? WmiValue::String(v) : WmiValue();
}

void BaseBoard(Objects* out) {
    if (!HasDmi()) return;
    auto* o = new WmiObject("Win32_BaseBoard");
    o->Set("Product", DmiValue("board_name"));
    o->Set("Manufacturer", DmiValue("board_vendor"));
    o->Set("Version", DmiValue("board_version"));
    out->push_back(o);
}

void Bios(Objects* out) {
    if (!HasDmi()) return;
    auto* o = new WmiObject("Win32_BIOS");
    o->Set("Manufacturer", DmiValue("bios_vendor"));
    o->Set("SMBIOSBIOSVersion", DmiValue("bios_version"));
    o->Set("Version", DmiValue("bios_version"));
    const std::string dmiDate = Dmi("bios_date");
    const std::string date = WmiDate(dmiDate);
    // Only text that is present but unreadable as a date is logged; an absent date passes
    // silently.
    if (date.empty() && !dmiDate.empty())
        TrcLogWarn("tessel - CWMI::ExecQuery() Win32_BIOS bios_date=%s is no date", dmiDate.c_str());
    o->Set("ReleaseDate", date.empty() ? WmiValue() : WmiValue::String(date));
    out->push_back(o);
}

void VideoControllers(Objects* out) {
    int index = 1;
    for (const PciDevice& d : ListPciDevicesOfClass(0x03)) {
        auto* o = new WmiObject("Win32_VideoController");
        o->Set("DeviceID", WmiValue::String("VideoController" + std::to_string(index++)));
        o->Set("Name", WmiValue::String(d.deviceName));
        o->Set("AdapterCompatibility", WmiValue::String(d.vendorName));
        o->Set("PNPDeviceID", WmiValue::String(PnpId(d)));
        o->Set("InstalledDisplayDrivers", d.driver.empty() ? WmiValue() : WmiValue::String(d.driver));
        // The version depends on the driver name too, so a device with no driver leaves both
        // properties unset.
        o->Set("DriverVersion", d.driver.empty() ? WmiValue() : WmiValue::String(d.driverVersion));
        out->push_back(o);
    }
}

void NetworkAdapters(Objects* out) {
    for (const NetInterface& n : ListNetInterfaces()) {
        auto* o = new WmiObject("Win32_NetworkAdapter");
        PciDevice pci;
        // pci is filled only when this is true; otherwise the interface name stands in for the
        // device name and the id takes the ROOT\NET form.
        const bool onPci = n.physical && FindPciAncestor(n.devPath, &pci);
        o->Set("Name", WmiValue::String(onPci ? pci.deviceName : n.name));
        o->Set("NetConnectionID", WmiValue::String(n.name));
        o->Set("PhysicalAdapter", WmiValue::Bool(n.physical));
        o->Set("PNPDeviceID", WmiValue::String(onPci ? PnpId(pci) : "ROOT\\NET\\" + n.name));
        o->Set("MACAddress", n.mac.empty() ? WmiValue() : WmiValue::String(n.mac));
        o->Set("InterfaceIndex", WmiValue::Uint32(n.ifIndex));
        o->Set("Speed", n.speedBitsPerSec > 0 ? WmiValue::Int64(n.speedBitsPerSec) : WmiValue());
        o->Set("AdapterType", n.type == 1 ? WmiValue::String("Ethernet 802.3") : WmiValue());
        out->push_back(o);
    }
}

}  // namespace

// Returns false only for a class not in the table; a known class with nothing to report returns
// true. Handlers append to the list without clearing it, and nothing here deletes the objects, so
// releasing them falls to the receiving side.
bool WmiQueryClass(const std::string& className, std::vector<WmiObject*>* objects) {
    static const std::map<std::string, std::function<void(Objects*)>> kClasses = {
        {"win32_processor", Processors},       {"win32_cachememory", CacheMemory},
        {"win32_baseboard", BaseBoard},        {"win32_bios", Bios},
        {"win32_videocontroller", VideoControllers}, {"win32_networkadapter", NetworkAdapters},
    };
    std::string key = className;
    // The table's keys are lower case, so the name matches in any case. The cast matters because
    // tolower is undefined for negative char values.
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto it = kClasses.find(key);
    if (it == kClasses.end()) return false;
    it->second(objects);
    return true;
}
