// Version record, long and short names and the OEM rules, on injected
// Windows answers and on this system's own tree.
#include <gtest/gtest.h>

#include <cstring>

#include "FakeRoot.h"
#include "SysTestLog.h"
#include "platform/text/GbkCodec.h"
#include "runtime/syscheck/TextUtil.h"
#include "runtime/syscheck/WinVersion.h"

namespace {

// Feeds invented Windows answers to the version and naming functions and compares the texts and
// records that come back. A row of plain values goes through Make into a WindowsVersion, and a
// ScopedWindowsVersion makes it the answer those functions read, so it has to be alive before they
// are called. When two scopes overlap, the tests count on the newer one. The OEM and Linux cases
// also install a FakeRoot whose files supply the manufacturer or the distribution and kernel
// names.
struct Windows {
    uint32_t major, minor, build;
    uint8_t productType;  // VER_NT_*
    uint16_t suite;
    uint16_t arch;
    uint32_t edition;  // GetProductInfo
    const char* servicePack;
    uint16_t spMajor;
    // Passed on as is; the 5.2 server row with 1 here gets "Server 2003 R2" in its name, the rows
    // with 0 do not.
    int serverR2;
};

// The kernel32 fields keep their defaults here; a test that needs them sets them on the returned
// value before it opens the scope.
WindowsVersion Make(const Windows& w) {
    WindowsVersion v;
    v.isWindows = true;
    v.version.dwOSVersionInfoSize = kOsVersionInfoExSize;
    v.version.dwMajorVersion = w.major;
    v.version.dwMinorVersion = w.minor;
    v.version.dwBuildNumber = w.build;
    v.version.dwPlatformId = kVerPlatformWin32Nt;
    std::snprintf(v.version.szCSDVersion, sizeof v.version.szCSDVersion, "%s", w.servicePack);
    v.version.wServicePackMajor = w.spMajor;
    v.version.wSuiteMask = w.suite;
    v.version.wProductType = w.productType;
    v.nativeArch = w.arch;
    // The edition number counts as present from major version 6 on, so the 5.x rows are named by
    // suite mask, product type and architecture instead.
    v.hasProductInfo = w.major >= 6;
    v.productType = w.edition;
    v.serverR2 = w.serverR2;
    return v;
}

std::string DisplayName(bool oem = false) {
    char text[300];
    EXPECT_TRUE(BuildOSDisplayName(text, sizeof text, oem));
    return text;
}

struct NameCase {
    Windows w;
    const char* name;
};

TEST(SysWindowsName, TheNamingRulesOfEachFamily) {
    // The same version can give different families: 5.2 with the workstation type on AMD64 is XP
    // Professional x64, with the server type it is Server 2003. Itanium names carry no bitness at
    // the end. Unknown values stay visible as numbers, as in "ProductType=99" or "Windows 6.4".
    const NameCase cases[] = {
        {{6, 1, 7601, kVerNtWorkstation, 0x100, kArchAmd64, 1, "Service Pack 1", 1, 0},
         "Microsoft Windows 7 Ultimate Edition Service Pack 1 (build 7601), 64-bit"},
        {{5, 1, 2600, kVerNtWorkstation, 0x100, kArchIntel, 0, "Service Pack 3", 3, 0},
         "Microsoft Windows XP Professional Service Pack 3 (build 2600), 32-bit"},
        {{5, 1, 2600, kVerNtWorkstation, kSuitePersonal, kArchIntel, 0, "", 0, 0},
         "Microsoft Windows XP Home Edition (build 2600), 32-bit"},
        {{5, 2, 3790, kVerNtServer, kSuiteEnterprise, kArchAmd64, 0, "Service Pack 2", 2, 1},
         "Microsoft Windows Server 2003 R2, Enterprise x64 Edition Service Pack 2 (build 3790), 64-bit"},
        {{5, 2, 3790, kVerNtWorkstation, 0, kArchAmd64, 0, "", 0, 0},
         "Microsoft Windows XP Professional x64 Edition (build 3790), 64-bit"},
        {{5, 2, 3790, kVerNtServer, kSuiteBlade, kArchIntel, 0, "", 0, 0},
         "Microsoft Windows Server 2003, Web Edition (build 3790), 32-bit"},
        {{5, 2, 3790, kVerNtServer, kSuiteDatacenter, kArchIa64, 0, "", 0, 0},
         "Microsoft Windows Server 2003, Datacenter Edition for Itanium-based Systems (build 3790)"},
        {{5, 0, 2195, kVerNtServer, kSuiteEnterprise, kArchIntel, 0, "Service Pack 4", 4, 0},
         "Microsoft Windows 2000 Advanced Server Service Pack 4 (build 2195), 32-bit"},
        {{6, 0, 6002, kVerNtServer, 0, kArchAmd64, 8, "Service Pack 2", 2, 0},
         "Microsoft Windows Server 2008 Datacenter Edition Service Pack 2 (build 6002), 64-bit"},
        {{6, 3, 9600, kVerNtWorkstation, 0, kArchAmd64, 99, "", 0, 0},
         "Microsoft Windows 8.1 ProductType=99 (build 9600), 64-bit"},
        {{6, 4, 9841, kVerNtServer, 0, kArchAmd64, 7, "", 0, 0},
         "Microsoft Windows 6.4 Server Standard Edition (build 9841), 64-bit"},
    };
    for (const NameCase& c : cases) {
        // The scope ends with each pass of the loop, so no row sees the answers of the one before.
        ScopedWindowsVersion scope(Make(c.w));
        EXPECT_EQ(DisplayName(), c.name);
    }
    Windows nt4{4, 0, 1381, kVerNtWorkstation, 0, kArchIntel, 0, "", 0, 0};
    ScopedWindowsVersion scope(Make(nt4));
    // Version 4 has no name in the rules: the call still reports success, which DisplayName
    // expects, and the text is empty.
    EXPECT_EQ(DisplayName(), "");
    // Twelve bytes hold the 11 characters of "Microsoft W" and the terminating zero: a name that
    // is too long is cut, and the call still succeeds.
    char small[12];
    Windows seven{6, 1, 7601, kVerNtWorkstation, 0, kArchAmd64, 1, "", 0, 0};
    ScopedWindowsVersion seven64(Make(seven));
    EXPECT_TRUE(BuildOSDisplayName(small, sizeof small, false));
    EXPECT_STREQ(small, "Microsoft W");
}

TEST(SysWindowsName, WindowsTenReportingSixTwoIsCorrectedFromKernel32) {
    WindowsVersion v = Make({6, 2, 9200, kVerNtWorkstation, 0x100, kArchAmd64, 48, "", 0, 0});
    // Version 6.2 is what gets replaced: 6.2 build 9200 becomes 10.0 build 19045, while edition 48
    // and the suite mask stay as reported.
    v.kernel32Ok = true;
    v.kernel32Major = 10;
    v.kernel32Minor = 0;
    v.kernel32Build = 19045;
    ScopedWindowsVersion scope(v);
    EXPECT_EQ(DisplayName(), "Microsoft Windows 10 Professional Edition (build 19045), 64-bit");
    OsVersionRecord record;
    ASSERT_EQ(GetOSVersionRecord(&record), 1);
    EXPECT_EQ(record.major, 10);
    EXPECT_EQ(record.minor, 0);
    // 1 stands for a workstation and 8 for 64-bit; the server on Intel in the next test gives 2 |
    // 4.
    EXPECT_EQ(record.kindFlags, 1 | 8);
    EXPECT_EQ(record.productType, 48);
    EXPECT_EQ(record.suiteMask, 0x100);
    // From the top: product type 48 (0x0030) in 16 bits, suite mask 0x0100 in 16, kind flags 9 in
    // 8, and the major version 10 in the lowest byte. Service pack and minor version are zero
    // here.
    EXPECT_EQ(record.Pack(), 0x0030010009000000ull | 10);
    EXPECT_EQ(OsVersionRecord::Unpack(record.Pack()).Pack(), record.Pack());

    OsVersionInfoEx ex;
    ex.dwOSVersionInfoSize = kOsVersionInfoExSize;
    ASSERT_EQ(SysGetVersionEx(&ex), 1);
    EXPECT_EQ(ex.dwMajorVersion, 10u);
    EXPECT_EQ(ex.dwBuildNumber, 19045u);
    EXPECT_EQ(ex.wProductType, kVerNtWorkstation);
}

TEST(SysWindowsName, WindowsSevenIsNotCorrectedAndSizesDecideWhatIsCopied) {
    WindowsVersion v = Make({6, 1, 7601, kVerNtServer, 0x12, kArchIntel, 7, "Service Pack 1", 1, 0});
    // Set to true so that the reported version 6.1 alone is what keeps the kernel32 numbers out.
    v.kernel32Ok = true;
    v.kernel32Major = 9;  // would show if it were read
    ScopedWindowsVersion scope(v);
    OsVersionRecord record;
    ASSERT_EQ(GetOSVersionRecord(&record), 1);
    EXPECT_EQ(record.major, 6);
    EXPECT_EQ(record.minor, 1);
    EXPECT_EQ(record.servicePack, 1);
    EXPECT_EQ(record.kindFlags, 2 | 4);
    // The R2 comes from version 6.1 with the server kind; the serverR2 value of this row is 0.
    EXPECT_EQ(GetOSShortName(record), "Windows Server 2008 R2");

    unsigned char basic[160];
    // The fill value shows which bytes the call wrote; the buffer is longer than 148 so that a
    // write past the stated size is seen.
    std::memset(basic, 0xAB, sizeof basic);
    const uint32_t size148 = 148;
    // The caller states the size in the first four bytes, and it decides how much is filled in.
    std::memcpy(basic, &size148, 4);
    ASSERT_EQ(SysGetVersionEx(basic), 1);
    OsVersionInfoEx seen;
    std::memcpy(static_cast<void*>(&seen), basic, 148);
    EXPECT_EQ(seen.dwOSVersionInfoSize, 148u);
    EXPECT_EQ(seen.dwMajorVersion, 6u);
    EXPECT_STREQ(seen.szCSDVersion, "Service Pack 1");
    EXPECT_EQ(basic[148], 0xAB);  // the extended part is left alone

    unsigned char zero[160];
    std::memset(zero, 0, sizeof zero);
    EXPECT_EQ(SysGetVersionEx(zero), 0);
    // Byte 4 is where the major version starts, so a zero there shows that a refused size leaves
    // the buffer unwritten.
    EXPECT_EQ(zero[4], 0);
    EXPECT_EQ(SysGetVersionEx(nullptr), 0);
    EXPECT_EQ(IsVistaOrLater(), 1);

    ScopedWindowsVersion xp(Make({5, 1, 2600, kVerNtWorkstation, 0, kArchIntel, 0, "", 0, 0}));
    EXPECT_EQ(IsVistaOrLater(), 0);
}

TEST(SysWindowsName, ShortNames) {
    struct Case {
        uint8_t major, minor, kind;
        const char* name;
    } cases[] = {
        {6, 1, 1, "Windows 7"},       {6, 0, 1, "Windows Vista"},   {6, 0, 2, "Windows Server 2008"},
        {5, 2, 1, "Windows XP Professional x64 Edition"},           {5, 2, 2, "Windows Server 2003"},
        {5, 1, 2, "Windows XP"},      {5, 0, 1, "Windows 2000 Professional"}, {5, 0, 2, "Windows 2000 Server"},
        {6, 4, 1, "Windows 6.4"},     {10, 0, 1, "Windows 10.0"},
    };
    for (const Case& c : cases) {
        OsVersionRecord r;
        r.major = c.major;
        r.minor = c.minor;
        // Only the kind bit is given, without a bitness flag. Version 5.1 is "Windows XP" even
        // with the server kind, and versions without an entry show major and minor, so 10.0 reads
        // "Windows 10.0" here but "Windows 10" in the display name.
        r.kindFlags = c.kind;
        EXPECT_EQ(GetOSShortName(r), c.name);
    }
}

TEST(SysWindowsName, OemMarkersInAnyLetterCaseMarkARebuild) {
    struct Case {
        const char* utf8;
        // 0 for a text with a rebuild marker, 1 for another manufacturer, 2 for an empty or blank
        // text.
        int expected;
    } cases[] = {
        {"GHOST XP SP3", 0},   {"ghost", 0},          {"雨林木风 Ghost", 0}, {"深度技术", 0},
        {"  ", 2},             {"", 2},               {"Dell Inc.", 1},      {"Lenovo", 1},
        {"FUJITSU LIMITED", 0}, {"DEEPINXP 5.9", 0},  {"某某科技", 1},
    };
    // The check takes GBK bytes, so the UTF-8 literals are converted first; the original text is
    // printed to tell which row failed.
    for (const Case& c : cases) EXPECT_EQ(CheckOemInfo(plat::Utf8ToGbk(c.utf8).c_str()), c.expected) << c.utf8;
    // Emptied first so that the assert line found below can only come from the null call, which
    // returns the same 0 as a marker.
    ClearSysLogLines();
    EXPECT_EQ(CheckOemInfo(nullptr), 0);
    EXPECT_TRUE(SysLogHas({"16 Assert failed: file=", "expr=szOemInfo"}));
}

TEST(SysWindowsName, TheOemTextJoinsTheNameWhenAsked) {
    FakeRoot root;
    // The value is stored in GBK with a CRLF ending; it has to come back as the same bytes without
    // the line end.
    root.Write("/usr/lib/OemInfo.ini", "[General]\r\nManufacturer=" + plat::Utf8ToGbk("番茄花园") + "\r\n");
    root.Install();
    ScopedWindowsVersion scope(Make({6, 1, 7601, kVerNtWorkstation, 0, kArchAmd64, 1, "", 0, 0}));
    EXPECT_EQ(GetOemManufacturer(), plat::Utf8ToGbk("番茄花园"));
    EXPECT_EQ(DisplayName(false), "Microsoft Windows 7 Ultimate Edition (build 7601), 64-bit");
    // The manufacturer follows in parentheses directly after the bitness, with no space between.
    EXPECT_EQ(DisplayName(true),
              "Microsoft Windows 7 Ultimate Edition (build 7601), 64-bit(" + plat::Utf8ToGbk("番茄花园") + ")");
}

TEST(SysWindowsName, ThisSystemIsNamedFromOsReleaseAndTheKernel) {
    FakeRoot root;
    root.Write("/etc/os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    root.Write("/proc/sys/kernel/osrelease", "6.1.0-28-amd64\n");
    root.Install();
    WindowsVersion live = WindowsVersion::Live();
    // Fixed so that the expected "64-bit" and flag 8 do not depend on the machine running the
    // test.
    live.nativeArch = kArchAmd64;
    ScopedWindowsVersion scope(live);
    EXPECT_EQ(DisplayName(), "Debian GNU/Linux 12 (bookworm) (kernel 6.1.0-28-amd64), 64-bit");
    OsVersionRecord record;
    ASSERT_EQ(GetOSVersionRecord(&record), 1);
    // The record still reports major version 10 and a workstation, although the display name is
    // that of the Linux system.
    EXPECT_EQ(record.major, 10);
    EXPECT_EQ(record.kindFlags, 1 | 8);

    // A second root without files takes over from the first: the name falls back to "Linux" and
    // the kernel part is dropped, while the bitness still comes from the scope above.
    FakeRoot bare;
    bare.Install();
    EXPECT_EQ(DisplayName(), "Linux, 64-bit");
}

}  // namespace
