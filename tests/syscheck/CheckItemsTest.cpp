// Check items on injected version answers and fake machine trees.
#include <gtest/gtest.h>

#include <cstdlib>

#include "FakeRoot.h"
#include "SysTestLog.h"
#include "platform/dxdiag/DxDiagProvider.h"
#include "platform/text/GbkCodec.h"
#include "runtime/syscheck/DxDiagReader.h"
#include "runtime/syscheck/StringTable.h"
#include "runtime/syscheck/SystemInfo.h"
#include "runtime/syscheck/WinVersion.h"

namespace {

// English texts, whatever the machine's locale.
class CheckItems : public ::testing::Test {
protected:
    void SetUp() override {
        // In the usual locale order LC_ALL beats LC_MESSAGES and both beat LANG, so all three are
        // cleared before LANG is set. Otherwise a value from the machine could override the LANG a
        // test chooses.
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* v = std::getenv(name);
            // m_saved and m_had run in parallel. An unset variable is stored as an empty text with
            // false beside it, which keeps it apart from a variable that was set but empty.
            m_saved.emplace_back(name, v ? v : "");
            m_had.push_back(v != nullptr);
            unsetenv(name);
        }
        setenv("LANG", "en_US.UTF-8", 1);
        // SysLogHas searches the collected lines, so lines of an earlier test have to go before
        // this one starts.
        ClearSysLogLines();
        // The builder returns whatever m_tree holds when it is called, so a test may add devices
        // after SetUp. It captures this, and so must not stay installed once the fixture is gone.
        m_previousBuilder = plat::SetDxDiagTreeBuilder([this](bool) { return m_tree; });
    }
    void TearDown() override {
        // Puts the earlier builder back while the fixture still exists, because the installed one
        // points into it.
        plat::SetDxDiagTreeBuilder(m_previousBuilder);
        // Variables that were absent are unset again rather than set to an empty text, since
        // programs can tell the two apart.
        for (size_t i = 0; i < m_saved.size(); ++i)
            m_had[i] ? setenv(m_saved[i].first.c_str(), m_saved[i].second.c_str(), 1) : unsetenv(m_saved[i].first.c_str());
    }

    // Runs one item on a fresh record, so the texts that come back stem from this run alone. The
    // return value of CheckItem is dropped here; callers judge the record's pass field instead.
    SysCheckItem Run(int type, uint64_t minimum, std::vector<uint64_t> list = {}, std::string parameter = "") {
        SysCheckItem item;
        item.type = type;
        item.minimum = minimum;
        item.valueList = std::move(list);
        item.parameter = std::move(parameter);
        CSystemInfo::CheckItem(&item, nullptr);
        return item;
    }

    // Starts without children, which the display items see as a machine with no display device
    // until Display() adds one.
    std::shared_ptr<plat::DxDiagContainer> m_tree = std::make_shared<plat::DxDiagContainer>();
    plat::DxDiagTreeBuilder m_previousBuilder;
    std::vector<std::pair<std::string, std::string>> m_saved;
    std::vector<bool> m_had;
};

// Fetches an expected text by its id from the string table, pinned to English. Comparisons made
// with it check which string was chosen, while the literal texts in other tests also check the
// wording.
std::string En(int id) { return ResStringUtf8(id, ResLanguage::kEnglish); }

// The record is filled with recognisable values first, so that any write by CheckItem would show.
// The return value follows the pass field the caller left, which is why both true and false are
// tried.
TEST_F(CheckItems, AnUnknownTypeLeavesTheRecordAsTheCallerLeftIt) {
    SysCheckItem item;
    item.type = 2;
    item.pass = true;
    item.infoText = "kept";
    item.value = 77;
    EXPECT_TRUE(CSystemInfo::CheckItem(&item, nullptr));
    EXPECT_EQ(item.infoText, "kept");
    EXPECT_EQ(item.value, 77u);
    item.pass = false;
    EXPECT_FALSE(CSystemInfo::CheckItem(&item, nullptr));
}

