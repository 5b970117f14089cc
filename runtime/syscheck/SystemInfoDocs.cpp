// Document and tool check items: the document-sharing printer, the WMI
// folder in the system Path, Office and its animation component, programs
// for the shared document types, the dump library, anti-virus products, the
// security suite and the post-mortem debugger.

#include <strings.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/registry/Registry.h"
#include "runtime/syscheck/AVInfo.h"
#include "runtime/syscheck/DriverUtils.h"
#include "runtime/syscheck/InfoTool.h"
#include "runtime/syscheck/ProcessTools.h"
#include "runtime/syscheck/StringTable.h"
#include "runtime/syscheck/SysLog.h"
#include "runtime/syscheck/SysSource.h"
#include "runtime/syscheck/SystemInfo.h"
#include "runtime/syscheck/TextUtil.h"

namespace {

// Works on its own copy and changes only the bytes A to Z, independent of the locale.
std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// An empty target means that no piece has been added yet, so the first piece gets no separator:
// "doc" and then "xls" with "," give "doc,xls".
void Append(std::string* joined, const std::string& piece, const char* separator) {
    if (!joined->empty()) *joined += separator;
    *joined += piece;
}

}  // namespace

// The parameter names the printer, both for the driver query and in the texts. Status 0 and status
// 1 have their own failure texts; a higher status that still misses the minimum leaves the texts
// as the caller had them.
void CSystemInfo::Chk_DOC_PRT_DRIVER(SysCheckItem* item, CDxDiagReader*) {
    const int status = CDriverUtils::GetPrinterDriverStatus(item->parameter.c_str());
    item->value = static_cast<uint64_t>(status);
    TrcLogInfo("tessel - CSystemInfo::Chk_DOC_PRT_DRIVER() nStatus=%d", status);
    item->pass = item->value >= item->minimum;
    const char* name = item->parameter.c_str();
    if (item->pass) {
        item->infoText = ResText(213, name);
    } else if (status == 0) {
        item->problemText = ResText(209, name);
        item->suggestionText = ResText(210, name);
    } else if (status == 1) {
        item->problemText = ResText(211, name);
        item->suggestionText = ResText(212, name);
    }
}

// A yes or no test that does not consult the minimum: value and pass are set together. It reads
// the machine-wide Path from the registry, not the environment of the running process, which may
// have been started with another one.
void CSystemInfo::Chk_DOC_WBEM_PATH(SysCheckItem* item, CDxDiagReader*) {
    plat::RegKey key;
    std::string path;
    const bool read = plat::RegKey::Open(plat::RegRoot::kLocalMachine,
                                         "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment",
                                         &key) == plat::RegResult::kOk &&
                      key.GetString("Path", &path) == plat::RegResult::kOk;
    // Only the first 4096 bytes are searched; a folder listed after that counts as missing.
    if (path.size() > 4096) path.resize(4096);
    // A Path that cannot be read is reported like one without the folder. The search is for a part
    // of the path in lower case, so an entry such as "%SystemRoot%\System32\Wbem" matches without
    // expanding the variable.
    if (!read || LowerAscii(path).find("system32\\wbem") == std::string::npos) {
        item->value = 0;
        item->pass = false;
        item->problemText = LoadResString(140);
        item->suggestionText = LoadResString(141);
        return;
    }
    item->value = 1;
    item->pass = true;
    item->infoText = LoadResString(142);
}

void CSystemInfo::Chk_DOC_OFFICE_VERSION(SysCheckItem* item, CDxDiagReader*) {
    std::string version;
    GetOfficeVersion(&version);
    TrcLogInfo("tessel - CSystemInfo::Chk_DOC_OFFICE_VERSION() version=%s", version.c_str());
    // strtoul stops at the first character that is no digit, so "12.0" gives 12, and an empty
    // version gives 0, which selects the texts for a machine without Office when the minimum is
    // not met.
    item->value = static_cast<uint64_t>(std::strtoul(version.c_str(), nullptr, 10));
    item->pass = item->value >= item->minimum;
    const int value = static_cast<int>(item->value), minimum = static_cast<int>(item->minimum);
    if (item->pass) {
        item->infoText = ResText(152, CInfoTool::GetOfficeName(value).c_str());
    } else if (value) {
        // The problem names both the installed and the wanted Office; the suggestion needs only
        // the wanted one.
        item->problemText =
            ResText(150, CInfoTool::GetOfficeName(value).c_str(), CInfoTool::GetOfficeName(minimum).c_str());
        item->suggestionText = ResText(151, CInfoTool::GetOfficeName(minimum).c_str());
    } else {
        item->problemText = LoadResString(148);
        item->suggestionText = LoadResString(149);
    }
}

