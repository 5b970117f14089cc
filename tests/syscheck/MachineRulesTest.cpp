// Memory, disks, processors, services and network load read from fake
// /proc, /sys and /etc trees.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <map>
#include <memory>

#include "FakeRoot.h"
#include "SysTestLog.h"
#include "runtime/syscheck/InfoTool.h"
#include "runtime/syscheck/ProcInfo.h"

namespace {

// The ull suffix makes the product 64-bit, so sizes such as kGiB * 100 below do not overflow.
constexpr uint64_t kGiB = 1024ull * 1024 * 1024;

// Exactly 1 GiB stays 1024 MB, while a single byte more gives 1025. Zero must stay 0, so the
// rounding may not simply add one.
TEST(SysMemory, MegabytesAreRoundedUpToTheNextWholeOne) {
    EXPECT_EQ(syscheck::MegabytesRoundedUp(kGiB), 1024u);
    EXPECT_EQ(syscheck::MegabytesRoundedUp(kGiB + 1), 1025u);
    EXPECT_EQ(syscheck::MegabytesRoundedUp(1), 1u);
    EXPECT_EQ(syscheck::MegabytesRoundedUp(0), 0u);

    FakeRoot root;
    // 1048576 kB is exactly 1024 MB and 1048577 kB is one kB over, hence 1025. MemFree would round
    // to 1 MB, so the second result shows that MemAvailable is the field used.
    root.Write("/proc/meminfo", "MemTotal:        1048576 kB\nMemFree:  1000 kB\nMemAvailable:    1048577 kB\n");
    root.Install();
    EXPECT_EQ(CInfoTool::GetTotalPhysMemMB(), 1024u);
    EXPECT_EQ(CInfoTool::GetAvailPhysMemMB(), 1025u);
}

TEST(SysMemory, MissingOrMalformedFieldsGiveZeroAndALogLine) {
    // In order: an empty file, a file without MemTotal, a value that is no number, and a unit
    // other than kB. A file in MB is refused rather than converted.
    const char* const files[] = {"", "MemFree: 12 kB\n", "MemTotal: lots\n", "MemTotal: 12 MB\n"};
    for (const char* text : files) {
        FakeRoot root;
        root.Write("/proc/meminfo", text);
        root.Install();
        // The log is emptied for each file, so a line left by the previous round cannot satisfy
        // the check.
        ClearSysLogLines();
        EXPECT_EQ(CInfoTool::GetTotalPhysMemMB(), 0u) << text;
        EXPECT_TRUE(SysLogHas({"16 ", "GetTotalPhysMemMB"})) << text;
    }
    // This tree has neither a meminfo file nor a process 4242, so both readers must cope with a
    // file that does not exist.
    FakeRoot none;
    none.Install();
    EXPECT_EQ(CInfoTool::GetAvailPhysMemMB(), 0u);
    EXPECT_EQ(CInfoTool::GetProcessMemMB(4242), 0u);
}

// Disk space answered by the test by mount point.
syscheck::SysSource Disks(const FakeRoot& root, std::map<std::string, syscheck::DiskSpace> space) {
    syscheck::SysSource s;
    const std::string dir = root.Dir();
    // The lambda holds its own copies of the folder and the map, because it is called long after
    // this function has returned.
    s.diskSpace = [dir, space](const std::string& path, syscheck::DiskSpace* out) {
        // The fake root's folder is cut off the path, so the map can be keyed by plain mount
        // points. The root mount itself may leave nothing, which is looked up as "/". A path
        // outside the fake root is used as it is.
        const std::string key = path.compare(0, dir.size(), dir) == 0 ? path.substr(dir.size()) : path;
        const auto it = space.find(key.empty() ? "/" : key);
        // A mount point missing from the map acts like a file system that cannot be queried.
        if (it == space.end()) return false;
        *out = it->second;
        return true;
    };
    return s;
}

TEST(SysDisks, EachLocalDiskIsTruncatedOnItsOwnAndCountedOnce) {
    FakeRoot root;
    // The octal escape \040 is how the mount table writes a space, so the second disk has to be
    // looked up as "/srv/my data". The loop device, the CD and the network share must not count as
    // local disks.
    root.Write("/proc/mounts",
               "/dev/sda1 / ext4 rw 0 0\n"
               "proc /proc proc rw 0 0\n"
               "tmpfs /run tmpfs rw 0 0\n"
               "/dev/sdb1 /srv/my\\040data xfs rw 0 0\n"
               "/dev/sda1 /var/lib/bind ext4 rw 0 0\n"       // a second mount of the same disk
               "/dev/loop3 /snap/core squashfs ro 0 0\n"
               "/dev/sr0 /media/cd iso9660 ro 0 0\n"
               "server:/export /net nfs rw 0 0\n");
    // The entries that must not be counted are given 100 GiB, so including one by mistake changes
    // the sums at once. The two real disks have 1.5 and 2.5 GiB in total and 0.5 and just over 1.5
    // GiB free, so adding before truncating would give 4 and 2.
    root.Install(Disks(root, {{"/", {kGiB * 3 / 2, kGiB / 2}},
                              {"/srv/my data", {kGiB * 5 / 2, kGiB * 3 / 2 + 7}},
                              {"/var/lib/bind", {kGiB * 100, kGiB * 100}},
                              {"/snap/core", {kGiB * 100, 0}},
                              {"/media/cd", {kGiB * 100, 0}},
                              {"/net", {kGiB * 100, kGiB * 100}}}));
    EXPECT_EQ(CInfoTool::GetDiskTotalGB(nullptr), 3u);  // 1 + 2, not 4
    EXPECT_EQ(CInfoTool::GetDiskFreeGB(nullptr), 1u);   // 0 + 1
    // With a path, only that one disk is answered: 2.5 GiB becomes 2. The unknown path after it
    // has no entry in the map and gives 0.
    EXPECT_EQ(CInfoTool::GetDiskTotalGB((root.Dir() + "/srv/my data").c_str()), 2u);
    EXPECT_EQ(CInfoTool::GetDiskFreeGB((root.Dir() + "/nowhere").c_str()), 0u);
}

TEST(SysDisks, AMountThatHangsIsSkippedWithinTheTimeLimit) {
    // The live reader gives up on a file system that does not answer; here
    // a reader that never answers stands for a dead network mount.
    // The reader runs on past the limit, so it shares its flag with the test.
    auto release = std::make_shared<std::atomic<bool>>(false);
    // The flag is still false during this call, so the reader cannot finish and only the 100 ms
    // limit can end it. The second call below has a reader that returns at once, and its own true
    // comes back.
    EXPECT_FALSE(syscheck::RunWithTimeLimit(
        [release] {
            while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return true;
        },
        100));
    *release = true;
    EXPECT_TRUE(syscheck::RunWithTimeLimit([] { return true; }, 1000));
}

TEST(SysProcessors, CountNameAndSpeedComeFromTheTreeAndAnEmptyCpuinfoGivesNothing) {
    FakeRoot root;
    root.Write("/proc/cpuinfo",
               "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 85\n"
               "model name\t:   Intel(R) Xeon(R) Gold 6230 CPU @ 2.10GHz  \nstepping\t: 7\ncpu MHz\t\t: 2094.950\n"
               "flags\t\t: fpu mmx sse sse2 lm\n\n"
               "processor\t: 1\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Xeon(R) Gold 6230 CPU @ 2.10GHz\n\n");
    // The range 0-3 and the single 6 make five processors, although cpuinfo describes only two.
    // This shows that the present list goes before cpuinfo.
    root.Write("/sys/devices/system/cpu/present", "0-3,6\n");
    root.Install();
    EXPECT_EQ(CInfoTool::GetProcessorCount(), 5u);
    // 2094.950 MHz is rounded to the nearest whole number, not cut to 2094.
    EXPECT_EQ(CInfoTool::GetCpuMHz(), 2095u);
    std::string vendor, identifier, name;
    EXPECT_EQ(CInfoTool::GetCpuInfo(&vendor, &identifier, &name), 1);
    EXPECT_EQ(vendor, "GenuineIntel");
    EXPECT_EQ(identifier, "Intel64 Family 6 Model 85 Stepping 7");
    EXPECT_EQ(name, "Intel(R) Xeon(R) Gold 6230 CPU @ 2.10GHz");
    // The cpufreq value is in kHz, so 3900000 is 3900 MHz. Once the file exists it is preferred to
    // the current clock in cpuinfo.
    root.Write("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "3900000\n");
    EXPECT_EQ(CInfoTool::GetCpuMHz(), 3900u);
    // Without the present list the count falls back to the processor entries in cpuinfo, of which
    // there are two.
    root.Remove("/sys/devices/system/cpu/present");
    EXPECT_EQ(CInfoTool::GetProcessorCount(), 2u);

    FakeRoot empty;
    empty.Write("/proc/cpuinfo", "");
    empty.Install();
    ClearSysLogLines();
    EXPECT_EQ(CInfoTool::GetProcessorCount(), 0u);
    EXPECT_TRUE(SysLogHas({"16 tessel - CInfoTool::GetProcessorCount()"}));
    EXPECT_EQ(CInfoTool::GetCpuMHz(), 0u);
    // The call still returns 1 for an empty cpuinfo. The three strings hold the values of the
    // first tree at this point, so the next check proves that they are overwritten.
    EXPECT_EQ(CInfoTool::GetCpuInfo(&vendor, &identifier, &name), 1);
    EXPECT_EQ(vendor + identifier + name, "");
}

TEST(SysServices, StoppedServicesAreListedOnlyWhenWantedWithTheirProgramName) {
    FakeRoot root;
    root.Write("/lib/systemd/system/bar.service",
               "[Unit]\nDescription=Bar daemon\n[Service]\nExecStart=\"/opt/my tools/bar\" --config /etc/bar/x.conf\n");
    // The leading minus is a systemd prefix and not part of the program's path. This unit is
    // replaced as a whole by the one of the same name under /etc below.
    root.Write("/lib/systemd/system/foo.service", "[Unit]\nDescription=Foo\n[Service]\nExecStart=-/usr/sbin/food -n\n");
    // A template unit with @ and no instance name is no service of its own, so it appears in
    // neither listing.
    root.Write("/lib/systemd/system/getty@.service", "[Service]\nExecStart=/sbin/agetty\n");
    root.Write("/lib/systemd/system/masked.service", "[Service]\nExecStart=/bin/masked\n");
    // A link to /dev/null is how systemd masks a unit. It hides the file under /lib, even when
    // stopped services are wanted.
    root.Link("/etc/systemd/system/masked.service", "/dev/null");
    root.Write("/etc/systemd/system/foo.service", "[Unit]\nDescription=Foo (local)\n[Service]\nExecStart=/usr/local/sbin/food\n");
    // A service counts as running when its cgroup lists processes, and the first id, 4242, is the
    // one reported.
    root.Write("/sys/fs/cgroup/system.slice/foo.service/cgroup.procs", "4242\n4243\n");
    root.Link("/proc/4242/exe", "/usr/local/sbin/food");
    root.Install();

    std::vector<ServiceInfo> running;
    EXPECT_EQ(CInfoTool::EnumServiceInfo(&running, false), 1);
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].strServiceName, "foo");
    EXPECT_EQ(running[0].strDisplayName, "Foo (local)");
    EXPECT_EQ(running[0].dwProcessId, 4242u);
    EXPECT_EQ(running[0].strExeName, "food");

