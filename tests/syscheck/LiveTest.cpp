// Each figure of this machine against an independent program run here.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include "LiveTools.h"
#include "runtime/syscheck/CpuIdTool.h"
#include "runtime/syscheck/DeviceNodeList.h"
#include "runtime/syscheck/InfoTool.h"
#include "runtime/syscheck/ProcInfo.h"
#include "runtime/syscheck/SysSource.h"
#include "runtime/syscheck/WMI.h"
#include "runtime/syscheck/WinVersion.h"

namespace {

using livetools::After;
using livetools::Lines;
using livetools::Shell;

TEST(SysLive, ProcessorsAndTheirName) {
    // With --all, nproc counts the installed processors and ignores any limit on the ones this
    // process may use.
    EXPECT_EQ(CInfoTool::GetProcessorCount(), std::stoul(Shell("nproc --all")));
    std::string vendor, identifier, name;
    CInfoTool::GetCpuInfo(&vendor, &identifier, &name);
    const std::string lscpu = Shell("LC_ALL=C lscpu");
    EXPECT_EQ(name, After(lscpu, "Model name:"));
    EXPECT_EQ(vendor, After(lscpu, "Vendor ID:"));
}

TEST(SysLive, CachesAsLscpuShowsThem) {
    const std::string caches = Shell("LC_ALL=C lscpu -C=NAME,ONE-SIZE --bytes --noheadings");
    if (syscheck::Trim(caches).empty()) GTEST_SKIP() << "lscpu shows no caches on this machine";
    std::map<std::string, uint64_t> expected;  // "L1d" → bytes
    for (const std::string& line : Lines(caches)) {
        std::istringstream in(line);
        std::string n;
        uint64_t bytes = 0;
        if (in >> n >> bytes) expected[n] = bytes;
    }
    std::map<std::string, uint64_t> seen;
    for (const syscheck::CacheInfo& c : syscheck::ReadCpuCaches()) {
        // Builds lscpu's names: a level 1 data cache of 32 KB becomes "L1d" with 32768 bytes, and
        // a cache that is neither data nor instruction gets no suffix, as in "L2".
        const std::string suffix = c.type == "Data" ? "d" : c.type == "Instruction" ? "i" : "";
        seen["L" + std::to_string(c.level) + suffix] = static_cast<uint64_t>(c.sizeKB) * 1024;
    }
    // Comparing whole maps also fails on a cache that only one side knows.
    EXPECT_EQ(seen, expected);
}

TEST(SysLive, MemoryAsFreeShowsIt) {
    const std::vector<std::string> lines = Lines(Shell("LC_ALL=C free -b"));
    ASSERT_GE(lines.size(), 2u);
    std::istringstream in(lines[1]);
    std::string label;
    uint64_t total = 0;
    in >> label >> total;
    // The total in bytes is exact and doesn't move, so the rounding up to whole MB can be checked
    // without any room.
    EXPECT_EQ(CInfoTool::GetTotalPhysMemMB(), syscheck::MegabytesRoundedUp(total));
}

TEST(SysLive, DisksAsDfShowsThem) {
    // Read ours first and last: free space moves while other programs write.
    const uint64_t totalBefore = CInfoTool::GetDiskTotalGB(nullptr);
    const uint64_t freeBefore = CInfoTool::GetDiskFreeGB(nullptr);
    const std::string df = Shell("LC_ALL=C df -B1 --output=source,size,avail");
    const uint64_t freeAfter = CInfoTool::GetDiskFreeGB(nullptr);
    std::set<std::string> seen;
    uint64_t total = 0, avail = 0;
    for (const std::string& line : Lines(df)) {
        std::istringstream in(line);
        std::string source;
        uint64_t size = 0, free = 0;
        if (!(in >> source >> size >> free)) continue;
        // Only real devices count: sources outside /dev/, such as tmpfs, and loop devices are left
        // out of both sums.
        if (source.compare(0, 5, "/dev/") != 0 || source.compare(0, 9, "/dev/loop") == 0) continue;
        if (!seen.insert(source).second) continue;
        // Each disk is cut to whole GB before adding, for the total and the free space alike;
        // adding the bytes first could give a larger sum.
        total += size >> 30;
        avail += free >> 30;
    }
    ASSERT_FALSE(seen.empty()) << df;
    EXPECT_EQ(totalBefore, total);
    // df ran between our two readings, so its figure should lie between them. One GB more is
    // allowed on both sides, added and never subtracted because the numbers are unsigned.
    EXPECT_GE(avail + 1, std::min(freeBefore, freeAfter));
    EXPECT_LE(avail, std::max(freeBefore, freeAfter) + 1);
}

// lspci's tagged records: slot → field → value.
std::map<std::string, std::map<std::string, std::string>> Lspci(const char* flags) {
    std::map<std::string, std::map<std::string, std::string>> devices;
    std::string slot;
    // With -vmm each device is a block of lines of the form "Key:", tab, value, starting with its
    // Slot line. The slot read there is kept for the lines that follow, and the blank lines
    // between blocks have no ":\t" and are skipped.
    for (const std::string& line : Lines(Shell(std::string("lspci -vmm ") + flags))) {
        const size_t tab = line.find(":\t");
        if (tab == std::string::npos) continue;
        const std::string key = line.substr(0, tab), value = line.substr(tab + 2);
        if (key == "Slot") slot = value;
        devices[slot][key] = value;
    }
    return devices;
}

TEST(SysLive, PciAdaptersWithTheirDriversAsLspciShowsThem) {
    // The same devices are listed twice: once with names, to compare descriptions, and once with
    // numbers, to read the class code. The slot joins the two.
    const auto named = Lspci("-k");
    const auto numeric = Lspci("-nk");
    ASSERT_FALSE(named.empty());
    std::vector<DeviceNodeInfo> nodes;
    CDeviceNodeList list;
    ASSERT_EQ(list.Enumerate(&nodes, ""), 1);
    std::map<std::string, std::string> serviceBySlot;
    for (const DeviceNodeInfo& n : nodes) {
        const std::string id = n.lines[0].value;
        // The id ends in a backslash and the full address. Skipping 6 characters passes the
        // backslash and "0000:", so "\0000:00:02.0" leaves "00:02.0", the way lspci writes a slot.
        serviceBySlot[id.substr(id.rfind('\\') + 6)] = n.lines[3].value;  // after "0000:"
    }
    int compared = 0;
    for (const auto& device : named) {
        const std::string& slot = device.first;
        const std::string cls = numeric.at(slot).at("Class");
        const auto driver = device.second.find("Driver");
        // The first two digits of the PCI class choose the kind to ask for: 03 display is 1, 04
        // multimedia is 2 and 02 network is 3. Other classes get 0 and only have their driver
        // compared.
        const int kind = cls.compare(0, 2, "03") == 0 ? 1 : cls.compare(0, 2, "04") == 0 ? 2
                         : cls.compare(0, 2, "02") == 0 ? 3 : 0;
        if (driver != device.second.end() && cls.compare(0, 2, "ff") != 0 && cls.compare(0, 2, "00") != 0) {
            // A slot that the node list doesn't have is looked up as an empty text, so a missing
            // device fails here as well.
            EXPECT_EQ(serviceBySlot[slot], driver->second) << slot;
        }
        if (!kind || driver == device.second.end()) continue;
        std::vector<HardwareInfo> hardware;
        ASSERT_EQ(CInfoTool::GetHardwareInfo(kind, &hardware), 1);
        bool found = false;
        // The description only has to appear somewhere among the adapters of its kind, as there
        // may be several.
        for (const HardwareInfo& h : hardware) found = found || device.second.at("Device") == h.szDeviceDesc;
        EXPECT_TRUE(found) << slot << " " << device.second.at("Device");
        ++compared;
    }
    // Printed so that a run on a machine with nothing to compare can be told from a real one.
    std::printf("compared %d PCI adapters with drivers, %zu device nodes\n", compared, nodes.size());
}

TEST(SysLive, NetworkAdaptersAndCountersAsIpShowsThem) {
    std::vector<NetCommInfo> list;
    ASSERT_EQ(CInfoTool::QueryNetCommInfo(&list), 1);
    for (const NetCommInfo& n : list) {
        const std::string link = Shell("ip -o link show");
        std::string mac = n.strMac;
        // ip prints addresses in lower case.
        for (char& c : mac) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The colon belongs to the prefix: "1: " at the start of a line doesn't match interface
        // 12.
        const std::string prefix = std::to_string(n.dwIfIndex) + ": ";
        bool found = false;
        for (const std::string& line : Lines(link))
            found = found || (line.compare(0, prefix.size(), prefix) == 0 && line.find("link/ether " + mac) != std::string::npos);
        EXPECT_TRUE(found) << n.strMac << " index " << n.dwIfIndex;
    }
    for (const syscheck::NetInterface& before : syscheck::ListNetInterfaces()) {
        if (!before.countersOk) continue;
        // The received bytes are read before, by ip, and after. The counter only grows while the
        // interface stays up, so ip's figure must lie between ours, and no fixed amount of room is
        // needed.
        const std::string stats = Shell("ip -s -o link show dev " + before.name);
        uint64_t after = 0;
        for (const syscheck::NetInterface& n : syscheck::ListNetInterfaces())
            if (n.name == before.name) after = n.rxBytes;
        const size_t at = stats.find("RX:");
        ASSERT_NE(at, std::string::npos) << stats;
        // With -o the lines are joined by backslashes. The first one after "RX:" ends the row of
        // column headings, so the next number is the bytes received.
        std::istringstream in(stats.substr(stats.find("\\", at) + 1));
        uint64_t rx = 0;
        in >> rx;
        EXPECT_LE(before.rxBytes, rx) << before.name;
        EXPECT_LE(rx, after) << before.name;
    }
}

TEST(SysLive, CpuIdFeaturesMatchTheKernelsFlags) {
    CCpuIdTool tool;
    ASSERT_EQ(tool.Query(), 1);
    // Blanks are put round the whole list so that the first and last flags match too, and so that
    // looking for " sse " doesn't hit "sse2".
    const std::string flags = " " + syscheck::ReadCpuInfo().at(0).at("flags") + " ";
    auto has = [&](const char* f) { return flags.find(std::string(" ") + f + " ") != std::string::npos; };
    // Every extension the kernel lists is seen; the kernel may hide one that
    // the processor reports (this machine's hypervisor: SSE4A), never add one.
    const struct {
        // These are the kernel's spellings: pni is its name for SSE3 and lm for 64-bit long mode,
        // compared here with kEm64t.
        const char* flag;
        uint32_t bit;
    } features[] = {{"mmx", CCpuIdTool::kMmx},       {"sse", CCpuIdTool::kSse},      {"sse2", CCpuIdTool::kSse2},
                    {"pni", CCpuIdTool::kSse3},       {"ssse3", CCpuIdTool::kSsse3},  {"sse4a", CCpuIdTool::kSse4a},
                    {"3dnow", CCpuIdTool::k3DNow},    {"lm", CCpuIdTool::kEm64t},     {"sse4_1", CCpuIdTool::kSse41},
                    {"sse4_2", CCpuIdTool::kSse42}};
    for (const auto& f : features) {
        const bool ours = tool.Features() & f.bit;
        if (has(f.flag))
            EXPECT_TRUE(ours) << f.flag;
        else if (ours)
            std::printf("the processor reports %s, the kernel does not list it\n", f.flag);
    }
    EXPECT_TRUE(tool.HasSse2());  // every x86-64 processor
}

TEST(SysLive, BoardAndBiosAsDmiShowsThem) {
    if (!syscheck::RootPathExists("/sys/class/dmi/id")) GTEST_SKIP() << "no /sys/class/dmi/id on this machine";
    CWMI wmi;
    ASSERT_EQ(wmi.ConnectTo("ROOT\\CIMV2"), 1);
    ASSERT_EQ(wmi.ExecQuery("SELECT * FROM Win32_BaseBoard"), 1);
    WmiObject* o = nullptr;
    ASSERT_EQ(wmi.GetNextObject(&o), 1);
    std::string product, vendor;
    CWMI::GetStringProp(o, "Product", &product);
    CWMI::GetStringProp(o, "Manufacturer", &vendor);
    // Released once both texts have been copied into strings of the test's own.
    o->Release();
    // The object query and the kernel's files have to name the same board; cat's trailing newline
    // is trimmed off.
    EXPECT_EQ(product, syscheck::Trim(Shell("cat /sys/class/dmi/id/board_name")));
    EXPECT_EQ(vendor, syscheck::Trim(Shell("cat /sys/class/dmi/id/board_vendor")));
}

TEST(SysLive, TheSystemNameAndTheScreen) {
    char name[300];
    ASSERT_TRUE(BuildOSDisplayName(name, sizeof name, false));
    const std::string pretty = After(Shell("cat /etc/os-release"), "PRETTY_NAME=");
    // The value in os-release stands in quotes, so the first and last characters are cut: "\"Some
    // Linux 1\"" is looked for as Some Linux 1.
    EXPECT_NE(std::string(name).find(pretty.substr(1, pretty.size() - 2)), std::string::npos) << name;
    EXPECT_NE(std::string(name).find(syscheck::Trim(Shell("uname -r"))), std::string::npos) << name;

    const std::string xdpy = Shell("xdpyinfo");
    // This test uses the display it was started with, so without one it fails and isn't skipped.
    ASSERT_FALSE(xdpy.empty()) << "no display";
    int w = 0, h = 0, depth = 0;
    ASSERT_EQ(std::sscanf(After(xdpy, "  dimensions:").c_str(), "%dx%d", &w, &h), 2);
    ASSERT_EQ(std::sscanf(After(xdpy, "  depth of root window:").c_str(), "%d", &depth), 1);
    uint16_t width = 0, height = 0;
    EXPECT_EQ(CInfoTool::GetScreenSize(&width, &height), 1);
    EXPECT_EQ(width, w);
    EXPECT_EQ(height, h);
    EXPECT_EQ(CInfoTool::GetColorDepth(), depth);
}

}  // namespace
