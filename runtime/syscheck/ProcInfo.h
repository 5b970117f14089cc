#pragma once

// Readers of /proc and /sys below the source's root that several probes
// share: processors, memory, caches, network interfaces.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace syscheck {

// One block of /proc/cpuinfo per logical processor: field → value, trimmed.
using CpuInfoBlock = std::map<std::string, std::string>;
std::vector<CpuInfoBlock> ReadCpuInfo();

// Logical processors: /sys/devices/system/cpu/present (ranges), else the
// blocks of /proc/cpuinfo; 0 when neither can be read.
int LogicalProcessorCount();
// Nominal speed of the first processor in MHz: cpufreq's maximum, else
// "cpu MHz" of /proc/cpuinfo rounded; 0 when unknown.
uint32_t FirstCpuMHz();

// Bytes as whole megabytes, a started one counting in full.
inline uint64_t MegabytesRoundedUp(uint64_t bytes) { return bytes == 0 ? 0 : ((bytes - 1) / 1024) / 1024 + 1; }

// A field of /proc/meminfo in bytes; false when missing or malformed.
bool MemInfoBytes(const std::string& field, uint64_t* bytes);

// One cache of the first processor (/sys/devices/system/cpu/cpu0/cache).
struct CacheInfo {
    int level = 0;          // 1, 2, 3
    std::string type;       // "Data", "Instruction", "Unified"
    uint32_t sizeKB = 0;
};
std::vector<CacheInfo> ReadCpuCaches();

// Resident set of a process in bytes; false when it cannot be read.
bool ProcessResidentBytes(uint32_t pid, uint64_t* bytes);
// File name of a process's executable; empty when it cannot be read.
std::string ProcessExeName(uint32_t pid);

// A network interface of /sys/class/net.
struct NetInterface {
    std::string name;
    uint32_t ifIndex = 0;
    uint32_t type = 0;         // ARPHRD_ (1 Ethernet)
    bool physical = false;     // a bus device lies behind it
    std::string mac;           // "%02X:...", empty when unreadable
    std::string devPath;       // its device folder below /sys/devices
    int64_t speedBitsPerSec = 0;  // 0 when unknown
    uint64_t rxBytes = 0, txBytes = 0;
    bool countersOk = false;
};
std::vector<NetInterface> ListNetInterfaces();

}  // namespace syscheck
