// Display controllers, drivers by device class and the service list.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/text/GbkCodec.h"
#include "runtime/syscheck/InfoTool.h"
#include "runtime/syscheck/PciInfo.h"
#include "runtime/syscheck/ProcInfo.h"
#include "runtime/syscheck/SysLog.h"
#include "runtime/syscheck/SysSource.h"
#include "runtime/syscheck/TextUtil.h"
#include "runtime/syscheck/WMI.h"

using namespace syscheck;

namespace {

const char kUnit[] = ".\\SysChecker\\InfoTool";
// Limit for walking the management service's results. It is tested after an object has been
// handled, so at least one is taken and a slow call is not cut short.
constexpr uint32_t kLoopBudgetMs = 10000;

// Taking the array by reference keeps its size: with a plain pointer, sizeof would give the size
// of the pointer. At most 259 bytes are copied, leaving room for the terminating null.
void CopyField(char (&field)[260], const std::string& text) {
    std::snprintf(field, sizeof field, "%.259s", text.c_str());
}

// Names of the physical network adapters as the management service gives them.
int PhysicalAdapterNames(std::vector<std::string>* names) {
    CWMI wmi;
    int bret = wmi.ConnectTo("ROOT\\CIMV2");
    SYSCHECK_ASSERT_RET(bret, kUnit, 0);
    bret = wmi.ExecQuery("SELECT * FROM Win32_NetworkAdapter");
    SYSCHECK_ASSERT_RET(bret, kUnit, 0);
    // Decides which property tells real adapters from software ones: PhysicalAdapter from Vista
    // on, and before that a PNPDeviceID that does not start with "ROOT\" in either case.
    const bool vista = IsVistaOrLater() != 0;
    const uint32_t begin = Source().tickCount();
    WmiObject* object = nullptr;
    while (wmi.GetNextObject(&object) && object) {
        std::string name, pnp;
        int physical = 0;
        CWMI::GetStringProp(object, "Name", &name);
        CWMI::GetBoolProp(object, "PhysicalAdapter", &physical);
        CWMI::GetStringProp(object, "PNPDeviceID", &pnp);
        const bool counts = vista ? physical != 0 : strncasecmp(pnp.c_str(), "ROOT\\", 5) != 0;
        if (counts) names->push_back(name);
        // Each object fetched must be released once. A new early exit from the loop body has to
        // keep this, as the timeout below does by coming after it.
        object->Release();
        const uint32_t now = Source().tickCount();
        // Unsigned subtraction stays right when the tick counter wraps: begin 0xFFFFFF00 and now
        // 0x100 give 512. On timeout the names collected so far are kept and the call still
        // succeeds.
        if (now - begin > kLoopBudgetMs) {
            TrcLogWarn("tessel - CInfoTool::GetHardwareInfo() dwNow=%d dwBegin=%d", static_cast<int>(now),
                       static_cast<int>(begin));
            break;
        }
    }
    return 1;
}

// A unit file's "Key=" values of the [Service] and [Unit] sections.
std::map<std::string, std::string> UnitKeys(const std::string& text) {
    std::map<std::string, std::string> keys;
    std::vector<std::string> lines;
    SplitString(text, "\n", &lines);
    for (const std::string& raw : lines) {
        const std::string line = Trim(raw);
        // Section headers are skipped like comments, so the keys of all sections land in one map.
        if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[') continue;
        // Splits at the first '=' only, so a value such as "/bin/a --x=1" stays whole.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = Trim(line.substr(0, eq));
        // The first value of a repeated key wins; with two ExecStart lines the first is the one
        // reported.
        if (!keys.count(key)) keys[key] = Trim(line.substr(eq + 1));
    }
    return keys;
}

// File name of the program of an ExecStart line: its first word (quotes
// honoured, systemd's prefixes dropped), after its last '/'.
std::string ExecStartProgram(std::string exec) {
    while (!exec.empty() && std::strchr("@-:+!", exec[0])) exec.erase(0, 1);
    exec = Trim(exec);
    std::string word;
    if (!exec.empty() && (exec[0] == '"' || exec[0] == '\'')) {
        // Looks for the same quote character that opened the word, so a path with spaces survives:
        // "/opt/my app/run" in quotes ends up as "run". Without a closing quote the rest of the
        // line is taken.
        const size_t close = exec.find(exec[0], 1);
        word = exec.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    } else {
        word = GetWord(exec, 1);
    }
    word.erase(std::remove(word.begin(), word.end(), '"'), word.end());
    return GetFileNamePart(word);
}

// Main process of a running unit from its control group (v2, then v1); 0
// when it runs no process.
uint32_t UnitProcess(const std::string& unit) {
    for (const char* base : {"/sys/fs/cgroup/system.slice/", "/sys/fs/cgroup/systemd/system.slice/"}) {
        std::string procs;
        if (!ReadRootFile(std::string(base) + unit + "/cgroup.procs", &procs, 64 * 1024)) continue;
        // Takes the first process listed, as strtoul stops at the line end. An empty file gives 0,
        // and the next base is tried.
        const unsigned long pid = std::strtoul(procs.c_str(), nullptr, 10);
        if (pid) return static_cast<uint32_t>(pid);
    }
    return 0;
}

}  // namespace

// Adds one "name(DriverVersion:version)" text per controller. The list is not cleared first,
// unlike in GetHardwareInfo and EnumServiceInfo, so entries of the caller stay in front.
int CInfoTool::GetVideoControllerList(std::vector<std::string>* list) {
    CWMI wmi;
    int bret = wmi.ConnectTo("ROOT\\CIMV2");
    SYSCHECK_ASSERT_RET(bret, kUnit, 0);
    bret = wmi.ExecQuery("SELECT * FROM Win32_VideoController");
    SYSCHECK_ASSERT_RET(bret, kUnit, 0);
    const uint32_t begin = Source().tickCount();
    WmiObject* object = nullptr;
    while (wmi.GetNextObject(&object) && object) {
        std::string name, version;
        CWMI::GetStringProp(object, "Name", &name);
        CWMI::GetStringProp(object, "DriverVersion", &version);
        list->push_back(name + "(DriverVersion:" + version + ")");
        object->Release();
        const uint32_t now = Source().tickCount();
        if (now - begin > kLoopBudgetMs) {
            TrcLogWarn("tessel - %s() dwNow=%d dwBegin=%d", LOG_FN, static_cast<int>(now),
                       static_cast<int>(begin));
            break;
        }
    }
    return 1;
}

int CInfoTool::GetHardwareInfo(int kind, std::vector<HardwareInfo>* list) {
    // PCI base classes: 0x04 multimedia, 0x02 network, 0x03 display. A kind other than 2 or 3 is
    // treated as display.
    const uint8_t baseClass = kind == 2 ? 0x04 : kind == 3 ? 0x02 : 0x03;
    list->clear();
    std::vector<std::string> physical;
    // Only network adapters need the management service, so its failure does not affect the other
    // kinds. A return of 0 means the source could not be read; 1 with an empty list means nothing
    // matched.
    if (kind == 3 && !PhysicalAdapterNames(&physical)) return 0;
    if (!RootPathExists("/sys/bus/pci/devices")) return 0;
    std::vector<std::string> added;
    for (const PciDevice& d : ListPciDevicesOfClass(baseClass)) {
        // A device without a driver has no driver version or date.
        if (d.driver.empty()) continue;
        HardwareInfo info;
        CopyField(info.szDeviceDesc, d.deviceName);
        CopyField(info.szDrvVersion, d.driverVersion);
        CopyField(info.szDrvDate, d.driverDate);
        if (kind == 3) {
            const std::string desc = info.szDeviceDesc;
            // A PCI network device is listed only if its description equals a physical adapter's
            // name exactly. Two cards of the same model share one description and give one entry.
            if (std::find(physical.begin(), physical.end(), desc) == physical.end()) continue;
            if (std::find(added.begin(), added.end(), desc) != added.end()) continue;
            added.push_back(desc);
        }
        list->push_back(info);
    }
    return 1;
}

// Works in two passes: the first settles which file defines each unit name, the second reads those
// files and looks up their processes. The result is the number of services, so 0 stands both for
// no unit directory and for nothing to list.
int CInfoTool::EnumServiceInfo(std::vector<ServiceInfo>* services, bool includeStopped) {
    services->clear();
    static const char* const kUnitDirs[] = {"/etc/systemd/system", "/run/systemd/system", "/lib/systemd/system",
                                            "/usr/lib/systemd/system"};
    bool anyDir = false;
    std::map<std::string, std::string> units;  // unit name → file below the root
    for (const char* dir : kUnitDirs) {
        if (!RootPathExists(dir)) continue;
        anyDir = true;
        for (const std::string& name : ListRootDir(dir)) {
            const size_t dot = name.rfind(".service");
            // The suffix must end the name: "ssh.service" has it at 3, and 3 + 8 is the length 11.
            // Names with '@' are templates or their instances and are left out.
            if (dot == std::string::npos || dot + 8 != name.size() || name.find('@') != std::string::npos) continue;
            // The directories are searched in order of precedence, so the first file found for a
            // name hides later ones. A masked unit keeps an empty path for this reason: without
            // the entry, its file in a later directory would be listed.
            if (units.count(name)) continue;
            std::string target;
            const std::string file = std::string(dir) + "/" + name;
            if (ReadRootLink(file, &target) && target == "/dev/null") {
                units[name] = std::string();  // masked
                continue;
            }
            units[name] = file;
        }
    }
    if (!anyDir) return 0;
    for (const auto& unit : units) {
        if (unit.second.empty()) continue;
        std::string text;
        if (!ReadRootFile(unit.second, &text, 256 * 1024)) continue;
        const std::map<std::string, std::string> keys = UnitKeys(text);
        ServiceInfo info;
        info.strServiceName = unit.first.substr(0, unit.first.size() - 8);
        const auto description = keys.find("Description");
        // Unit files are UTF-8 while this class answers in GBK, hence the conversion. A unit
        // without a description shows its service name.
        info.strDisplayName =
            description == keys.end() ? info.strServiceName : plat::Utf8ToGbk(description->second);
        info.dwProcessId = UnitProcess(unit.first);
        if (info.dwProcessId) {
            // A running service is named after its actual process, a stopped one after its
            // ExecStart line, which can differ when a wrapper script starts the program.
            info.strExeName = GetProcessExeName(info.dwProcessId);
        } else {
            if (!includeStopped) continue;
            const auto exec = keys.find("ExecStart");
            if (exec != keys.end()) info.strExeName = ExecStartProgram(exec->second);
        }
        services->push_back(info);
    }
    return static_cast<int>(services->size());
}
