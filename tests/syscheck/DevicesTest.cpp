// The management-information client, CPUID decoding and the device tree on
// fake sysfs trees.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>

#include "FakeRoot.h"
#include "SysTestLog.h"
#include "runtime/syscheck/CpuIdTool.h"
#include "runtime/syscheck/DeviceNodeList.h"
#include "runtime/syscheck/InfoTool.h"
#include "runtime/syscheck/PciInfo.h"
#include "runtime/syscheck/WMI.h"

namespace {

// A PCI device folder of the fake tree, below parent ("" for the host bridge).
void Pci(const FakeRoot& root, const std::string& parent, const std::string& address, uint16_t vendor,
         uint16_t device, uint32_t classCode, const std::string& driver = "") {
    // For a device behind a bridge, parent is the full path of the bridge's folder inside the
    // tree, so the nesting of folders mirrors the nesting of the bus.
    const std::string dir = (parent.empty() ? "/sys/devices/pci0000:00" : parent) + "/" + address;
    char text[16];
    // sysfs prints these numbers as hex text with a line end: four digits for the ids, six for the
    // class code.
    std::snprintf(text, sizeof text, "0x%04x\n", vendor);
    root.Write(dir + "/vendor", text);
    std::snprintf(text, sizeof text, "0x%04x\n", device);
    root.Write(dir + "/device", text);
    std::snprintf(text, sizeof text, "0x%06x\n", classCode);
    root.Write(dir + "/class", text);
    root.Write(dir + "/revision", "0x01\n");
    root.Write(dir + "/subsystem_vendor", "0x1af4\n");
    root.Write(dir + "/subsystem_device", "0x1100\n");
    // Three steps up from /sys/bus/pci/devices lead to /sys. substr(4) cuts the leading "/sys" off
    // dir so that the rest continues from there.
    root.Link("/sys/bus/pci/devices/" + address, "../../.." + dir.substr(4));  // below /sys
    // A device without a driver gets no link at all, as in the real sysfs. The driver's name is
    // the last part of the link target.
    if (!driver.empty()) {
        root.Mkdir("/sys/bus/pci/drivers/" + driver);
        root.Link(dir + "/driver", "../../../bus/pci/drivers/" + driver);
    }
}

// Connecting, querying and fetching have to happen in this order. Each call needs what the one
// before it left behind; without that it logs a failed assertion and returns 0.
TEST(SysWmi, CallsOutOfOrderAssertAndFail) {
    ClearSysLogLines();
    CWMI wmi;
    EXPECT_EQ(wmi.ExecQuery("SELECT * FROM Win32_BIOS"), 0);
    EXPECT_TRUE(SysLogHas({"16 Assert failed: file=.\\SysChecker\\WMI", "expr=m_pSvc"}));
    // A pointer that is not null but points to nothing usable. It must not be dereferenced; the
    // call has to fail on the missing enumerator.
    WmiObject* object = reinterpret_cast<WmiObject*>(1);
    EXPECT_EQ(wmi.GetNextObject(&object), 0);
    EXPECT_TRUE(SysLogHas({"expr=m_pEnumerator"}));

    EXPECT_EQ(wmi.ConnectTo("root\\SecurityCenter2"), 0);
    EXPECT_TRUE(SysLogHas({"16 tessel - CWMI::ConnectTo() Could not connect. csInfoText=root\\SecurityCenter2 err="}));
    EXPECT_EQ(wmi.ExecQuery("SELECT * FROM AntiVirusProduct"), 0);  // a failed connect leaves it empty

    // The two spellings differ only in letter case and both connect, so the namespace is compared
    // without regard to case.
    ASSERT_EQ(wmi.ConnectTo("ROOT\\CIMV2"), 1);
    ASSERT_EQ(wmi.ConnectTo("root\\cimv2"), 1);  // again: the first connection is released
    EXPECT_EQ(wmi.ExecQuery("SELECT * FROM Win32_NoSuchClass"), 0);
    EXPECT_TRUE(SysLogHas({"tessel - CWMI::ExecQuery() Query failed. csQueryText=SELECT * FROM Win32_NoSuchClass"}));
    // A query with something trailing behind the class name is refused as a whole.
    EXPECT_EQ(wmi.ExecQuery("SELECT Name FROM Win32_BIOS; DROP"), 0);
    // A null object leaves the caller's text untouched. That differs from a missing property on a
    // real object, which empties the text.
    std::string text = "stale";
    EXPECT_EQ(CWMI::GetStringProp(nullptr, "Name", &text), 0);
    EXPECT_EQ(text, "stale");
    EXPECT_TRUE(SysLogHas({"expr=pclsObj"}));
}

TEST(SysWmi, BoardAndBiosComeFromDmiInTheirOwnForms) {
    FakeRoot root;
    root.Write("/sys/class/dmi/id/board_name", "X570 AORUS ELITE\n");
    root.Write("/sys/class/dmi/id/board_vendor", "Gigabyte Technology Co., Ltd.\n");
    root.Write("/sys/class/dmi/id/bios_vendor", "American Megatrends Inc.\n");
    root.Write("/sys/class/dmi/id/bios_version", "F36d\n");
    root.Write("/sys/class/dmi/id/bios_date", "07/20/2022\n");
    root.Install();
    CWMI wmi;
    ASSERT_EQ(wmi.ConnectTo("ROOT\\CIMV2"), 1);
    ASSERT_EQ(wmi.ExecQuery("SELECT * FROM Win32_BaseBoard"), 1);
    WmiObject* board = nullptr;
    ASSERT_EQ(wmi.GetNextObject(&board), 1);
    std::string text;
    CWMI::GetStringProp(board, "Product", &text);
    EXPECT_EQ(text, "X570 AORUS ELITE");
    CWMI::GetStringProp(board, "ManuFacturer", &text);  // names match in any letter case
    EXPECT_EQ(text, "Gigabyte Technology Co., Ltd.");
    // A missing property returns 0 and also resets the output, to an empty text or to 0, so the
    // value of the previous read does not linger.
    EXPECT_EQ(CWMI::GetStringProp(board, "NoSuchProperty", &text), 0);
    EXPECT_EQ(text, "");
    uint32_t number = 77;
    EXPECT_EQ(CWMI::GetDwordProp(board, "NoSuchProperty", &number), 0);
    EXPECT_EQ(number, 0u);
    // Each object fetched is handed over with a reference that the caller has to release.
    board->Release();
    // The end of the results is reported by 0 together with a null pointer, so a loop may test
    // either.
    EXPECT_EQ(wmi.GetNextObject(&board), 0);
    EXPECT_EQ(board, nullptr);

    // Keywords and class names are accepted in any letter case too.
    ASSERT_EQ(wmi.ExecQuery("select * from WIN32_BIOS"), 1);
    WmiObject* bios = nullptr;
    ASSERT_EQ(wmi.GetNextObject(&bios), 1);
    CWMI::GetStringProp(bios, "ReleaseDate", &text);
    // The DMI date is month/day/year. The property uses the CIM form, year first and padded with a
    // zero time and zone, so 07/20/2022 becomes 20220720 followed by zeros.
    EXPECT_EQ(text, "20220720000000.000000+000");
    CWMI::GetStringProp(bios, "SMBIOSBIOSVersion", &text);
    EXPECT_EQ(text, "F36d");
    bios->Release();

    // An odd date is no date.
    root.Write("/sys/class/dmi/id/bios_date", "sometime in 2022\n");
    ClearSysLogLines();
    // An unreadable date costs only that property: the query and the object still succeed, and the
    // raw text goes to the log.
    ASSERT_EQ(wmi.ExecQuery("SELECT * FROM Win32_BIOS"), 1);
    ASSERT_EQ(wmi.GetNextObject(&bios), 1);
    EXPECT_EQ(CWMI::GetStringProp(bios, "ReleaseDate", &text), 0);
    EXPECT_EQ(text, "");
    bios->Release();
    EXPECT_TRUE(SysLogHas({"8 tessel - CWMI::ExecQuery() Win32_BIOS bios_date=sometime in 2022"}));

    // Without DMI the queries run and have no objects.
    FakeRoot bare;
    // Switches to a tree without DMI files while the connection stays open. The next query reads
    // the new tree, and an empty result is still a success; only the fetch returns 0.
    bare.Install();
    ASSERT_EQ(wmi.ExecQuery("SELECT * FROM Win32_BIOS"), 1);
    EXPECT_EQ(wmi.GetNextObject(&bios), 0);
}

TEST(SysWmi, ValuesReadAsFlagsNumbersAndTextKeepTheirEmptyForms) {
    // Created with new but given up through Release(), because the object is reference counted.
    WmiObject* o = new WmiObject("Test");
    o->Set("Null", WmiValue());
    o->Set("Off", WmiValue::Bool(false));
    o->Set("On", WmiValue::Bool(true));
    o->Set("Size", WmiValue::Uint32(4096));
    // Too large for 32 bits, whose limit is 4294967295, so a read that narrowed the value would
    // show.
    o->Set("Speed", WmiValue::Int64(10000000000LL));
    std::string text = "x";
    EXPECT_EQ(CWMI::GetStringProp(o, "Null", &text), 0);
    EXPECT_EQ(text, "");
    EXPECT_EQ(CWMI::GetStringProp(o, "Size", &text), 1);
    EXPECT_EQ(text, "4096");
    EXPECT_EQ(CWMI::GetStringProp(o, "On", &text), 1);
    EXPECT_EQ(text, "True");
    // Starts at a value that is neither true nor false, so the 0 below proves the call wrote it.
    int flag = 5;
    EXPECT_EQ(CWMI::GetBoolProp(o, "Off", &flag), 1);
    EXPECT_EQ(flag, 0);
    // A null value reads as a flag successfully and gives false, while reading it as text fails
    // above.
    EXPECT_EQ(CWMI::GetBoolProp(o, "Null", &flag), 1);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(CWMI::GetBoolProp(o, "On", &flag), 1);
    EXPECT_EQ(flag, 1);
    int64_t wide = 0;
    EXPECT_EQ(CWMI::GetInt64Prop(o, "Speed", &wide), 1);
    EXPECT_EQ(wide, 10000000000LL);
    o->Release();
}

TEST(SysPci, ABusThatDoesNotAnswerReadsAsEmptyWithinTheTimeLimit) {
    FakeRoot root;
    Pci(root, "", "0000:00:02.0", 0x1234, 0x1111, 0x030000, "bochs-drm");
    // A pipe nobody writes blocks its reader, as a device that never answers.
    const std::string vendor = root.Dir() + "/sys/devices/pci0000:00/0000:00:02.0/vendor";
    // mkfifo fails if the name is already taken, so the regular file has to go first.
    root.Remove("/sys/devices/pci0000:00/0000:00:02.0/vendor");
    ASSERT_EQ(::mkfifo(vendor.c_str(), 0600), 0);
    root.Install();

    // A steady clock is used because changes to the system time must not affect the measurement.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(syscheck::ListPciDevices().empty());
    // A generous upper bound: it only has to tell a reader that gives up from one that hangs for
    // good.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));

    // Let the stuck reader go, then the bus answers again.
    const int fd = ::open(vendor.c_str(), O_WRONLY | O_NONBLOCK);
    // A nonblocking open for writing succeeds only while somebody has the pipe open for reading.
    // So this also proves that the abandoned reader was still waiting.
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "0x1234\n", 7), 7);
    ::close(fd);
    root.Remove("/sys/devices/pci0000:00/0000:00:02.0/vendor");
    root.Write("/sys/devices/pci0000:00/0000:00:02.0/vendor", "0x1234\n");
    // A full list after the pipe is gone shows that one timeout does not switch the bus off for
    // later calls.
    const std::vector<syscheck::PciDevice> devices = syscheck::ListPciDevices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].vendor, 0x1234);
    EXPECT_EQ(devices[0].driver, "bochs-drm");
}