    std::vector<ServiceInfo> all;
    EXPECT_EQ(CInfoTool::EnumServiceInfo(&all, true), 2);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].strServiceName, "bar");
    EXPECT_EQ(all[0].dwProcessId, 0u);
    EXPECT_EQ(all[0].strExeName, "bar");  // the quoted program, not the argument's tail

    FakeRoot none;
    none.Install();
    // The list still holds the two services from above, so an empty tree must clear it and not
    // just return 0.
    EXPECT_EQ(CInfoTool::EnumServiceInfo(&all, true), 0);
    EXPECT_TRUE(all.empty());
}

// A network interface of the fake tree.
void Interface(const FakeRoot& root, const std::string& name, int index, const std::string& mac, int mbps,
               uint64_t rx, uint64_t tx, bool physical = true) {
    // The index forms one digit of the PCI address, so it has to stay below 10 to give a
    // well-formed path.
    const std::string dir = "/sys/devices/pci0000:00/0000:00:0" + std::to_string(index) + ".0/net/" + name;
    root.Write(dir + "/ifindex", std::to_string(index) + "\n");
    root.Write(dir + "/type", "1\n");
    root.Write(dir + "/address", mac + "\n");
    root.Write(dir + "/speed", std::to_string(mbps) + "\n");
    root.Write(dir + "/statistics/rx_bytes", std::to_string(rx) + "\n");
    root.Write(dir + "/statistics/tx_bytes", std::to_string(tx) + "\n");
    // The device link is what tells a physical adapter from a virtual one. Both links are
    // relative, so they resolve inside the fake tree.
    if (physical) root.Link(dir + "/device", "../../../0000:00:0" + std::to_string(index) + ".0");
    root.Link("/sys/class/net/" + name, "../../devices/pci0000:00/0000:00:0" + std::to_string(index) + ".0/net/" + name);
}