void CSystemInfo::Chk_DOC_OFFICE_ANIMATION_VERSION(SysCheckItem* item, CDxDiagReader*) {
    std::string version;
    CInfoTool::GetOfficeAnimationVersion(&version);
    TrcLogInfo("tessel - CSystemInfo::Chk_DOC_OFFICE_ANIMATION_VERSION() version=%s", version.c_str());
    // Only the part before the first dot is compared: "11.0.5510" gives 11. Without a dot, find
    // returns npos and substr keeps the whole text; an empty version becomes 0. The texts still
    // show the full version.
    item->value = static_cast<uint64_t>(std::strtoul(version.substr(0, version.find('.')).c_str(), nullptr, 10));
    item->pass = item->value >= item->minimum;
    const int minimum = static_cast<int>(item->minimum);
    if (item->pass) {
        item->infoText = ResText(147, version.c_str());
    } else if (item->value) {
        // ResText is variadic and does not convert its arguments, so the number is passed in the
        // type that a 64-bit conversion expects.
        const unsigned long long wanted = item->minimum;
        item->problemText = ResText(145, version.c_str(), wanted);
        item->suggestionText = ResText(146, wanted, CInfoTool::GetOfficeName(minimum).c_str());
    } else {
        item->problemText = LoadResString(143);
        item->suggestionText = LoadResString(144);
    }
}

// Goes through a list such as "doc;xls;txt" and passes when each type can be printed; the minimum
// plays no part. The problem text lists the types that fail, the suggestion the programs that
// would handle them.
void CSystemInfo::Chk_DOC_TYPES(SysCheckItem* item, CDxDiagReader*) {
    std::vector<std::string> types;
    if (!item->parameter.empty()) SplitString(item->parameter, ";", &types);
    // An empty list is a failure with its own texts. Without this exit, missing would stay empty
    // below and the item would pass with nothing checked.
    if (types.empty()) {
        item->value = 0;
        item->pass = false;
        item->problemText = LoadResString(223);
        item->suggestionText = LoadResString(224);
        return;
    }
    std::string missing, programs;
    std::vector<std::string> programList;
    int wordpad = -1;  // asked once
    for (const std::string& raw : types) {
        const std::string type = syscheck::Trim(raw);
        const std::string lower = LowerAscii(type);
        bool absent;
        // These three types are judged by WordPad alone; their registered print commands are not
        // looked at.
        if (lower == "txt" || lower == "log" || lower == "wri") {
            if (wordpad < 0) wordpad = CInfoTool::IsWordpadExists();
            absent = wordpad == 0;
        } else {
            // A type is absent only when both commands are blank, so either one is enough.
            // Trimming makes a command of nothing but blanks count as none, and the plain print
            // command is asked for only when the print-to command is blank.
            absent = syscheck::Trim(CInfoTool::GetPrintToCommand(type)).empty() &&
                     syscheck::Trim(CInfoTool::GetPrintCommand(type)).empty();
        }
        if (!absent) continue;
        // The list shows the type in the caller's spelling; the lower-case copy is for comparison
        // only.
        Append(&missing, type, ",");
        const std::string program = CInfoTool::GetDocumentProgram(type);
        // Types may share a program. If "doc" and "docx" are both missing and lead to the same
        // one, missing becomes "doc,docx" but the program is named once.
        bool known = false;
        for (const std::string& p : programList) known = known || p == program;
        if (!known) {
            programList.push_back(program);
            Append(&programs, program, ",");
        }
    }
    item->pass = missing.empty();
    item->value = item->pass ? 1 : 0;
    if (item->pass) {
        item->infoText = LoadResString(227);
        return;
    }
    item->problemText = ResText(225, missing.c_str());
    item->suggestionText = ResText(226, programs.c_str());
}

// Looks for the dump library beside the module and then compares its version with the parameter.
// The item's value and minimum are neither written nor read, so the outcome is in pass and the
// texts.
void CSystemInfo::Chk_TOOL_CORE_DUMP(SysCheckItem* item, CDxDiagReader*) {
    const std::string path = GetModuleDir() + "/dbghelp.dll";
    if (!CInfoTool::IsFileExists(path.c_str())) {
        TrcLogWarn("tessel - CSystemInfo::Chk_TOOL_CORE_DUMP() dbghelp.dll not found.");
        item->pass = false;
        item->problemText = LoadResString(165);
        item->suggestionText = LoadResString(166);
        return;
    }
    const std::string version = CInfoTool::GetFileVersionString(path, 1);
    // The parameter is a prefix: only its own length is compared, so "6.5" accepts "6.5.3" and
    // also "6.50". An empty parameter accepts whichever version is there.
    item->pass = item->parameter.empty() ||
                 ::strncasecmp(version.c_str(), item->parameter.c_str(), item->parameter.size()) == 0;
    if (item->pass) {
        item->infoText = ResText(168, version.c_str());
    } else {
        item->problemText = ResText(167, item->parameter.c_str(), version.c_str());
        item->suggestionText = LoadResString(166);
    }
    TrcLogInfo("tessel - CSystemInfo::Chk_TOOL_CORE_DUMP() csFileVersion=%s", version.c_str());
}

