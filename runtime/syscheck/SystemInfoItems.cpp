// Information items: one piece of system information per record, read
// without judging it.

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/syscheck/CpuIdTool.h"
#include "runtime/syscheck/DriverUtils.h"
#include "runtime/syscheck/InfoTool.h"
#include "runtime/syscheck/SysLog.h"
#include "runtime/syscheck/SysSource.h"
#include "runtime/syscheck/SystemInfo.h"
#include "runtime/syscheck/TextUtil.h"
#include "runtime/syscheck/WMI.h"
#include "runtime/syscheck/WinVersion.h"

namespace {

const char kUnit[] = "SysChecker\\SystemInfo";

// The attribute makes the compiler check the arguments against the format string. It needs this
// separate declaration because GCC does not accept it in this place on a definition.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    // vsnprintf cuts the result to 2047 characters and still terminates it, so an overlong report
    // loses its end instead of overrunning the buffer.
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

}  // namespace

// Dispatches on the type and returns the got flag. A null item gives false. For an unknown type
// the result is whatever got held on entry, which is false in a fresh record.
bool CSystemInfo::GetInfo(SysInfoItem* item) {
    if (!item) return false;
    switch (item->type) {
    case 101: {
        char name[260] = {};
        // Only this keyword, in upper or lower case, turns the last argument on; another parameter
        // or an empty one passes false.
        BuildOSDisplayName(name, sizeof name, ::strcasecmp(item->parameter.c_str(), "INCOEMINFO") == 0);
        item->text = name;
        item->got = true;
        break;
    }
    case 201:
        item->value = CInfoTool::GetTotalPhysMemMB();
        item->got = true;
        break;
    case 202:
        item->value = CInfoTool::GetAvailPhysMemMB();
        item->got = true;
        break;
    case 203: {
        const unsigned long pid = std::strtoul(item->parameter.c_str(), nullptr, 10);
        // A number beyond 32 bits yields 0 without a lookup. The cast alone would turn 4294967297
        // into 1 and report a different process. Text that is no number is read as process id 0.
        item->value = pid > 0xFFFFFFFFul ? 0 : CInfoTool::GetProcessMemMB(static_cast<uint32_t>(pid));
        item->got = true;
        break;
    }
    case 301:
        // The processor count sits in the upper 32 bits and the clock in the lower: 4 processors
        // at 2400 MHz give 4 * 4294967296 + 2400 = 17179871584. The cast must come before the
        // shift, since shifting a 32-bit value by 32 is undefined.
        item->value = static_cast<uint64_t>(CInfoTool::GetProcessorCount()) << 32 | CInfoTool::GetCpuMHz();
        item->got = true;
        break;
    case 302:
    case 303:
    case 304: {
        std::string vendor, identifier, name;
        // One call reads all three strings, and the type then picks the one to return.
        CInfoTool::GetCpuInfo(&vendor, &identifier, &name);
        item->text = item->type == 302 ? vendor : item->type == 303 ? identifier : name;
        item->got = true;
        break;
    }
    case 305:
        Info_CPU_CONF_INFO(item);
        break;
    case 351:
    case 352:
        item->got = false;
        item->text = Format("%lluGB", static_cast<unsigned long long>(item->type == 351
                                                                         ? CInfoTool::GetDiskTotalGB(nullptr)
                                                                         : CInfoTool::GetDiskFreeGB(nullptr)));
        item->got = true;
        break;
    case 401:
        item->value = static_cast<uint64_t>(CInfoTool::GetColorDepth());
        item->got = true;
        break;
    case 402: {
        uint16_t width = 0, height = 0;
        CInfoTool::GetScreenSize(&width, &height);
        // Packed as in Chk_DISPLAY_RESO, so the two values are comparable: 1280x800 gives
        // 83886880.
        item->value = static_cast<uint64_t>(width) * 65536 + height;
        item->got = true;
        break;
    }
    case 403:
        // Cleared first so that a reused record does not carry over names from an earlier query.
        item->list.clear();
        CInfoTool::GetVideoControllerList(&item->list);
        item->got = true;
        break;
    case 501: {
        uint32_t packed = 0;
        char text[64] = {};
        GetDirectXVersion(&packed, text, sizeof text);
        item->value = packed;
        item->text = text;
        item->got = true;
        break;
    }
    case 601:
        Info_BOARD_BIOS(item);
        break;
    default:
        TrcLogError("tessel - CSystemInfo::GetInfo() unknown info_type=%d", item->type);
        break;
    }
    return item->got;
}

