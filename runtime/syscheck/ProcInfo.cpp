/*
 * Turns text files of /proc and /sys into numbers and records about processors, memory, caches,
 * processes and network interfaces. Nothing is cached between calls, so each call reads its files
 * again and two calls can see different values. The processor count and speed come from sysfs
 * first and fall back to the blocks that ReadCpuInfo parses. Failure shows as false, 0 or an empty
 * result, depending on the function, and a network interface is listed even when some of its files
 * can't be read.
 */
#include "runtime/syscheck/ProcInfo.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "runtime/syscheck/SysSource.h"
#include "runtime/syscheck/TextUtil.h"

namespace syscheck {

namespace {

// Reads the leading digits and ignores what follows, so "32K" gives 32; callers deal with the unit
// themselves. *value is left alone when the text doesn't start with a number.
bool ParseUnsigned(const std::string& text, uint64_t* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (end == text.c_str()) return false;
    *value = v;
    return true;
}

// Count of a cpu list such as "0-3,5,7-8".
int CountCpuList(const std::string& list) {
    int count = 0;
    std::vector<std::string> ranges;
    SplitString(Trim(list), ",", &ranges);
    for (const std::string& r : ranges) {
        unsigned a = 0, b = 0;
        // The range form goes first, because "%u" alone would also accept "0-3" and count it as
        // one. "0-3,5,7-8" adds 4, 1 and 2 to give 7. A piece that is neither form makes the whole
        // count 0, which sends LogicalProcessorCount to its fallback.
        if (std::sscanf(r.c_str(), "%u-%u", &a, &b) == 2 && b >= a)
            count += static_cast<int>(b - a + 1);
        else if (std::sscanf(r.c_str(), "%u", &a) == 1)
            ++count;
        else
            return 0;
    }
    return count;
}


}  // namespace

std::vector<CpuInfoBlock> ReadCpuInfo() {
    std::vector<CpuInfoBlock> blocks;
    std::string text;
    if (!ReadRootFile("/proc/cpuinfo", &text)) return blocks;
    CpuInfoBlock block;
    std::vector<std::string> lines;
    SplitString(text, "\n", &lines);
    // A blank line is what closes a block, so one is added to store the last block even if the
    // text ends without it.
    lines.push_back(std::string());
    for (const std::string& line : lines) {
        if (Trim(line).empty()) {
            // Several blank lines in a row must not produce empty blocks.
            if (!block.empty()) blocks.push_back(block);
            block.clear();
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        // The split is at the first colon, so a value may contain colons itself. A field repeated
        // within a block keeps its last value.
        block[Trim(line.substr(0, colon))] = Trim(line.substr(colon + 1));
    }
    // Blocks without a processor number (a trailer on some systems) are no processors.
    std::vector<CpuInfoBlock> processors;
    for (CpuInfoBlock& b : blocks)
        if (b.count("processor")) processors.push_back(std::move(b));
    return processors;
}

int LogicalProcessorCount() {
    std::string line;
    if (ReadRootLine("/sys/devices/system/cpu/present", &line)) {
        const int n = CountCpuList(line);
        // 0 means an empty or malformed list here, not a machine without processors.
        if (n > 0) return n;
    }
    return static_cast<int>(ReadCpuInfo().size());
}

uint32_t FirstCpuMHz() {
    std::string line;
    uint64_t khz = 0;
    // cpufreq reports kHz: 3600000 becomes 3600 MHz.
    if (ReadRootLine("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", &line) && ParseUnsigned(line, &khz) &&
        khz > 0)
        return static_cast<uint32_t>(khz / 1000);
    const std::vector<CpuInfoBlock> cpus = ReadCpuInfo();
    if (cpus.empty()) return 0;
    const auto it = cpus.front().find("cpu MHz");
    // Some architectures have no "cpu MHz" line, and the speed is then unknown.
    if (it == cpus.front().end()) return 0;
    const double mhz = std::atof(it->second.c_str());
    // Rounded to the nearest whole number, so "2399.998" gives 2400. Text that isn't a number
    // reads as 0 and stays 0.
    return mhz > 0 ? static_cast<uint32_t>(std::lround(mhz)) : 0;
}

bool MemInfoBytes(const std::string& field, uint64_t* bytes) {
    std::string text;
    if (!ReadRootFile("/proc/meminfo", &text)) return false;
    std::vector<std::string> lines;
    SplitString(text, "\n", &lines);
    for (const std::string& line : lines) {
        const size_t colon = line.find(':');
        // The name must match in full, so asking for "Cached" doesn't pick up "SwapCached".
        if (colon == std::string::npos || Trim(line.substr(0, colon)) != field) continue;
        const std::string value = Trim(line.substr(colon + 1));
        uint64_t n = 0;
        if (!ParseUnsigned(value, &n)) return false;
        const std::string unit = Trim(value.substr(value.find_first_not_of("0123456789")));
        // The kernel's kB is 1024 bytes: "2048 kB" gives 2097152. A different unit fails the call
        // rather than giving a wrong size.
        if (unit == "kB")
            *bytes = n * 1024;
        else if (unit.empty())
            *bytes = n;
        else
            return false;
        return true;
    }
    return false;
}

std::vector<CacheInfo> ReadCpuCaches() {
    std::vector<CacheInfo> caches;
    const std::string base = "/sys/devices/system/cpu/cpu0/cache";
    for (const std::string& index : ListRootDir(base)) {
        // The folder can hold other entries besides index0, index1 and so on.
        if (index.compare(0, 5, "index") != 0) continue;
        CacheInfo c;
        std::string level, type, size;
        // A cache is listed only when level, type and size can all be read.
        if (!ReadRootLine(base + "/" + index + "/level", &level) || !ReadRootLine(base + "/" + index + "/type", &type) ||
            !ReadRootLine(base + "/" + index + "/size", &size))
            continue;
        c.level = std::atoi(level.c_str());
        c.type = type;
        uint64_t n = 0;
        if (!ParseUnsigned(size, &n)) continue;
        // ParseUnsigned has already refused an empty text, so back() has a character to return.
        const char unit = size.back();
        // Everything is brought to KB: "32K" gives 32, "2M" gives 2048, and a bare "32768" counts
        // as bytes and gives 32.
        c.sizeKB = static_cast<uint32_t>(unit == 'M' ? n * 1024 : unit == 'G' ? n * 1024 * 1024 : unit == 'K' ? n : n / 1024);
        caches.push_back(c);
    }
    return caches;
}

bool ProcessResidentBytes(uint32_t pid, uint64_t* bytes) {
    std::string text;
    if (!ReadRootFile("/proc/" + std::to_string(pid) + "/status", &text)) return false;
    std::vector<std::string> lines;
    SplitString(text, "\n", &lines);
    for (const std::string& line : lines) {
        // Kernel threads have no VmRSS line, so for them the loop runs out and the result is
        // false. A value of "5120 kB" gives 5242880 bytes.
        if (line.compare(0, 6, "VmRSS:") != 0) continue;
        uint64_t kb = 0;
        if (!ParseUnsigned(Trim(line.substr(6)), &kb)) return false;
        *bytes = kb * 1024;
        return true;
    }
    return false;
}

std::string ProcessExeName(uint32_t pid) {
    std::string target;
    if (ReadRootLink("/proc/" + std::to_string(pid) + "/exe", &target)) {
        // Linux adds this suffix to the link once the executable has been removed or replaced on
        // disk. Left in place, it would become part of the name.
        const std::string deleted = " (deleted)";
        if (target.size() > deleted.size() && target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0)
            target.resize(target.size() - deleted.size());
        return GetFileNamePart(target);
    }
    // Reached when the exe link can't be read, as is common for processes of other users. The
    // kernel cuts comm to 15 characters, so a long name comes back shortened.
    std::string comm;
    if (ReadRootLine("/proc/" + std::to_string(pid) + "/comm", &comm)) return comm;
    return std::string();
}

std::vector<NetInterface> ListNetInterfaces() {
    std::vector<NetInterface> list;
    for (const std::string& name : ListRootDir("/sys/class/net")) {
        const std::string rel = "/sys/class/net/" + name;
        NetInterface n;
        n.name = name;
        std::string line;
        if (ReadRootLine(rel + "/ifindex", &line)) n.ifIndex = static_cast<uint32_t>(std::strtoul(line.c_str(), nullptr, 10));
        if (ReadRootLine(rel + "/type", &line)) n.type = static_cast<uint32_t>(std::strtoul(line.c_str(), nullptr, 10));
        // Virtual interfaces such as lo have no device link.
        n.physical = RootPathExists(rel + "/device");
        if (n.physical) {
            // The device link is relative to the interface's real folder.
            std::string real = ResolveRootLink(rel);
            if (real.empty()) real = rel;
            n.devPath = ResolveRootLink(real + "/device");
        }
        unsigned b[6];
        if (ReadRootLine(rel + "/address", &line) &&
            std::sscanf(line.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) == 6) {
            // Six pairs and five colons take 17 characters plus the closing null. The 0xFF masks
            // hold each part to two digits, so the text fits.
            char mac[18];
            std::snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", b[0] & 0xFF, b[1] & 0xFF, b[2] & 0xFF,
                          b[3] & 0xFF, b[4] & 0xFF, b[5] & 0xFF);
            n.mac = mac;
        }
        // Mb/s; -1 or unreadable (no link, virtual) is unknown.
        if (ReadRootLine(rel + "/speed", &line)) {
            const long long mbps = std::atoll(line.c_str());
            // Mb/s to bits per second: 1000 gives 1000000000. The LL factor keeps the product in
            // 64 bits.
            if (mbps > 0) n.speedBitsPerSec = mbps * 1000000LL;
        }
        uint64_t rx = 0, tx = 0;
        std::string rxText, txText;
        // Both counters must be read and parsed. If just one works, its value is still stored
        // below, so rxBytes and txBytes mean something only when countersOk is set.
        n.countersOk = ReadRootLine(rel + "/statistics/rx_bytes", &rxText) &&
                       ReadRootLine(rel + "/statistics/tx_bytes", &txText) && ParseUnsigned(rxText, &rx) &&
                       ParseUnsigned(txText, &tx);
        n.rxBytes = rx;
        n.txBytes = tx;
        list.push_back(n);
    }
    return list;
}

}  // namespace syscheck