// Tests both sides of the limit: with a minimum of 1024M, 1014M still passes and 1013M fails. The
// fake file counts in kB, hence the factor of 1024.
TEST_F(CheckItems, MemoryHasTenMegabytesOfTolerance) {
    FakeRoot root;
    root.Write("/proc/meminfo", "MemTotal: " + std::to_string(1014 * 1024) + " kB\nMemAvailable: 2048 kB\n");
    root.Install();
    SysCheckItem ok = Run(4, 1024);
    EXPECT_TRUE(ok.pass);
    EXPECT_EQ(ok.value, 1014u);
    EXPECT_EQ(ok.infoText, "Physical memory 1014M.");
    EXPECT_TRUE(SysLogHas({"4 tessel - CSystemInfo::Chk_MEMORY() Conf=1014M MiniConf=1024M"}));
    EXPECT_TRUE(ok.problemText.empty());

    // Replaces the file in the root that is already installed. The next run sees the new size, so
    // the memory figure is not kept from one run to the next.
    root.Write("/proc/meminfo", "MemTotal: " + std::to_string(1013 * 1024) + " kB\n");
    SysCheckItem low = Run(4, 1024);
    EXPECT_FALSE(low.pass);
    // The text quotes the full minimum of 1024M, not the 1014M at which the item really starts to
    // pass.
    EXPECT_EQ(low.problemText,
              "Physical memory is 1013M which is Lower than the minimum requirements 1024M.Orbique will be abnormal "
              "because since lack of memory.");
    EXPECT_EQ(low.suggestionText, "Please upgrade physical memory to 1024M or higher.");
    // A failing run fills the problem and suggestion texts and leaves the info text alone; the
    // passing run above does the reverse for the problem text.
    EXPECT_TRUE(low.infoText.empty());
}

// The value is the available memory plus the resident memory of the listed processes, so a program
// that is already running is not held against the machine. In the fake files 102400 kB is 100M and
// 307200 kB is 300M.
TEST_F(CheckItems, FreeMemoryCountsTheListedProcessesWorkingSets) {
    FakeRoot root;
    root.Write("/proc/meminfo", "MemTotal: 4194304 kB\nMemAvailable: 102400 kB\n");
    root.Write("/proc/4242/status", "Name:\tx\nVmRSS:\t  307200 kB\n");
    root.Install();
    // Process 99999 has no status file in the tree. It adds nothing to the sum and does not spoil
    // the item, as happens when a process ends before it is read.
    SysCheckItem item = Run(5, 500, {4242, 99999}, "Lumora");
    EXPECT_EQ(item.value, 400u);  // 100 free + 300 of the program
    EXPECT_FALSE(item.pass);
    EXPECT_EQ(item.problemText,
              "Free physical memory is not enough, free memory 400M(Lumora cost 300M), the minimum requirements 500M. "
              "Too low free memory may cause Orbique abnormal.");
    EXPECT_TRUE(SysLogHas({"Chk_MEMORY_AVAIL() Conf=400M(ExceptMem=300M) MiniConf=500M"}));
    // Without a label in the parameter, the text falls back to "Current program".
    SysCheckItem unlabelled = Run(5, 100, {4242});
    EXPECT_TRUE(unlabelled.pass);
    EXPECT_EQ(unlabelled.infoText, "Free physical memory 400M(Current program cost 300M), the minimum requirements is 100M.");
    // With no processes listed, only the 100M of available memory counts and the bracketed part is
    // left out. A value equal to the minimum is enough.
    EXPECT_EQ(Run(5, 100).infoText, "Free physical memory 100M, the minimum requirements 100M.");
}