TEST(SysWmi, AdaptersAndControllersCarryTheirPciNamesAndDrivers) {
    FakeRoot root;
    Pci(root, "", "0000:00:02.0", 0x1234, 0x1111, 0x030000, "bochs-drm");
    Pci(root, "", "0000:00:03.0", 0x1af4, 0x1041, 0x020000, "virtio-pci");
    Pci(root, "", "0000:00:05.0", 0x8086, 0x2668, 0x040300);  // no driver
    // Both driver fields come from the kernel: the version from osrelease and the date from the
    // build text, where 2024-11-09 becomes "11-9-2024" without leading zeros.
    root.Write("/proc/sys/kernel/osrelease", "6.1.0-test\n");
    root.Write("/proc/sys/kernel/version", "#1 SMP PREEMPT_DYNAMIC Debian 6.1.1-1 (2024-11-09)\n");
    // The interface hangs below a virtio device, which itself hangs below the PCI device. Its PCI
    // name is only found by walking up from the interface's device.
    const std::string net = "/sys/devices/pci0000:00/0000:00:03.0/virtio2/net/eth0";
    root.Write(net + "/ifindex", "2\n");
    root.Write(net + "/type", "1\n");
    root.Write(net + "/address", "52:54:00:12:34:56\n");
    // From the folder of eth0, three steps up reach the PCI device, and virtio2 lies directly
    // below it.
    root.Link(net + "/device", "../../../virtio2");
    root.Link("/sys/class/net/eth0", "../../devices/pci0000:00/0000:00:03.0/virtio2/net/eth0");
    // The loopback interface has no device link and lies under virtual, so it has no PCI device to
    // be named after.
    root.Write("/sys/devices/virtual/net/lo/ifindex", "1\n");
    root.Write("/sys/devices/virtual/net/lo/type", "772\n");
    root.Link("/sys/class/net/lo", "../../devices/virtual/net/lo");
    root.Install();

    std::vector<std::string> controllers;
    EXPECT_EQ(CInfoTool::GetVideoControllerList(&controllers), 1);
    ASSERT_EQ(controllers.size(), 1u);
    EXPECT_EQ(controllers[0].find("(DriverVersion:6.1.0-test)") != std::string::npos, true) << controllers[0];

    std::vector<HardwareInfo> net3;
    EXPECT_EQ(CInfoTool::GetHardwareInfo(3, &net3), 1);
    ASSERT_EQ(net3.size(), 1u);
    EXPECT_STREQ(net3[0].szDeviceDesc, "Virtio 1.0 network device");
    EXPECT_STREQ(net3[0].szDrvVersion, "6.1.0-test");
    EXPECT_STREQ(net3[0].szDrvDate, "11-9-2024");
    std::vector<HardwareInfo> media;
    EXPECT_EQ(CInfoTool::GetHardwareInfo(2, &media), 1);
    EXPECT_TRUE(media.empty());  // its only device has no driver

    CWMI wmi;
    ASSERT_EQ(wmi.ConnectTo("ROOT\\CIMV2"), 1);
    ASSERT_EQ(wmi.ExecQuery("SELECT * FROM Win32_NetworkAdapter"), 1);
    // Collected by name so that the checks do not depend on the order in which the adapters are
    // returned.
    std::map<std::string, std::string> pnp;
    WmiObject* o = nullptr;
    while (wmi.GetNextObject(&o) && o) {
        std::string name, id;
        // The -1 would count as physical below, so "virtual" for lo shows that the flag was really
        // written.
        int physical = -1;
        CWMI::GetStringProp(o, "Name", &name);
        CWMI::GetStringProp(o, "PNPDeviceID", &id);
        CWMI::GetBoolProp(o, "PhysicalAdapter", &physical);
        pnp[name] = id + (physical ? " physical" : " virtual");
        o->Release();
    }
    EXPECT_EQ(pnp["lo"], "ROOT\\NET\\lo virtual");
    // SUBSYS joins the subsystem device and then the subsystem vendor, so 0x1100 and 0x1af4 become
    // 11001AF4. The bus address at the end keeps two equal cards apart.
    EXPECT_EQ(pnp["Virtio 1.0 network device"], "PCI\\VEN_1AF4&DEV_1041&SUBSYS_11001AF4&REV_01\\0000:00:03.0 physical");
}

