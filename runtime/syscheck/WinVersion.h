#pragma once

// The Windows version the checker reasons about, its packed record, and the
// long and short names. This system has no Windows version: the live answer
// is a fixed record of a current 64-bit (or 32-bit) workstation (10.0, build
// 0, no service pack, suite "single user terminal services", product type 48
// "Professional"), and the long name is made from /etc/os-release and the
// kernel. Tests inject the answers of a real Windows to check the rules.

#include <cstddef>
#include <cstdint>
#include <string>

// OSVERSIONINFOEXA as laid out by Windows: 148 bytes up to szCSDVersion,
// 156 with the extended fields.
struct OsVersionInfoEx {
    uint32_t dwOSVersionInfoSize = 0;
    uint32_t dwMajorVersion = 0;
    uint32_t dwMinorVersion = 0;
    uint32_t dwBuildNumber = 0;
    uint32_t dwPlatformId = 0;
    char szCSDVersion[128] = {};
    uint16_t wServicePackMajor = 0;
    uint16_t wServicePackMinor = 0;
    uint16_t wSuiteMask = 0;
    uint8_t wProductType = 0;
    uint8_t wReserved = 0;
};
static_assert(sizeof(OsVersionInfoEx) == 156, "OSVERSIONINFOEXA is 156 bytes");
static_assert(offsetof(OsVersionInfoEx, wServicePackMajor) == 148, "OSVERSIONINFOA is 148 bytes");

constexpr uint32_t kOsVersionInfoSize = 148;
constexpr uint32_t kOsVersionInfoExSize = 156;
constexpr uint32_t kVerPlatformWin32Nt = 2;

enum : uint8_t { kVerNtWorkstation = 1, kVerNtDomainController = 2, kVerNtServer = 3 };
enum : uint16_t {
    kSuiteEnterprise = 0x0002,
    kSuiteDatacenter = 0x0080,
    kSuiteSingleUserTs = 0x0100,
    kSuitePersonal = 0x0200,
    kSuiteBlade = 0x0400,
    kSuiteStorageServer = 0x2000,
    kSuiteComputeServer = 0x4000,
    kSuiteWhServer = 0x8000,
};
enum : uint16_t { kArchIntel = 0, kArchIa64 = 6, kArchAmd64 = 9, kArchUnknown = 0xFFFF };

// What the version calls of a system answer.
struct WindowsVersion {
    bool isWindows = false;  // false: this system (names from os-release)
    bool versionOk = true;
    OsVersionInfoEx version;  // the answer of GetVersionExA (156 bytes)
    bool kernel32Ok = false;  // kernel32.dll's product version
    uint32_t kernel32Major = 0, kernel32Minor = 0, kernel32Build = 0;
    uint16_t nativeArch = kArchUnknown;
    bool hasProductInfo = true;
    uint32_t productType = 0;  // GetProductInfo's answer
    int serverR2 = 0;          // GetSystemMetrics(SM_SERVERR2)

    static WindowsVersion Live();
};

const WindowsVersion& CurrentWindowsVersion();

class ScopedWindowsVersion {
public:
    explicit ScopedWindowsVersion(const WindowsVersion& version);
    ~ScopedWindowsVersion();
    ScopedWindowsVersion(const ScopedWindowsVersion&) = delete;
    ScopedWindowsVersion& operator=(const ScopedWindowsVersion&) = delete;

private:
    WindowsVersion m_previous;
};

// Eight bytes, little-endian, as a check item's 64-bit value.
struct OsVersionRecord {
    uint8_t major = 0;
    uint8_t minor = 0;
    uint8_t servicePack = 0;
    uint8_t kindFlags = 0;  // 1 workstation, 2 server, 4 not native AMD64, 8 native AMD64
    uint16_t suiteMask = 0;
    uint16_t productType = 0;

    uint64_t Pack() const;
    static OsVersionRecord Unpack(uint64_t value);
};

// The system folder (where OemInfo.ini and the system libraries lie).
std::string SystemFolder();

// The version answer of the given size (148 or 156) without the correction;
// false when it cannot be read.
bool QuerySystemVersion(OsVersionInfoEx* info);
int GetKernel32Version(uint32_t* major, uint32_t* minor, uint32_t* build);
int GetOSVersionRecord(OsVersionRecord* record);
// Body of the export: the corrected version into the caller's 148- or
// 156-byte structure; FALSE (0) for a missing structure or another size.
int SysGetVersionEx(void* structure);
bool BuildOSDisplayName(char* text, int capacity, bool includeOem);
std::string GetOSShortName(const OsVersionRecord& record);
std::string GetOemManufacturer();
// 0 a customised rebuild, 1 clean, 2 empty; null logs an assertion and gives 0.
int CheckOemInfo(const char* oemInfo);
bool IsNative64Bit();