// Compares cores times MHz with the minimum cores times minimum MHz, less two percent. Two cores
// at 1300 give 2600 against 2 x 2600 x 98 % = 5096 and fail; four cores give 5200 and pass.
TEST_F(CheckItems, TheProcessorRuleAllowsTwoPercentAndReadsTheProcessorTable) {
    struct Case {
        // Number of processor blocks written to the fake cpuinfo; each runs at 1300 MHz.
        int cores;
        const char* name;
        // Cores in the upper 32 bits, MHz in the lower 32. The shift binds tighter than the
        // bitwise or, so no brackets are needed.
        uint64_t minimum;
        // Entries of the form "words,MHz,cores", separated by semicolons. An entry that fits the
        // processor name replaces the minimum. Letter case is ignored, and "duo e7400" fits "Duo
        // CPU E7400" although another word stands between. If no entry fits, as for the Athlon,
        // the item's own minimum stays in force.
        const char* table;
        bool pass;
        // The minimum in force after the table was consulted, as the log shows it. This tells a
        // case that fails for the right reason from one that merely fails.
        const char* logTail;
    } cases[] = {
        {2, "Intel(R) Core(TM)2 Duo CPU E7400", 2ull << 32 | 2600, "", false, "dwMiniCpuCoreNum=2 dwMiniCpuCoreSpeed=2600"},
        {4, "Intel(R) Core(TM)2 Duo CPU E7400", 2ull << 32 | 2600, "", true, "dwMiniCpuCoreNum=2 dwMiniCpuCoreSpeed=2600"},
        {2, "Intel(R) Core(TM)2 Duo CPU E7400", 2ull << 32 | 2600, "duo e7400,2000,2;pentium,2600,1", false,
         "dwMiniCpuCoreNum=2 dwMiniCpuCoreSpeed=2000"},
        // One minimum core: 2 x 1300 against 2600 x 98 %.
        {2, "Pentium(R) Dual-Core", 2ull << 32 | 2600, "duo e7400,2000,2;pentium,2600,1", true,
         "dwMiniCpuCoreNum=1 dwMiniCpuCoreSpeed=2600"},
        {2, "AMD Athlon", 2ull << 32 | 2600, "duo e7400,2000,2;pentium,2600,1", false,
         "dwMiniCpuCoreNum=2 dwMiniCpuCoreSpeed=2600"},
        {1, "Whatever", 0ull << 32 | 1326, "", true, "dwMiniCpuCoreNum=1 dwMiniCpuCoreSpeed=1326"},  // 0 cores counts as 1; 1300 >= 1299
    };
    for (const Case& c : cases) {
        FakeRoot root;
        std::string cpuinfo;
        for (int i = 0; i < c.cores; ++i)
            cpuinfo += "processor\t: " + std::to_string(i) + "\nvendor_id\t: GenuineIntel\nmodel name\t: " + c.name +
                       "\ncpu MHz\t\t: 1300.000\n\n";
        root.Write("/proc/cpuinfo", cpuinfo);
        root.Install();
        // Needed between cases: the first case and the Athlon case expect the same log line, so a
        // leftover line from the first would satisfy the later one.
        ClearSysLogLines();
        SysCheckItem item = Run(101, c.minimum, {}, c.table);
        EXPECT_EQ(item.pass, c.pass) << c.cores << " " << c.table;
        // The measured value is packed like the minimum. The cast comes before the shift because
        // shifting a 32-bit int by 32 is undefined.
        EXPECT_EQ(item.value, static_cast<uint64_t>(c.cores) << 32 | 1300);
        EXPECT_TRUE(SysLogHas({"dwCpuCoreNum=" + std::to_string(c.cores) + " dwCpuCoreSpeed=1300 " + c.logTail}))
            << c.table;
    }
    FakeRoot root;
    root.Write("/proc/cpuinfo", "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: x\ncpu MHz\t: 1300\n\n"
                                "processor\t: 1\nvendor_id\t: GenuineIntel\nmodel name\t: x\ncpu MHz\t: 1300\n\n");
    root.Install();
    // Here only the suggestion matters: it unpacks the minimum again into 2 cores and 2600 MHz.
    SysCheckItem failed = Run(101, 2ull << 32 | 2600);
    EXPECT_EQ(failed.suggestionText,
              "Please use CPU better than [2Core, 2600MHz],Core2 2.6GHz or higher [Core2 E7400 Duo] is recommended.");
}

// The value of 1 is above the minimum of 0 and the item fails all the same, so for this processor
// the verdict does not come from comparing the two. The family, model and stepping in the text
// come from the lines of the fake cpuinfo.
TEST_F(CheckItems, AnAtomProcessorFailsTheVendorItemEvenWithoutAMinimum) {
    FakeRoot root;
    root.Write("/proc/cpuinfo", "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t: 28\n"
                                "model name\t: Intel(R) Atom(TM) CPU N270\nstepping\t: 2\nflags\t: fpu\n\n");
    root.Install();
    SysCheckItem item = Run(102, 0);
    EXPECT_FALSE(item.pass);
    EXPECT_EQ(item.value, 1u);
    EXPECT_EQ(item.problemText, "CPU type is Intel(R) Atom(TM) CPU N270(x86 Family 6 Model 28 Stepping 2), and not "
                                "recommended. Orbique may have performance and stability problems.");
}