// Feeds chosen register values to the decoder. Each leaf lists EAX, EBX, ECX and EDX in that
// order. The first case reports no leaf above 0x80000000, so the extended features are not asked
// for.
TEST(SysCpuId, FeaturesAreNamedInTableOrder) {
    struct Case {
        std::map<uint32_t, syscheck::CpuIdRegs> leaves;
        const char* text;
        // Taken from bits 16 to 23 of EBX in leaf 1: 0x00100800 holds 0x10 there, which is 16.
        int logical;
    } cases[] = {
        // MMX, SSE, SSE2 and SSE3 without the extended leaf.
        {{{0, {1, 0x756e6547, 0x6c65746e, 0x49656e69}},
          {1, {0x000306C3, 0x00100800, 0x1, (1u << 23) | (1u << 25) | (1u << 26) | (1u << 28)}},
          {0x80000000u, {0x80000000u, 0, 0, 0}}},
         "MMX,SSE,SSE2,SSE3", 16},
        // Only the two unnamed extended bits.
        {{{0, {1, 0, 0, 0}}, {1, {0, 0, 0, 0}}, {0x80000000u, {0x80000001u, 0, 0, 0}},
          {0x80000001u, {0, 0, 0, (1u << 22) | (1u << 30)}}},
         "", 0},
        // Everything, with the extended leaf.
        {{{0, {1, 0, 0, 0}},
          {1, {0, 0, 1 | (1u << 9) | (1u << 19) | (1u << 20), (1u << 23) | (1u << 25) | (1u << 26)}},
          {0x80000000u, {0x80000008u, 0, 0, 0}},
          {0x80000001u, {0, 0, (1u << 6) | (1u << 11), (1u << 29) | (1u << 31)}}},
         "MMX,3DNow,SSE,SSE2,SSE3,SSSE3,SSE4A,SSE5,SSE41,SSE42,EM64T", 0},
    };
    for (const Case& c : cases) {
        FakeRoot root;
        syscheck::SysSource s;
        s.hasCpuId = [] { return true; };
        const auto leaves = c.leaves;
        s.cpuId = [leaves](uint32_t leaf) {
            const auto it = leaves.find(leaf);
            // A leaf the case does not list reads as all zeros.
            return it == leaves.end() ? syscheck::CpuIdRegs() : it->second;
        };
        root.Install(s);
        CCpuIdTool tool;
        ASSERT_EQ(tool.Query(), 1);
        EXPECT_EQ(tool.GetFeatureText(), c.text);
        EXPECT_EQ(tool.LogicalProcessors(), c.logical);
    }
    CCpuIdTool intel;
    FakeRoot root;
    syscheck::SysSource s;
    s.hasCpuId = [] { return true; };
    s.cpuId = [](uint32_t leaf) {
        // "GenuineIntel" in EBX, EDX, ECX; family 6, model 0xC, stepping 3.
        return leaf == 0 ? syscheck::CpuIdRegs{1, 0x756e6547, 0x6c65746e, 0x49656e69}
                         : leaf == 1 ? syscheck::CpuIdRegs{0x000306C3, 0, 0, 0} : syscheck::CpuIdRegs();
    };
    root.Install(s);
    // The tool was created before this root was installed, so it looks at the source when Query()
    // runs and not when it is constructed.
    ASSERT_EQ(intel.Query(), 1);
    EXPECT_EQ(intel.IsIntel(), 1);
    EXPECT_EQ(intel.Family(), 6);
    // 0x000306C3 is read by its low digits: C is the model, 6 the family and 3 the stepping. The
    // extended model digit, the 3 higher up, is not added, otherwise the result would be 0x3C.
    EXPECT_EQ(intel.Model(), 0xC);
    EXPECT_EQ(intel.Stepping(), 3);

    FakeRoot none;
    syscheck::SysSource absent;
    absent.hasCpuId = [] { return false; };
    none.Install(absent);
    CCpuIdTool tool;
    // Without the CPUID instruction the query returns 0 and the feature text stays empty.
    EXPECT_EQ(tool.Query(), 0);
    EXPECT_EQ(tool.GetFeatureText(), "");
}