void CSystemInfo::Chk_TOOL_ANTIVIRUS(SysCheckItem* item, CDxDiagReader*) {
    std::vector<AVProductInfo> products;
    // The search through services is the fallback, used when the first query fails or finds no
    // product.
    if (!CAVInfo::GetAntVirusTool(&products) || products.empty()) CAVInfo::GetAntVirusToolByService(&products);
    const bool vista = IsVistaOrLater() != 0;
    std::string lines;
    bool monitoring = false;
    for (const AVProductInfo& p : products) {
        if (p.bFoundByService || vista) {
            // The on state has two sources. A product found through its service carries it in
            // onAccessScanningEnabled; one from the first query on Vista or later carries it in a
            // bit of productState, so 0x41010 counts as on and 0x40010 as off.
            const bool on = p.bFoundByService ? p.onAccessScanningEnabled != 0 : (p.productState & 0x1000) != 0;
            monitoring = monitoring || on;
            Append(&lines, p.displayName + " " + LoadResString(on ? 214 : 215), ", ");
            continue;
        }
        // What remains are products from the first query on Windows before Vista. Their lines also
        // give the update state, and the version number when there is one.
        const bool on = p.onAccessScanningEnabled != 0;
        monitoring = monitoring || on;
        const std::string scan = LoadResString(on ? 214 : 215), update = LoadResString(p.productUptoDate ? 216 : 217);
        const std::string line =
            p.versionNumber.empty()
                ? ResText(219, p.displayName.c_str(), scan.c_str(), update.c_str())
                : ResText(218, p.displayName.c_str(), p.versionNumber.c_str(), scan.c_str(), update.c_str());
        Append(&lines, line, "\xa3\xac");  // the full-width comma in GBK
    }
    // 0 means no product, 1 products of which none is scanning, 2 at least one scanning. Two
    // products with one switched off still give 2.
    item->value = products.empty() ? 0 : monitoring ? 2 : 1;
    item->pass = item->value >= item->minimum;
    if (item->pass) {
        item->infoText = lines;
        return;
    }
    // When products exist but the minimum is missed, their status lines serve as the problem text;
    // text 156 stands in only when there are no lines.
    item->problemText = lines.empty() ? LoadResString(156) : lines;
    item->suggestionText = LoadResString(products.empty() ? 157 : 158);
}

void CSystemInfo::Chk_TOOL_SAFEGUARD(SysCheckItem* item, CDxDiagReader*) {
    std::string programVersion, libraryVersion;
    CInfoTool::GetSafeguardVersion(&programVersion, &libraryVersion);
    std::vector<ServiceInfo> services;
    CInfoTool::EnumServiceInfo(&services, true);
    bool installed = false;
    // Installed means that a service with this executable is in the list; monitoring is tested
    // separately through a running process.
    for (const ServiceInfo& s : services) installed = installed || ::strcasecmp(s.strExeName.c_str(), "ZhuDongFangYu.exe") == 0;
    const bool monitoring = IsProcessRunning("360tray.exe");
    // The running process outranks the service, so the value is 2 even if the service was not
    // found.
    item->value = monitoring ? 2 : installed ? 1 : 0;
    item->pass = item->value >= item->minimum;
    const std::string none = LoadResString(123);
    // The strings made inside this call live until the whole expression ends, which keeps their
    // c_str() pointers valid while ResText formats. Storing such a pointer in a variable first
    // would leave it dangling.
    const std::string text =
        ResText(109, LoadResString(installed ? 110 : 111).c_str(), LoadResString(monitoring ? 112 : 113).c_str(),
                programVersion.empty() ? none.c_str() : programVersion.c_str(),
                libraryVersion.empty() ? none.c_str() : libraryVersion.c_str());
    if (item->pass) {
        item->infoText = text;
        return;
    }
    item->problemText = text;
    item->suggestionText = LoadResString(installed ? 115 : 114);
}

// Status 1 and 2 have info texts of their own and any other passing status takes 231. A failure
// sets only the problem text and leaves the suggestion alone.
void CSystemInfo::Handle_TOOL_CORE_DUMP(SysCheckItem* item, CDxDiagReader*) {
    const int status = CInfoTool::GetDebuggerType();
    item->value = static_cast<uint64_t>(status);
    item->pass = item->value >= item->minimum;
    if (item->pass)
        item->infoText = LoadResString(status == 1 ? 229 : status == 2 ? 230 : 231);
    else
        item->problemText = LoadResString(228);
    TrcLogInfo("tessel - CSystemInfo::Handle_TOOL_CORE_DUMP() status=%d", status);
}