TEST_F(CheckItems, DisksAndTheFreeSpaceOfAPath) {
    FakeRoot root;
    root.Write("/proc/mounts", "/dev/sda1 / ext4 rw 0 0\n");
    syscheck::SysSource s;
    const std::string dir = root.Dir();
    // Stands in for the system's disk query and answers in bytes, while the items report whole
    // gigabytes; 100ull << 30 is 100G. The directory is captured by value, so the function does
    // not depend on the local variable.
    s.diskSpace = [dir](const std::string& path, syscheck::DiskSpace* out) {
        // The mount point "/" is looked up below the fake root, with or without the closing slash,
        // so both spellings are answered.
        if (path == dir + "/" || path == dir) {
            *out = {100ull << 30, 3ull << 30};
            return true;
        }
        // The path from the item's parameter arrives as it was given, without the fake root in
        // front.
        if (path == "/srv/logs") {
            *out = {100ull << 30, 1ull << 30};
            return true;
        }
        // Any other path counts as unreadable.
        return false;
    };
    root.Install(s);
    SysCheckItem disk = Run(6, 80);
    EXPECT_TRUE(disk.pass);
    EXPECT_EQ(disk.infoText, "The total hard disk space is 100G.");
    SysCheckItem logs = Run(7, 2, {}, "/srv/logs");
    EXPECT_FALSE(logs.pass);
    EXPECT_EQ(logs.problemText,
              "The free space of hard disk where the log files located in is only 1G, less than the minimum required 2G.");
    // With the parameter left at its default there is no path to ask about; the value is 0, which
    // misses the minimum of 1.
    SysCheckItem none = Run(7, 1);
    EXPECT_EQ(none.value, 0u);
    EXPECT_FALSE(none.pass);
}

// Builds the answer of a 64-bit Windows 7 workstation, build 7601. The service pack is passed
// twice, as the number that is compared and as the text that is shown, and callers have to keep
// the two in step.
WindowsVersion Seven(uint16_t spMajor, const char* sp) {
    WindowsVersion v;
    v.isWindows = true;
    v.version.dwOSVersionInfoSize = 156;
    v.version.dwMajorVersion = 6;
    v.version.dwMinorVersion = 1;
    v.version.dwBuildNumber = 7601;
    v.version.dwPlatformId = kVerPlatformWin32Nt;
    // Bounded by the size of the field, so a longer text would be cut off and still end in a zero.
    std::snprintf(v.version.szCSDVersion, sizeof v.version.szCSDVersion, "%s", sp);
    v.version.wServicePackMajor = spMajor;
    v.version.wProductType = kVerNtWorkstation;
    v.nativeArch = kArchAmd64;
    v.productType = 1;
    return v;
}

// Packs one entry of the list of accepted versions. A productType of 0 accepts the Ultimate
// machine of Seven(), whereas a different nonzero edition rejects it.
uint64_t Entry(uint8_t major, uint8_t minor, uint8_t sp, uint8_t kinds, uint16_t productType = 0) {
    OsVersionRecord r;
    r.major = major;
    r.minor = minor;
    r.servicePack = sp;
    r.kindFlags = kinds;
    r.productType = productType;
    return r.Pack();
}

