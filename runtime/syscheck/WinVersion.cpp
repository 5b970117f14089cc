/*
 * Holds one process-wide version description and derives version structures, compact records and
 * display names from it. The description is built from the running system on first use and can be
 * swapped for a while by ScopedWindowsVersion. Readers take a copy under the lock and then work
 * without it. Version queries come in two forms, with and without the kernel32 correction. The OEM
 * functions read a manufacturer text and test it for known markers, minding GBK character borders.
 */
#include "runtime/syscheck/WinVersion.h"

#include <sys/utsname.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "runtime/syscheck/SysLog.h"
#include "runtime/syscheck/SysSource.h"
#include "runtime/syscheck/TextUtil.h"

namespace {

const char kUnit[] = ".\\SysChecker\\OSVersion";

// Guards the object behind Current(). It is not recursive, so code holding it must not call
// Snapshot or another function that locks it.
std::mutex g_versionLock;
// Callers hold g_versionLock, since the reference leads to the shared object itself. The static
// inside is filled by Live() on the first call.
WindowsVersion& Current() {
    static WindowsVersion version = WindowsVersion::Live();
    return version;
}

// The copy lets a caller read several fields that belong together even if another thread swaps the
// version meanwhile.
WindowsVersion Snapshot() {
    std::lock_guard<std::mutex> guard(g_versionLock);
    return Current();
}

// GetVersionExA with the correction from kernel32.dll's version for
// versions above 6.1.
bool CorrectedVersion(const WindowsVersion& v, OsVersionInfoEx* info) {
    if (!v.versionOk) return false;
    *info = v.version;
    // Major and minor are joined as major * 1000 + minor: 6.1 gives 6001 and stays as reported,
    // while 6.2 gives 6002 and takes kernel32's numbers when they are known. Service pack, suite
    // and product type are not touched.
    if (info->dwPlatformId == kVerPlatformWin32Nt && info->dwMajorVersion * 1000 + info->dwMinorVersion > 6001 &&
        v.kernel32Ok) {
        info->dwMajorVersion = v.kernel32Major;
        info->dwMinorVersion = v.kernel32Minor;
        info->dwBuildNumber = v.kernel32Build;
    }
    return true;
}

void Append(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void Append(char* buffer, size_t size, const char* format, ...) {
    // Finds the end by strlen, so the buffer must already hold a terminated string. Text that does
    // not fit is cut: with 250 of 256 bytes used, at most 5 more characters and the terminator are
    // written.
    const size_t used = std::strlen(buffer);
    if (used + 1 >= size) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer + used, size - used, format, args);
    va_end(args);
}

// Gives null for a code without a name, which makes WindowsName print the number instead.
const char* EditionName(uint32_t productType) {
    switch (productType) {
    case 1: return "Ultimate Edition";
    case 2: return "Home Basic Edition";
    case 3: return "Home Premium Edition";
    case 4:
    case 10: return "Enterprise Edition";
    case 6: return "Business Edition";
    case 7: return "Standard Edition";
    case 8: return "Datacenter Edition";
    case 9: return "Small Business Server";
    case 11: return "Starter Edition";
    case 12: return "Datacenter Edition (core installation)";
    case 13: return "Standard Edition (core installation)";
    case 14: return "Enterprise Edition (core installation)";
    case 15: return "Enterprise Edition for Itanium-based Systems";
    case 17: return "Web Server Edition";
    case 18: return "Cluster Server Edition";
    case 25: return "Small Business Server Premium Edition";
    case 48: return "Professional Edition";
    default: return nullptr;
    }
}

// Builds the name from left to right in an already terminated buffer. Major version 5 is named
// from suite bits and architecture, other versions from a table plus the product type. Service
// pack, build and bitness follow for both.
void WindowsName(const WindowsVersion& v, const OsVersionInfoEx& info, char* name, size_t size) {
    const bool workstation = info.wProductType == kVerNtWorkstation;
    const uint16_t suite = info.wSuiteMask;
    const uint16_t arch = v.nativeArch;
    Append(name, size, "Microsoft ");
    if (info.dwMajorVersion == 5) {
        if (info.dwMinorVersion == 2) {
            if (v.serverR2)
                Append(name, size, "Windows Server 2003 R2, ");
            else if (suite == kSuiteStorageServer)
                Append(name, size, "Windows Storage Server 2003");
            else if (suite == kSuiteWhServer)
                Append(name, size, "Windows Home Server");
            else if (workstation && arch == kArchAmd64)
                Append(name, size, "Windows XP Professional x64 Edition");
            else
                Append(name, size, "Windows Server 2003, ");
            // Server editions only; a workstation gets nothing added here.
            if (!workstation) {
                if (arch == kArchIa64) {
                    if (suite & kSuiteDatacenter)
                        Append(name, size, "Datacenter Edition for Itanium-based Systems");
                    else if (suite & kSuiteEnterprise)
                        Append(name, size, "Enterprise Edition for Itanium-based Systems");
                } else if (arch == kArchAmd64) {
                    // The order of these tests matters: a mask with both the datacenter and the
                    // enterprise bit is named Datacenter.
                    if (suite & kSuiteDatacenter)
                        Append(name, size, "Datacenter x64 Edition");
                    else if (suite & kSuiteEnterprise)
                        Append(name, size, "Enterprise x64 Edition");
                    else
                        Append(name, size, "Standard x64 Edition");
                } else {
                    if (suite & kSuiteComputeServer)
                        Append(name, size, "Compute Cluster Edition");
                    else if (suite & kSuiteDatacenter)
                        Append(name, size, "Datacenter Edition");
                    else if (suite & kSuiteEnterprise)
                        Append(name, size, "Enterprise Edition");
                    else if (suite & kSuiteBlade)
                        Append(name, size, "Web Edition");
                    else
                        Append(name, size, "Standard Edition");
                }
            }
        } else if (info.dwMinorVersion == 1) {
            // For 5.1 the personal suite bit alone decides between the two editions.
            Append(name, size, "Windows XP %s", (suite & kSuitePersonal) ? "Home Edition" : "Professional");
        } else if (info.dwMinorVersion == 0) {
            Append(name, size, "Windows 2000 %s",
                   workstation                    ? "Professional"
                   : (suite & kSuiteDatacenter) ? "Datacenter Server"
                   : (suite & kSuiteEnterprise) ? "Advanced Server"
                                                 : "Server");
        } else {
            Append(name, size, "Windows %u.%u ", info.dwMajorVersion, info.dwMinorVersion);
        }
    } else {
        // The same joined form as in CorrectedVersion: 6.3 becomes 6003 and 10.0 becomes 10000. A
        // version missing from the table, such as 6.4, is printed by its numbers.
        const uint32_t version = info.dwMajorVersion * 1000 + info.dwMinorVersion;
        const char* base = nullptr;
        switch (version) {
        case 6000: base = workstation ? "Windows Vista " : "Windows Server 2008 "; break;
        case 6001: base = workstation ? "Windows 7 " : "Windows Server 2008 R2 "; break;
        case 6002: base = workstation ? "Windows 8 " : "Windows Server 2012 "; break;
        case 6003: base = workstation ? "Windows 8.1 " : "Windows Server 2012 R2 "; break;
        case 10000: base = workstation ? "Windows 10 " : "Windows Server 10 "; break;
        default: break;
        }
        if (base)
            Append(name, size, "%s", base);
        else
            Append(name, size, workstation ? "Windows %u.%u " : "Windows %u.%u Server ", info.dwMajorVersion,
                   info.dwMinorVersion);
        // Without product information the code is 0, which has no edition name, so the result
        // reads "ProductType=0".
        const uint32_t productType = v.hasProductInfo ? v.productType : 0;
        if (const char* edition = EditionName(productType))
            Append(name, size, "%s", edition);
        else
            Append(name, size, "ProductType=%u", productType);
    }
    // The extra zero byte ends the text even when szCSDVersion fills its whole array without a
    // terminator.
    char servicePack[sizeof info.szCSDVersion + 1] = {};
    std::memcpy(servicePack, info.szCSDVersion, sizeof info.szCSDVersion);
    if (servicePack[0]) Append(name, size, " %s", servicePack);
    Append(name, size, " (build %u)", info.dwBuildNumber);
    if (arch == kArchAmd64)
        Append(name, size, ", 64-bit");
    else if (arch == kArchIntel)
        Append(name, size, ", 32-bit");
}

// "PRETTY_NAME (kernel release), 64-bit" of this system.
void SystemName(const WindowsVersion& v, char* name, size_t size) {
    std::string text, pretty;
    // The second path is read only when the first cannot be; at most 64 KiB is asked for.
    if (syscheck::ReadRootFile("/etc/os-release", &text, 64 * 1024) ||
        syscheck::ReadRootFile("/usr/lib/os-release", &text, 64 * 1024)) {
        std::vector<std::string> lines;
        SplitString(text, "\n", &lines);
        for (const std::string& line : lines) {
            // 12 is the length of "PRETTY_NAME=". The loop does not stop at a match, so the last
            // such line wins.
            if (line.compare(0, 12, "PRETTY_NAME=") != 0) continue;
            pretty = syscheck::Trim(line.substr(12));
            // Quotes go only as a matching pair; the size test keeps a lone quote character from
            // counting as both ends.
            if (pretty.size() >= 2 && (pretty.front() == '"' || pretty.front() == '\'') &&
                pretty.back() == pretty.front())
                pretty = pretty.substr(1, pretty.size() - 2);
        }
    }
    // Covers an unreadable file as well as a missing or empty entry, so the name never starts
    // blank.
    if (pretty.empty()) pretty = "Linux";
    Append(name, size, "%s", pretty.c_str());
    std::string release;
    if (syscheck::ReadRootLine("/proc/sys/kernel/osrelease", &release) && !release.empty())
        Append(name, size, " (kernel %s)", release.c_str());
    if (v.nativeArch == kArchAmd64)
        Append(name, size, ", 64-bit");
    else if (v.nativeArch == kArchIntel)
        Append(name, size, ", 32-bit");
}

// Lower case of the ASCII letters of a GBK text; the second byte of a
// double-byte character is kept as it is.
std::string LowerGbk(const std::string& text) {
    std::string out = text;
    for (size_t i = 0; i < out.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(out[i]);
        // A lead byte from 0x81 to 0xFE takes the next byte with it. That second byte may lie in
        // the range of 'A' to 'Z': the pair 0x81 0x41 stays unchanged, while 0x41 alone becomes
        // 0x61. A lead byte at the very end counts as a single byte.
        if (c >= 0x81 && c <= 0xFE && i + 1 < out.size()) {
            ++i;
            continue;
        }
        if (c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// GBK bytes of the customised-rebuild markers, in the order they are tried.
const char* const kOemMarkers[] = {
    "\xD3\xEA\xC1\xD6\xC4\xBE\xB7\xE7",  // 雨林木风
    "\xC9\xEE\xB6\xC8",  // 深度
    "\xB7\xAC\xC7\xD1\xBB\xA8\xD4\xB0",  // 番茄花园
    "\xB4\xBF\xBE\xBB\xB0\xE6",  // 纯净版
    "\xCA\xA2\xCA\xC0\xD0\xDB\xB7\xE7",  // 盛世雄风
    "Fujitsu Limited",
    "Ghost",
    "\xBA\xAE\xD1\xD2\xB0\xC1\xCB\xC9",  // 寒岩傲松
    "\xB5\xE7\xC4\xD4\xB9\xAB\xCB\xBE",  // 电脑公司
    "\xB5\xE7\xC4\xD4\xB3\xC7",  // 电脑城
    "\xC9\xCC\xB3\xC7",  // 商城
    "\xCF\xB5\xCD\xB3\xBA\xCD\xC8\xED\xBC\xFE\xB5\xC4\xD7\xEE\xC7\xB0\xD1\xD8",  // 系统和软件的最前沿
    "\xC2\xDC\xB2\xB7\xBC\xD2\xD4\xB0",  // 萝卜家园
    "\xC2\xCC\xB2\xE8",  // 绿茶
    "PCOS",
    "\xB5\xE7\xC4\xD4\xB7\xFE\xCE\xF1\xD6\xD0\xD0\xC4",  // 电脑服务中心
    "\xD6\xED\xD6\xED\xC3\xA8",  // 猪猪猫
    "\xCD\xEA\xC3\xC0\xCE\xDE\xD3\xC7",  // 完美无忧
    "DeepinXP",
};

// A substring search that only matches at character starts of a GBK text.
bool ContainsGbk(const std::string& text, const std::string& marker) {
    // Adding on the left side avoids an unsigned wrap when the marker is longer than the text.
    for (size_t i = 0; i + marker.size() <= text.size();) {
        if (text.compare(i, marker.size(), marker) == 0) return true;
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Steps over whole characters. In the bytes D3 EA C1 D6 the search looks at offsets 0 and
        // 2, so the marker EA C1, which straddles two characters, is not found.
        i += (c >= 0x81 && c <= 0xFE && i + 1 < text.size()) ? 2 : 1;
    }
    return false;
}

}  // namespace

// Describes the running system as a version 10.0 workstation with build 0. isWindows is false, so
// the display name comes from SystemName, while the version queries still report these numbers.
WindowsVersion WindowsVersion::Live() {
    WindowsVersion v;
    v.isWindows = false;
    v.versionOk = true;
    v.version.dwOSVersionInfoSize = kOsVersionInfoExSize;
    v.version.dwMajorVersion = 10;
    v.version.dwMinorVersion = 0;
    v.version.dwBuildNumber = 0;
    v.version.dwPlatformId = kVerPlatformWin32Nt;
    v.version.wSuiteMask = kSuiteSingleUserTs;
    v.version.wProductType = kVerNtWorkstation;
    // Keeps CorrectedVersion from replacing 10.0, which is above its 6.1 limit.
    v.kernel32Ok = false;
    utsname u{};
    if (::uname(&u) == 0) {
        const std::string machine = u.machine;
        // The second test accepts four-character names from the i386 to i686 family: 'i', any
        // character, then "86". For other machines, or when uname fails, nativeArch keeps its
        // default.
        if (machine == "x86_64")
            v.nativeArch = kArchAmd64;
        else if (machine.size() == 4 && machine[0] == 'i' && machine.compare(2, 2, "86") == 0)
            v.nativeArch = kArchIntel;
    }
    v.hasProductInfo = true;
    // The code that EditionName lists as "Professional Edition".
    v.productType = 48;
    return v;
}

// The reference leads to the shared object, so a later ScopedWindowsVersion changes what it shows;
// Snapshot gives a private copy instead.
const WindowsVersion& CurrentWindowsVersion() {
    std::lock_guard<std::mutex> guard(g_versionLock);
    return Current();
}

// Replaces the version for the whole process, not just this thread. Nested scopes must end in
// reverse order, because each one restores what it found at its start.
ScopedWindowsVersion::ScopedWindowsVersion(const WindowsVersion& version) {
    std::lock_guard<std::mutex> guard(g_versionLock);
    m_previous = Current();
    Current() = version;
}

ScopedWindowsVersion::~ScopedWindowsVersion() {
    std::lock_guard<std::mutex> guard(g_versionLock);
    Current() = m_previous;
}

// Byte 0 holds major, then minor, service pack and kind flags; suite and product type take 16 bits
// each above them. Major 6, minor 1, service pack 1, flags 9, suite 0x100 and product 48 pack to
// 0x0030010009010106. The casts come before the shifts because a shift by 32 or 48 does not fit an
// int.
uint64_t OsVersionRecord::Pack() const {
    return static_cast<uint64_t>(major) | static_cast<uint64_t>(minor) << 8 |
           static_cast<uint64_t>(servicePack) << 16 | static_cast<uint64_t>(kindFlags) << 24 |
           static_cast<uint64_t>(suiteMask) << 32 | static_cast<uint64_t>(productType) << 48;
}

// Reverses Pack; each narrowing cast drops the bits of the fields above.
OsVersionRecord OsVersionRecord::Unpack(uint64_t value) {
    OsVersionRecord r;
    r.major = static_cast<uint8_t>(value);
    r.minor = static_cast<uint8_t>(value >> 8);
    r.servicePack = static_cast<uint8_t>(value >> 16);
    r.kindFlags = static_cast<uint8_t>(value >> 24);
    r.suiteMask = static_cast<uint16_t>(value >> 32);
    r.productType = static_cast<uint16_t>(value >> 48);
    return r;
}

std::string SystemFolder() { return syscheck::RootPath("/usr/lib"); }

// The caller sets dwOSVersionInfoSize first, and only the two known sizes are accepted. This gives
// the stored version without the kernel32 correction, unlike SysGetVersionEx.
bool QuerySystemVersion(OsVersionInfoEx* info) {
    if (!info) return false;
    const uint32_t size = info->dwOSVersionInfoSize;
    if (size != kOsVersionInfoSize && size != kOsVersionInfoExSize) return false;
    const WindowsVersion v = Snapshot();
    if (!v.versionOk) return false;
    // Copies only as many bytes as the caller announced, so the shorter structure is not overrun.
    // The copy also overwrites the size field, which is why it is set again afterwards.
    std::memcpy(info, &v.version, size);
    info->dwOSVersionInfoSize = size;
    return true;
}

// Without a known kernel32 version all three outputs are 0 and so is the result.
int GetKernel32Version(uint32_t* major, uint32_t* minor, uint32_t* build) {
    const WindowsVersion v = Snapshot();
    *major = v.kernel32Ok ? v.kernel32Major : 0;
    *minor = v.kernel32Ok ? v.kernel32Minor : 0;
    *build = v.kernel32Ok ? v.kernel32Build : 0;
    return v.kernel32Ok ? 1 : 0;
}

// Uses the corrected version. On failure the record holds its default values, not those from an
// earlier call.
int GetOSVersionRecord(OsVersionRecord* record) {
    *record = OsVersionRecord();
    const WindowsVersion v = Snapshot();
    OsVersionInfoEx info;
    if (!CorrectedVersion(v, &info)) return 0;
    record->major = static_cast<uint8_t>(info.dwMajorVersion);
    record->minor = static_cast<uint8_t>(info.dwMinorVersion);
    record->servicePack = static_cast<uint8_t>(info.wServicePackMajor);
    // One bit for the kind and one for the architecture: 1 workstation or 2 other, plus 8 for
    // AMD64 or 4 for anything else. A 64-bit workstation gives 9, a 32-bit server 6.
    record->kindFlags = static_cast<uint8_t>((info.wProductType != kVerNtWorkstation ? 2 : 1) |
                                             (v.nativeArch == kArchAmd64 ? 8 : 4));
    record->suiteMask = info.wSuiteMask;
    // For major version 5 and below the product type keeps its default.
    if (info.dwMajorVersion > 5 && v.hasProductInfo) record->productType = static_cast<uint16_t>(v.productType);
    return 1;
}

int SysGetVersionEx(void* structure) {
    if (!structure) return 0;
    uint32_t size = 0;
    // The size is taken from the first four bytes by memcpy, which needs neither a known type nor
    // a particular alignment.
    std::memcpy(&size, structure, sizeof size);
    if (size != kOsVersionInfoSize && size != kOsVersionInfoExSize) return 0;
    OsVersionInfoEx info;
    if (!CorrectedVersion(Snapshot(), &info)) return 0;
    info.dwOSVersionInfoSize = size;
    std::memcpy(structure, &info, size);
    return 1;
}

bool BuildOSDisplayName(char* text, int capacity, bool includeOem) {
    if (!text || capacity <= 0) return false;
    // Cleared before anything can fail, so the caller has a terminated text even when the result
    // is false.
    text[0] = '\0';
    const WindowsVersion v = Snapshot();
    OsVersionInfoEx info;
    if (!CorrectedVersion(v, &info)) return false;
    char name[256] = {};
    if (v.isWindows) {
        // Success with an empty text: Windows versions outside the NT line or up to major version
        // 4 get no name, and no OEM part either.
        if (info.dwPlatformId != kVerPlatformWin32Nt || info.dwMajorVersion <= 4) return true;
        WindowsName(v, info, name, sizeof name);
    } else {
        SystemName(v, name, sizeof name);
    }
    if (includeOem) {
        const std::string oem = GetOemManufacturer();
        if (!oem.empty()) Append(name, sizeof name, "(%s)", oem.c_str());
    }
    // Cuts the name to the caller's capacity and always terminates it.
    std::snprintf(text, static_cast<size_t>(capacity), "%s", name);
    return true;
}

// Works from the record alone, so it also suits one restored by Unpack. Only bit 1 of the kind
// flags is read, and 5.1 has one name for both kinds.
std::string GetOSShortName(const OsVersionRecord& record) {
    const bool workstation = record.kindFlags & 1;
    switch (record.major * 1000 + record.minor) {
    case 6001: return workstation ? "Windows 7" : "Windows Server 2008 R2";
    case 6000: return workstation ? "Windows Vista" : "Windows Server 2008";
    case 5002: return workstation ? "Windows XP Professional x64 Edition" : "Windows Server 2003";
    case 5001: return "Windows XP";
    case 5000: return workstation ? "Windows 2000 Professional" : "Windows 2000 Server";
    default: break;
    }
    // Versions without an entry, including everything above 6.1, are shown by number: 10.0 gives
    // "Windows 10.0".
    char name[64];
    std::snprintf(name, sizeof name, "Windows %d.%d", record.major, record.minor);
    return name;
}

std::string GetOemManufacturer() {
    std::string folder = SystemFolder();
    // The added '/' also guarantees that ReadIniString sees a path and does not look beside the
    // program.
    if (folder.empty() || folder.back() != '/') folder += '/';
    return ReadIniString(folder + "OemInfo.ini", "General", "Manufacturer", "");
}

// Gives 2 for a blank text, 0 when a marker is found and 1 for any other text.
int CheckOemInfo(const char* szOemInfo) {
    SYSCHECK_ASSERT_RET(szOemInfo, kUnit, 0);
    const std::string text = syscheck::Trim(szOemInfo);
    if (text.empty()) return 2;
    const std::string lower = LowerGbk(text);
    // Text and marker are both lowered, so "GHOST" matches the marker "Ghost"; the first hit ends
    // the search.
    for (const char* marker : kOemMarkers)
        if (ContainsGbk(lower, LowerGbk(marker))) return 0;
    return 1;
}

// Only AMD64 counts; Itanium gives false.
bool IsNative64Bit() { return Snapshot().nativeArch == kArchAmd64; }