void CSystemInfo::Info_CPU_CONF_INFO(SysInfoItem* item) {
    // The flag is cleared here and set only after the text is complete, so leaving early at a
    // failed connection or query reports failure.
    item->got = false;
    CWMI wmi;
    bool bret = wmi.ConnectTo("ROOT\\CIMV2") != 0;
    SYSCHECK_ASSERT_RET(bret, kUnit, );
    bret = wmi.ExecQuery("SELECT * FROM Win32_Processor") != 0;
    SYSCHECK_ASSERT_RET(bret, kUnit, );
    std::string processorId;
    uint32_t l1 = 0, l2 = 0, l3 = 0;
    WmiObject* object = nullptr;
    // Only the first processor object is read. If there is none, the id stays empty and the sizes
    // stay 0 for the cache query to fill.
    if (wmi.GetNextObject(&object) && object) {
        CWMI::GetStringProp(object, "ProcessorId", &processorId);
        CWMI::GetDwordProp(object, "L2CacheSize", &l2);
        // The L3 size is requested only from Vista on; on older systems it stays 0 and can still
        // come from the cache objects.
        if (IsVistaOrLater()) CWMI::GetDwordProp(object, "L3CacheSize", &l3);
        object->Release();
        object = nullptr;
    }
    bret = wmi.ExecQuery("SELECT * FROM Win32_CacheMemory") != 0;
    SYSCHECK_ASSERT_RET(bret, kUnit, );
    // The cache objects give the sizes of every level; a level already read
    // from the processor keeps its value.
    const uint32_t begin = syscheck::Source().tickCount();
    while (wmi.GetNextObject(&object) && object) {
        uint32_t type = 0, level = 0, size = 0;
        CWMI::GetDwordProp(object, "CacheType", &type);
        CWMI::GetDwordProp(object, "Level", &level);
        CWMI::GetDwordProp(object, "MaxCacheSize", &size);
        // Levels 3, 4 and 5 of this WMI class stand for L1, L2 and L3. For L1 the last object
        // wins; for L2 and L3 the first non-zero size stays, so 256 from the processor is not
        // replaced by 512 from a cache object.
        if (level == 3) l1 = size;
        if (level == 4 && l2 == 0) l2 = size;
        if (level == 5 && l3 == 0) l3 = size;
        object->Release();
        object = nullptr;
        const uint32_t now = syscheck::Source().tickCount();
        // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to
        // 0x100 it is 0x200, or 512. The limit is tested after an object is handled, and running
        // into it keeps the sizes read so far and still ends in success.
        if (now - begin > 10000) {
            TrcLogWarn("tessel - CSystemInfo::Info_CPU_CONF_INFO() dwNow=%d dwBegin=%d", static_cast<int>(now),
                       static_cast<int>(begin));
            break;
        }
    }
    std::string features;
    CCpuIdTool cpuId;
    // A failed CPUID query is no error for the item; the feature list is then just empty.
    if (cpuId.Query()) features = cpuId.GetFeatureText();
    item->text = Format("ProcessorId=%s\r\nL1CacheSize=%dKB\r\nL2CacheSize=%dKB\r\nL3CacheSize=%dKB\r\nFeatures(%s)",
                        processorId.c_str(), static_cast<int>(l1), static_cast<int>(l2), static_cast<int>(l3),
                        features.c_str());
    item->got = true;
}

// Takes the first board object and the first BIOS object over one connection. A failed connection
// or query ends with got false, whereas a missing object or property only leaves its field empty
// in the text.
void CSystemInfo::Info_BOARD_BIOS(SysInfoItem* item) {
    item->got = false;
    CWMI wmi;
    bool bret = wmi.ConnectTo("ROOT\\CIMV2") != 0;
    SYSCHECK_ASSERT_RET(bret, kUnit, );
    bret = wmi.ExecQuery("SELECT * FROM Win32_BaseBoard") != 0;
    SYSCHECK_ASSERT_RET(bret, kUnit, );
    std::string boardModel, boardMaker, biosMaker, biosVersion, date;
    WmiObject* object = nullptr;
    if (wmi.GetNextObject(&object) && object) {
        CWMI::GetStringProp(object, "Product", &boardModel);
        CWMI::GetStringProp(object, "ManuFacturer", &boardMaker);
        // Each object is released before the next query, and the pointer is reset so that no stale
        // object can be taken for a result.
        object->Release();
        object = nullptr;
    }
    bret = wmi.ExecQuery("SELECT * FROM Win32_BIOS") != 0;
    SYSCHECK_ASSERT_RET(bret, kUnit, );
    if (wmi.GetNextObject(&object) && object) {
        CWMI::GetStringProp(object, "ManuFacturer", &biosMaker);
        CWMI::GetStringProp(object, "SMBIOSBIOSVersion", &biosVersion);
        std::string release;
        // WMI dates start with fourteen digits, yyyymmddhhmmss, followed by a fraction and a
        // signed offset. strtod stops at the sign, the division by 1000000 moves the six time
        // digits behind the point and the cast drops them, leaving yyyymmdd. Without a release
        // date the field stays empty.
        if (CWMI::GetStringProp(object, "ReleaseDate", &release) && !release.empty())
            date = Format("%u", static_cast<unsigned>(std::strtod(release.c_str(), nullptr) / 1000000));
        object->Release();
        object = nullptr;
    }
    item->text = Format("BaseBoardManuFacturer=%s\r\nBaseBoardModel=%s\r\nBiosBrand=%s\r\nBiosVersion=%s\r\nBiosDate=%s",
                        boardMaker.c_str(), boardModel.c_str(), biosMaker.c_str(), biosVersion.c_str(), date.c_str());
    item->got = true;
}