TEST_F(CheckItems, WindowsVersionListServicePackAndOem) {
    FakeRoot root;
    root.Install();
    // The fake machine is version 6.1 and lies above this minimum of 5.1, yet several runs below
    // fail. Being newer than the minimum is not enough; an entry of the list has to fit as well.
    const uint64_t xp = Entry(5, 1, 0, 0);
    {
        // The braces end the life of each version answer before the next block puts its own in
        // place.
        ScopedWindowsVersion scope(Seven(1, "Service Pack 1"));
        SysCheckItem item = Run(1, xp, {Entry(6, 1, 1, 1 | 2 | 4 | 8)});
        EXPECT_TRUE(item.pass);
        EXPECT_EQ(item.infoText,
                  "Current windows version(Microsoft Windows 7 Ultimate Edition Service Pack 1 (build 7601), 64-bit)");
        // An empty list accepts no version here, unlike the language item, where an empty list
        // accepts every language.
        SysCheckItem empty = Run(1, xp);
        EXPECT_FALSE(empty.pass);
        EXPECT_EQ(empty.suggestionText, En(130));
        // Version and service pack would fit, but the entry asks for edition 4 and the machine
        // reports 1.
        SysCheckItem otherEdition = Run(1, xp, {Entry(6, 1, 0, 15, 4)});
        EXPECT_FALSE(otherEdition.pass);
        EXPECT_EQ(otherEdition.suggestionText, En(130));
    }
    {
        ScopedWindowsVersion scope(Seven(0, ""));
        // The version fits and only the service pack is short, 0 against the required 1. The
        // general problem text is therefore followed by a line about the service pack, and the
        // suggestion names the missing one.
        SysCheckItem item = Run(1, xp, {Entry(6, 1, 1, 15)});
        EXPECT_FALSE(item.pass);
        EXPECT_EQ(item.problemText,
                  "Orbique haven't been fully tested in the current version of Windows, may cause some problem in "
                  "using.\r\nCurrent Service Pack is(No Service Pack installed.),need to install SP1.");
        EXPECT_EQ(item.suggestionText, "Please install Windows Service Pack 1.\r\n");
        EXPECT_TRUE(SysLogHas({"8 tessel - CSystemInfo::Chk_OS_VERSION() Orbique haven't"}));
    }
    {
        // Written only now, so that the blocks above run without it. The same version and an equal
        // list entry passed in the first block, so the manufacturer name alone causes the failure.
        root.Write("/usr/lib/OemInfo.ini", "[General]\nManufacturer=GHOST XP\n");
        ScopedWindowsVersion scope(Seven(1, "Service Pack 1"));
        SysCheckItem item = Run(1, xp, {Entry(6, 1, 1, 15)});
        EXPECT_FALSE(item.pass);
        // The manufacturer's remark is appended on a line of its own after other text, so it is
        // searched for rather than compared as a whole.
        EXPECT_NE(item.problemText.find("\r\n" + En(127)), std::string::npos);
        EXPECT_EQ(item.suggestionText, "Please reinstall Windows 7 full version\r\n");
        EXPECT_TRUE(SysLogHas({"tessel - CSystemInfo::Chk_OS_VERSION() OemInfo=GHOST XP"}));
    }
}

// Maps LANG to a Windows language number and looks for it in the list. LANG is changed between
// runs and takes effect at once, so it is read anew for each item.
TEST_F(CheckItems, LanguageFromTheLocale) {
    setenv("LANG", "zh_CN.UTF-8", 1);
    SysCheckItem zh = Run(3, 0, {2052});
    EXPECT_TRUE(zh.pass);
    // Under a Chinese locale the texts come back in Chinese and in GBK, so they are converted
    // before being compared with the UTF-8 literal.
    EXPECT_EQ(plat::GbkToUtf8(zh.infoText), "当前Windows是 简体中文版");
    setenv("LANG", "en_US.UTF-8", 1);
    SysCheckItem en = Run(3, 0, {2052});
    EXPECT_FALSE(en.pass);
    EXPECT_EQ(en.problemText, "Current Windows English, does not meet the requirements.");
    EXPECT_EQ(en.suggestionText, "Please re-install the following versions of the Windows:Simplified Chinese");
    // No list means no restriction, so English passes this time.
    EXPECT_TRUE(Run(3, 0).pass);
    setenv("LANG", "de_DE.UTF-8", 1);
    // A language without a name in the texts is shown by its number; de_DE gives 1031.
    EXPECT_EQ(Run(3, 0).infoText, "Current Windows is Language ID is 1031");
}