// Rewrites only the two byte counters. The index must be the one given to Interface, because the
// folder is derived from it and another index would write where the class link does not lead.
void Counters(const FakeRoot& root, const std::string& name, int index, uint64_t rx, uint64_t tx) {
    const std::string dir = "/sys/devices/pci0000:00/0000:00:0" + std::to_string(index) + ".0/net/" + name;
    root.Write(dir + "/statistics/rx_bytes", std::to_string(rx) + "\n");
    root.Write(dir + "/statistics/tx_bytes", std::to_string(tx) + "\n");
}

class SysTraffic : public ::testing::Test {
protected:
    void SetUp() override {
        // The traffic table outlives a single query, so it is emptied before and after each test
        // to keep readings from leaking into the next.
        ResetNetTrafficTable();
        m_tick = 100000;
        syscheck::SysSource s;
        // The clock reads m_tick at every call, so a test moves time forward by adding
        // milliseconds and never has to sleep.
        s.tickCount = [this] { return m_tick.load(); };
        Interface(m_root, "eth0", 2, "52:54:00:aa:bb:01", 100, 5000, 5000);
        Interface(m_root, "wlan0", 3, "52:54:00:aa:bb:02", 0, 1, 1);           // no link speed
        Interface(m_root, "veth9", 4, "52:54:00:aa:bb:03", 10000, 1, 1, false);  // virtual
        m_root.Install(s);
    }
    void TearDown() override { ResetNetTrafficTable(); }

