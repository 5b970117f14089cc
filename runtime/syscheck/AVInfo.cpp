/*
 * Fills a vector of anti-virus records in two separate ways. One method asks WMI's security
 * centre, choosing the namespace and the properties by Windows generation; the other matches the
 * machine's services against a small table of executable names. The WMI path clears the vector
 * first while the service path appends, so running the service path second keeps what the first
 * one found.
 */
#include "runtime/syscheck/AVInfo.h"

#include <cctype>
#include <map>

#include "runtime/syscheck/InfoTool.h"
#include "runtime/syscheck/StringTable.h"
#include "runtime/syscheck/SysLog.h"
#include "runtime/syscheck/SysSource.h"
#include "runtime/syscheck/TextUtil.h"
#include "runtime/syscheck/WMI.h"

namespace {

const char kUnit[] = ".\\SysChecker\\AVInfo";

std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

int CAVInfo::GetAntVirusTool(std::vector<AVProductInfo>* products) {
    products->clear();
    CWMI wmi;
    const bool vista = IsVistaOrLater() != 0;
    bool bret = wmi.ConnectTo(vista ? "root\\SecurityCenter2" : "root\\SecurityCenter") != 0;
    SYSCHECK_ASSERT_RET(bret, kUnit, 0);
    bret = wmi.ExecQuery("SELECT * FROM AntiVirusProduct") != 0;
    SYSCHECK_ASSERT_RET(bret, kUnit, 0);
    const uint32_t begin = syscheck::Source().tickCount();
    WmiObject* object = nullptr;
    while (wmi.GetNextObject(&object) && object) {
        AVProductInfo info;
        CWMI::GetStringProp(object, "displayName", &info.displayName);
        if (vista) {
            CWMI::GetDwordProp(object, "productState", &info.productState);
        } else {
            CWMI::GetStringProp(object, "versionNumber", &info.versionNumber);
            CWMI::GetStringProp(object, "companyName", &info.companyName);
            CWMI::GetBoolProp(object, "onAccessScanningEnabled", &info.onAccessScanningEnabled);
            CWMI::GetBoolProp(object, "productUptoDate", &info.productUptoDate);
        }
        products->push_back(info);
        object->Release();
        object = nullptr;
        const uint32_t now = syscheck::Source().tickCount();
        // The limit is tested after a product is stored, so products read so far are kept and the
        // result is still 1. Unsigned subtraction survives a wrap of the tick counter: begin
        // 0xFFFFFF00 and now 0x2700 give 0x2800, or 10240 ms, which ends the loop.
        if (now - begin > 10000) {
            TrcLogWarn("tessel - CAVInfo::GetAntVirusTool() dwNow=%d dwBegin=%d", static_cast<int>(now),
                       static_cast<int>(begin));
            break;
        }
    }
    return 1;
}

int CAVInfo::GetAntVirusToolByService(std::vector<AVProductInfo>* products) {
    struct Known {
        const char* exe;
        int id;
    };
    static const Known kKnown[] = {{"Rtvscan.exe", 258}, {"avp.exe", 255}, {"RavMonD.exe", 256}, {"360rp.exe", 257}};
    std::map<std::string, std::string> table;
    // Keys are lower-cased here and at the lookup below, so "AVP.EXE" finds "avp.exe".
    for (const Known& k : kKnown) table[LowerAscii(k.exe)] = LoadResString(k.id);

    std::vector<ServiceInfo> services;
    CInfoTool::EnumServiceInfo(&services, true);
    for (const ServiceInfo& service : services) {
        const auto it = table.find(LowerAscii(service.strExeName));
        if (it == table.end()) continue;
        AVProductInfo info;
        info.bFoundByService = 1;
        // A service without a process ID is not running, so the product is listed with scanning
        // off.
        info.onAccessScanningEnabled = service.dwProcessId != 0 ? 1 : 0;
        info.displayName = it->second;
        products->push_back(info);
    }
    return static_cast<int>(products->size());
}