// A display device with every property, its driver and DirectDraw status given.
void Display(plat::DxDiagContainer& root, const std::string& index, const char* description, const char* driver,
             const char* ddStatus, int deinterlaceCaps) {
    auto displays = root.AddChild("DxDiag_DisplayDevices");
    auto c = displays->AddChild(index);
    // Fills in blank values first. The three values given by the caller overwrite theirs further
    // down, so the order of the two steps matters.
    for (const char* text :
         {"szDeviceName", "szDescription", "szKeyDeviceID", "szKeyDeviceKey", "szManufacturer", "szChipType", "szDACType",
          "szRevision", "szDisplayMemoryLocalized", "szDisplayMemoryEnglish", "szDisplayModeLocalized",
          "szDisplayModeEnglish", "szMonitorName", "szMonitorMaxRes", "szDriverName", "szDriverVersion",
          "szDriverAttributes", "szDriverLanguageEnglish", "szDriverLanguageLocalized", "szDriverDateEnglish",
          "szDriverDateLocalized", "szMiniVdd", "szMiniVddDateLocalized", "szMiniVddDateEnglish", "szVdd",
          "szDDIVersionEnglish", "szDDIVersionLocalized", "szVendorId", "szDeviceId", "szSubSysId", "szRevisionId",
          "szDeviceIdentifier", "szDriverSignDate", "szDXVAModes", "szDDStatusLocalized", "szDDStatusEnglish",
          "szD3DStatusLocalized", "szD3DStatusEnglish", "szAGPStatusLocalized", "szAGPStatusEnglish", "szNotesLocalized",
          "szNotesEnglish", "szRegHelpText", "szTestResultDDLocalized", "szTestResultDDEnglish",
          "szTestResultD3D7Localized", "szTestResultD3D7English", "szTestResultD3D8Localized", "szTestResultD3D8English",
          "szTestResultD3D9Localized", "szTestResultD3D9English"})
        c->SetProp(text, plat::DxValue::String(""));
    // The prefix of each name tells the type it is stored with: dw for unsigned, l for signed and
    // b for a flag.
    for (const char* n : {"dwWidth", "dwHeight", "dwBpp", "dwRefreshRate", "dwDDIVersion", "iAdapter", "dwWHQLLevel"})
        c->SetProp(n, plat::DxValue::Uint32(0));
    for (const char* n : {"lDriverSize", "lMiniVddSize"}) c->SetProp(n, plat::DxValue::Int32(0));
    for (const char* n : {"bCanRenderWindow", "bDriverBeta", "bDriverDebug", "bDriverSigned", "bDriverSignedValid",
                          "bNoHardware", "bDDAccelerationEnabled", "b3DAccelerationExists", "b3DAccelerationEnabled",
                          "bAGPEnabled", "bAGPExists", "bAGPExistenceValid"})
        c->SetProp(n, plat::DxValue::Bool(false));
    c->SetProp("szDescription", plat::DxValue::String(description));
    c->SetProp("szDriverName", plat::DxValue::String(driver));
    c->SetProp("szDDStatusEnglish", plat::DxValue::String(ddStatus));
    // The container is added even when the count is 0, so such a device has an empty list of
    // capabilities rather than no list.
    auto caps = c->AddChild("DXVADeinterlaceCaps");
    for (int i = 0; i < deinterlaceCaps; ++i) {
        auto cap = caps->AddChild(std::to_string(i));
        for (const char* n : {"szD3DInputFormat", "szD3DOutputFormat", "szGuid", "szCaps"})
            cap->SetProp(n, plat::DxValue::String("x"));
        for (const char* n : {"dwNumPreviousOutputFrames", "dwNumForwardRefSamples", "dwNumBackwardRefSamples"})
            cap->SetProp(n, plat::DxValue::Uint32(1));
    }
}

// Runs the items first on an empty tree and then on two devices. Without a device the driver item
// gives 1 and the other two give 0, each one below its minimum.
TEST_F(CheckItems, DisplayDriverDirectDrawAndVideoAccelerationReadTheDiagnosticTree) {
    SysCheckItem none = Run(201, 2);
    EXPECT_EQ(none.value, 1u);  // no display device
    EXPECT_FALSE(none.pass);
    EXPECT_EQ(none.problemText, En(194));
    EXPECT_EQ(Run(603, 1).value, 0u);
    EXPECT_EQ(Run(602, 1).value, 0u);

    // Each device has what the other lacks: the first has DirectDraw enabled but no deinterlace
    // capabilities, the second has two capabilities but no DirectDraw. Both items still reach 1,
    // so one fitting device is enough.
    Display(*m_tree, "0", "Bochs display", "bochs-drm", "Enabled", 0);
    Display(*m_tree, "1", "Old card", "vga", "Not Available", 2);
    SysCheckItem driver = Run(201, 2);
    EXPECT_EQ(driver.value, 2u);
    EXPECT_TRUE(driver.pass);
    // The device on the vga driver is listed under string 193 instead of its own description "Old
    // card".
    EXPECT_EQ(driver.nameList, (std::vector<std::string>{"Bochs display", En(193)}));
    // Although it passes, this item leaves the info text empty and hands its result over in the
    // name list.
    EXPECT_TRUE(driver.infoText.empty());
    EXPECT_TRUE(SysLogHas({"Chk_DISPLAY_DRIVER() nDriveType=2 DriverName=vga"}));
    SysCheckItem dd = Run(603, 1);
    EXPECT_EQ(dd.value, 1u);
    EXPECT_TRUE(SysLogHas({"Handle_DX_DIRECT_DRAW() DDStatus=Enabled"}));
    SysCheckItem dxva = Run(602, 1);
    EXPECT_EQ(dxva.value, 1u);
    EXPECT_EQ(dxva.infoText, En(182));
}