    std::vector<NetCommInfo> Query() {
        std::vector<NetCommInfo> list;
        EXPECT_EQ(CInfoTool::QueryNetCommInfo(&list), 1);
        return list;
    }

    FakeRoot m_root;
    std::atomic<uint32_t> m_tick{0};
};

TEST_F(SysTraffic, TheLoadIsMeasuredBetweenCallsHalfASecondOrMoreApart) {
    std::vector<NetCommInfo> list = Query();
    ASSERT_EQ(list.size(), 2u);  // the physical Ethernet adapters, in MAC order
    EXPECT_EQ(list[0].strMac, "52:54:00:AA:BB:01");
    EXPECT_EQ(list[0].dwIfIndex, 2u);
    EXPECT_EQ(list[1].strMac, "52:54:00:AA:BB:02");
    EXPECT_FLOAT_EQ(list[0].fUsage, 0);

    m_tick += 1000;
    Query();  // first reading of the counters
    // Both directions are added: 625000 bytes in and 625000 out are 1250000 bytes, or 10000000
    // bits.
    Counters(m_root, "eth0", 2, 5000 + 625000, 5000 + 625000);  // 10 Mbit in 1 s of a 100 Mbit link
    m_tick += 1000;
    list = Query();
    EXPECT_EQ(list[0].llLinkSpeed, 100000000);
    EXPECT_NEAR(list[0].fUsage, 10.0, 0.01);
    EXPECT_EQ(list[1].llLinkSpeed, 0);

    // Measured over these 400 ms the new bytes would give about 20 percent, so an unchanged 10
    // shows that the reading was not taken.
    Counters(m_root, "eth0", 2, 5000 + 625000 + 999999, 5000 + 625000);
    m_tick += 400;  // too soon: no change
    list = Query();
    EXPECT_NEAR(list[0].fUsage, 10.0, 0.01);
}

TEST_F(SysTraffic, AWrappedCounterCountsTheBytesSinceTheLastReading) {
    Counters(m_root, "eth0", 2, 0xFFFFFF00u, 100);
    Query();
    m_tick += 1000;
    Query();
    // The low 32 bits fall from 0xFFFFFF00 to 0x100. A plain subtraction would go negative, while
    // the difference modulo 2^32 is the right 0x200.
    Counters(m_root, "eth0", 2, 0x100000100ull, 100);  // 0x200 bytes later, past 2^32
    m_tick += 2000;
    const std::vector<NetCommInfo> list = Query();
    // 512 bytes * 8 / 2 s = 2048 bit/s of 100 Mbit/s.
    EXPECT_NEAR(list[0].fUsage, 2048.0 * 100 / 100000000, 1e-6);
}

TEST_F(SysTraffic, ARateAboveTheLinkSpeedGivesNinetyNineAndAWarning) {
    Query();
    m_tick += 1000;
    Query();
    // 50000000 bytes in one second are 400000000 bits, four times what the link can carry, so the
    // result is held at 99 instead of 400.
    Counters(m_root, "eth0", 2, 5000 + 50000000, 5000);
    m_tick += 1000;
    ClearSysLogLines();
    const std::vector<NetCommInfo> list = Query();
    EXPECT_FLOAT_EQ(list[0].fUsage, 99);
    EXPECT_TRUE(SysLogHas({"8 tessel - CInfoTool::GetNetInfo() dwInterval=1000", "inBytesDet=50000000",
                           "totalBytesDet=400000000 net_info.linkSpeed=100000000"}));
}

TEST_F(SysTraffic, AnInterfaceThatVanishesIsNotMeasuredAndLeavesAtTheNextRefresh) {
    Query();
    // Only the device folder goes. The link under /sys/class/net stays and leads nowhere, so the
    // counters can no longer be read.
    m_root.Remove("/sys/devices/pci0000:00/0000:00:02.0");
    m_tick += 1000;
    std::vector<NetCommInfo> list = Query();
    ASSERT_EQ(list.size(), 2u);  // the table is kept for a minute
    m_tick += 60000;
    list = Query();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].strMac, "52:54:00:AA:BB:02");
}

}  // namespace