// The display device sits behind a bridge that belongs to no listed class. It has to be found
// although its parent is left out of the result.
TEST(SysDeviceNodes, ClassesMatchInAnyCaseAndUnlistedParentsAreStillWalked) {
    FakeRoot root;
    Pci(root, "", "0000:00:01.0", 0x1234, 0x0001, 0xff0000);  // no class picture
    Pci(root, "/sys/devices/pci0000:00/0000:00:01.0", "0000:01:00.0", 0x1234, 0x1111, 0x030000, "bochs-drm");
    Pci(root, "", "0000:00:03.0", 0x1af4, 0x1041, 0x020000, "virtio-pci");
    root.Install();

    CDeviceNodeList list;
    std::vector<DeviceNodeInfo> display;
    ASSERT_EQ(list.Enumerate(&display, "display"), 1);
    ASSERT_EQ(display.size(), 1u);
    const DeviceNodeInfo& node = display[0];
    EXPECT_STREQ(node.lines[8].label, "Class: ");
    EXPECT_STREQ(node.lines[8].value, "Display");
    EXPECT_STREQ(node.lines[0].value, "PCI\\VEN_1234&DEV_1111&SUBSYS_11001AF4&REV_01\\0000:01:00.0");
    EXPECT_STREQ(node.lines[3].value, "bochs-drm");
    EXPECT_STREQ(node.lines[1].value, "0x0000200a");
    EXPECT_STREQ(node.lines[2].value, "0x00000000");
    // The hardware ids are joined by commas and run from the most exact to the most general; the
    // last two carry the class code with six and then with four digits.
    EXPECT_STREQ(node.lines[11].value,
                 "PCI\\VEN_1234&DEV_1111&SUBSYS_11001AF4&REV_01,PCI\\VEN_1234&DEV_1111&SUBSYS_11001AF4,"
                 "PCI\\VEN_1234&DEV_1111&CC_030000,PCI\\VEN_1234&DEV_1111&CC_0300");
    for (int i = 0; i < 26; ++i) {
        EXPECT_EQ(node.lines[i].id, static_cast<uint32_t>(i));
        const std::string label = node.lines[i].label;
        EXPECT_EQ(label.substr(label.size() - 2), ": ") << i;
    }
    EXPECT_STREQ(node.lines[6].value, "");

    // Starts with one leftover record. The count of 2 below rather than 3 shows that Enumerate
    // clears the list before filling it.
    std::vector<DeviceNodeInfo> all = {DeviceNodeInfo()};
    ASSERT_EQ(list.Enumerate(&all, ""), 1);
    EXPECT_EQ(all.size(), 2u);  // the display and the network device, not the bridge
    std::vector<DeviceNodeInfo> none;
    // A class that no device belongs to is still a success with an empty list. Only a tree without
    // devices, as below, returns 0.
    ASSERT_EQ(list.Enumerate(&none, "Ports"), 1);
    EXPECT_TRUE(none.empty());

    FakeRoot empty;
    empty.Install();
    // The list is emptied even when the call fails, so no old records survive.
    all = {DeviceNodeInfo()};
    EXPECT_EQ(list.Enumerate(&all, ""), 0);
    EXPECT_TRUE(all.empty());
}

}  // namespace