TEST_F(CheckItems, ScreenItemsJudgeTheWidthAndTheDepth) {
    FakeRoot root;
    syscheck::SysSource s;
    s.screen = [](syscheck::ScreenInfo* out) {
        *out = {1024, 600, 16};
        return true;
    };
    root.Install(s);
    WindowsVersion seven = Seven(1, "Service Pack 1");
    ScopedWindowsVersion scope(seven);
    // Width times 65536 plus height. The screen's 600 lines are fewer than the 768 asked for, but
    // its width of 1024 matches exactly.
    SysCheckItem reso = Run(203, 1024ull * 65536 + 768);
    EXPECT_TRUE(reso.pass);  // only the width counts
    EXPECT_EQ(reso.value, 1024ull * 65536 + 600);
    EXPECT_EQ(reso.infoText, "System resolution 1024*600");
    // The height still appears in the suggestion even though it plays no part in the verdict.
    SysCheckItem narrow = Run(203, 1280ull * 65536 + 720);
    EXPECT_FALSE(narrow.pass);
    EXPECT_EQ(narrow.suggestionText,
              "Please set system resolution to 1280*720 or higher.If your hardware can't support, please upgrade them.");
    SysCheckItem depth = Run(202, 32);
    EXPECT_FALSE(depth.pass);
    EXPECT_EQ(depth.problemText, "The current display color quality High color (16bits),lower than the suggested True "
                                 "color (32bits).Display quality may not very good.");
    EXPECT_EQ(depth.suggestionText, "Please set the display color quality to True color (32bits) or higher.\r\n" + En(259));
}

TEST_F(CheckItems, DirectXMirrorDriverAndCodecPackAreAbsentHere) {
    // The major version is in the upper 16 bits, and the 2 in the lower part is printed as the
    // letter b, so 9 * 65536 + 2 reads "9.0 b".
    SysCheckItem dx = Run(401, 9 * 65536 + 2);
    EXPECT_EQ(dx.value, 0u);
    EXPECT_FALSE(dx.pass);
    EXPECT_EQ(dx.problemText, "Current DirectX version 0.0(),below the minimum requirements DirectX 9.0 b.Low version may "
                              "cause audio and video abnormal.");
    EXPECT_EQ(dx.suggestionText, "Please upgrade to DirectX 9.0 b or higher");
    // An unknown version counts as 0, which still satisfies a minimum of 0.
    EXPECT_TRUE(Run(401, 0).pass);
    SysCheckItem mirror = Run(204, 2);
    EXPECT_FALSE(mirror.pass);
    EXPECT_EQ(mirror.problemText, En(202));
    SysCheckItem codec = Run(604, 1);
    EXPECT_FALSE(codec.pass);
    EXPECT_EQ(codec.problemText, En(120));
    EXPECT_EQ(codec.suggestionText, "Please install K-Lite Codec Pack Mega(1) or higher.");
}

// CheckItem sets pass anew but does not clear the texts of an earlier run. A caller that reuses a
// record can find a problem text beside pass = true, so read the texts together with the pass
// field or start from a fresh record. The fake machine has 1024M, which misses 4096 and meets 512.
TEST_F(CheckItems, RunningOneRecordTwiceKeepsTheFirstRunsTexts) {
    FakeRoot root;
    root.Write("/proc/meminfo", "MemTotal: 1048576 kB\n");
    root.Install();
    SysCheckItem item;
    item.type = 4;
    item.minimum = 4096;
    CSystemInfo::CheckItem(&item, nullptr);
    EXPECT_FALSE(item.pass);
    item.minimum = 512;
    CSystemInfo::CheckItem(&item, nullptr);
    EXPECT_TRUE(item.pass);
    EXPECT_FALSE(item.problemText.empty());  // from the first run
    EXPECT_FALSE(item.infoText.empty());
    std::vector<SysCheckItem> list(2);
    list[0].type = 4;
    list[0].minimum = 4096;
    list[1].type = 4;
    list[1].minimum = 1;
    // The result is false as soon as one record fails, while the records behind it are still
    // filled in.
    EXPECT_FALSE(CSystemInfo::Check(&list));
    EXPECT_TRUE(list[1].pass);  // every item runs after a failure
    std::vector<SysCheckItem> empty;
    // With nothing to check there is nothing that can fail.
    EXPECT_TRUE(CSystemInfo::Check(&empty));
}

}  // namespace
