/*
 * Checks a machine against a list of requirements, one property per item, and writes the measured
 * value, the verdict and the user's texts back into the item. Check opens one diagnostic reader
 * for the whole list and hands it to CheckItem, which finds the method for the item's type in a
 * table and calls it. The methods shown here measure first, then compare with the minimum or value
 * list, then fill either the info text or the problem and suggestion texts. ResText builds those
 * texts from the numbered string table.
 */
#include "runtime/syscheck/SystemInfo.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "runtime/syscheck/DxDiagReader.h"
#include "runtime/syscheck/InfoTool.h"
#include "runtime/syscheck/StringTable.h"
#include "runtime/syscheck/SysLog.h"
#include "runtime/syscheck/TextUtil.h"
#include "runtime/syscheck/WinVersion.h"

namespace {

// Logged by failed assertions as the file name.
const char kUnit[] = "SysChecker\\SystemInfo";

using ItemMethod = void (*)(SysCheckItem*, CDxDiagReader*);

// The only link between an item's type number and its method; the numbers come in with the items,
// so changing one here changes what existing item lists check.
const std::map<int32_t, ItemMethod>& Items() {
    static const std::map<int32_t, ItemMethod> kItems = {
        {1, CSystemInfo::Chk_OS_VERSION},        {3, CSystemInfo::Chk_OS_LANGUAGE},
        {4, CSystemInfo::Chk_MEMORY},            {5, CSystemInfo::Chk_MEMORY_AVAIL},
        {6, CSystemInfo::Chk_DISK},              {7, CSystemInfo::Chk_DISK_AVAIL},
        {101, CSystemInfo::Chk_CPU_CORE_INFO},   {102, CSystemInfo::Chk_CPU_VENDOR},
        {201, CSystemInfo::Chk_DISPLAY_DRIVER},  {202, CSystemInfo::Chk_DISPLAY_COLOR_DEPTH},
        {203, CSystemInfo::Chk_DISPLAY_RESO},    {204, CSystemInfo::Chk_DISPLAY_DS_DRIVER},
        {301, CSystemInfo::Chk_SOUND_INPUT},     {302, CSystemInfo::Chk_SOUND_OUTPUT},
        {303, CSystemInfo::Chk_AEC_STATUS},      {601, CSystemInfo::Chk_VIDEO_CAP},
        {401, CSystemInfo::Chk_DX_VERSION},      {602, CSystemInfo::Chk_VIDEO_DX_VA},
        {603, CSystemInfo::Handle_DX_DIRECT_DRAW}, {604, CSystemInfo::Chk_VIDEO_CODEC_PACK},
        {501, CSystemInfo::Chk_DOC_PRT_DRIVER},  {502, CSystemInfo::Chk_DOC_WBEM_PATH},
        {503, CSystemInfo::Chk_DOC_OFFICE_VERSION}, {504, CSystemInfo::Chk_DOC_OFFICE_ANIMATION_VERSION},
        {505, CSystemInfo::Chk_DOC_TYPES},       {701, CSystemInfo::Chk_TOOL_CORE_DUMP},
        {702, CSystemInfo::Chk_TOOL_ANTIVIRUS},  {703, CSystemInfo::Chk_TOOL_SAFEGUARD},
        {704, CSystemInfo::Handle_TOOL_CORE_DUMP},
    };
    return kItems;
}

// The diagnostic reader of one run, on this system's own tree unless a
// builder was registered before.
std::unique_ptr<CDxDiagReader> OpenReader() {
    auto reader = std::make_unique<CDxDiagReader>();
    // The first attempt uses whatever builder is already registered; 0 means success.
    if (reader->Open(true) == 0) return reader;
    // Registering returns the builder that was there. Without one, the system builder stays
    // registered, so later runs find it at their first Open.
    plat::DxDiagTreeBuilder previous = plat::SetDxDiagTreeBuilder(BuildSystemDxDiagTree);
    if (previous) {
        // A builder that fails stays in place.
        plat::SetDxDiagTreeBuilder(std::move(previous));
        return nullptr;
    }
    return reader->Open(true) == 0 ? std::move(reader) : nullptr;
}

// The user interface language as a Windows language identifier.
uint32_t UiLanguageId() {
    // Locales not listed here yield 0, not a near match.
    static const std::map<std::string, uint32_t> kIds = {
        {"zh_CN", 2052}, {"zh_SG", 4100}, {"zh_TW", 1028}, {"zh_HK", 3076}, {"en_US", 1033}, {"en_GB", 2057},
        {"de_DE", 1031}, {"fr_FR", 1036}, {"ja_JP", 1041}, {"ko_KR", 1042}, {"ru_RU", 1049}, {"es_ES", 3082},
        {"it_IT", 1040}, {"pt_BR", 1046},
    };
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // An empty variable counts as unset; the first one with a value decides, even if its
        // locale is unknown.
        if (!value || !*value) continue;
        std::string locale = value;
        // Drops the encoding and modifier: "de_DE.UTF-8" becomes "de_DE" and gives 1031, and
        // "C.UTF-8" becomes "C" and gives 1033.
        locale = locale.substr(0, locale.find_first_of(".@"));
        if (locale == "C" || locale == "POSIX") return 1033;
        const auto it = kIds.find(locale);
        return it == kIds.end() ? 0 : it->second;
    }
    return 1033;
}

std::string LanguageName(uint32_t id) {
    // Only these two languages have names of their own; any other is shown by its number through
    // text 201.
    if (id == 2052) return ResText(199);
    if (id == 1033) return ResText(200);
    return ResText(201, static_cast<int>(id));
}

std::string Lower(std::string text) {
    // tolower needs a value in the unsigned char range, and bytes of GBK text can be negative as
    // plain char.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

using ull = unsigned long long;

}  // namespace

// The format comes from the string table, so the compiler cannot check the arguments: their count
// and types must fit the conversions in both languages, with strings passed as c_str() and 64-bit
// numbers as unsigned long long. An unknown id gives an empty text, and output beyond 4095 bytes
// is cut.
std::string ResText(int id, ...) {
    const std::string format = LoadResFormat(id);
    char text[4096];
    va_list args;
    va_start(args, id);
    std::vsnprintf(text, sizeof text, format.c_str(), args);
    va_end(args);
    return text;
}

bool CSystemInfo::Check(std::vector<SysCheckItem>* items) {
    std::unique_ptr<CDxDiagReader> reader = OpenReader();
    // A failed item does not stop the loop, so every item gets its result; an empty list gives
    // true.
    bool all = true;
    for (SysCheckItem& item : *items) {
        // If the shared reader could not be opened, null is passed and CheckItem tries to open one
        // for each item.
        if (!CheckItem(&item, reader ? reader.get() : nullptr)) all = false;
    }
    return all;
}

bool CSystemInfo::CheckItem(SysCheckItem* item, CDxDiagReader* dxDiag) {
    // Keeps a reader opened just for this call alive until the method has returned.
    std::unique_ptr<CDxDiagReader> own;
    if (!dxDiag) {
        own = OpenReader();
        CDxDiagReader* pDxDiagInfo = own.get();
        // Without a reader the item is left untouched and the call gives false, even for checks
        // that make no use of the reader.
        SYSCHECK_ASSERT_RET(pDxDiagInfo, kUnit, false);
        dxDiag = pDxDiagInfo;
    }
    const auto it = Items().find(item->type);
    // An unknown type changes nothing, so the result is the pass value the item came in with.
    if (it != Items().end()) it->second(item, dxDiag);
    return item->pass;
}

// Passes when the version reaches the minimum, an entry of valueList covers this version and
// edition, the service pack is high enough and the manufacturer check raises no objection. An
// empty valueList therefore fails.
void CSystemInfo::Chk_OS_VERSION(SysCheckItem* item, CDxDiagReader*) {
    char longName[500] = {};
    BuildOSDisplayName(longName, sizeof longName, false);
    TrcLogInfo("tessel - CSystemInfo::Chk_OS_VERSION() %s", longName);
    OsVersionRecord current;
    GetOSVersionRecord(&current);
    // Stored before any comparison, so the caller sees the version found on failure too.
    item->value = current.Pack();

    const OsVersionRecord minimum = OsVersionRecord::Unpack(item->minimum);
    // Only major and minor count here: with a minimum of 6.1, both 6.3 and 10.0 qualify and 6.0
    // does not. Below the minimum the list is not searched at all.
    const bool versionOk =
        current.major > minimum.major || (current.major == minimum.major && current.minor >= minimum.minor);
    bool listed = false, spOk = false;
    std::string spProblem, spSuggestion;
    if (versionOk) {
        for (uint64_t packed : item->valueList) {
            const OsVersionRecord entry = OsVersionRecord::Unpack(packed);
            if (entry.major != current.major || entry.minor != current.minor) continue;
            // Each kind flag of this system must be set in the entry, which may have more: flags 1
            // fit an entry with 3 but not one with 2.
            if ((entry.kindFlags & current.kindFlags) != current.kindFlags) continue;
            // Below major version 6 one shared suite bit is enough; from 6 on the product type
            // must be equal. A zero in the entry accepts any edition.
            const bool edition = (current.major < 6 || entry.major < 6)
                                     ? entry.suiteMask == 0 || (entry.suiteMask & current.suiteMask) != 0
                                     : entry.productType == 0 || entry.productType == current.productType;
            if (edition) listed = true;
            if (current.servicePack < entry.servicePack) {
                spOk = false;
                char sp[16];
                std::snprintf(sp, sizeof sp, "SP%d", current.servicePack);
                // Without a service pack, text 124 stands in for "SP0".
                const std::string currentSp = current.servicePack ? std::string(sp) : ResText(124);
                spProblem = ResText(125, currentSp.c_str(), static_cast<int>(entry.servicePack));
                spSuggestion = ResText(126, static_cast<int>(entry.servicePack));
            } else {
                spOk = true;
                spProblem.clear();
                spSuggestion.clear();
            }
        }
    }
    const std::string oem = GetOemManufacturer();
    TrcLogInfo("tessel - CSystemInfo::Chk_OS_VERSION() OemInfo=%s", oem.c_str());
    std::string oemProblem, oemSuggestion;
    // A result of 0 fails the item even when version and service pack fit.
    if (CheckOemInfo(oem.c_str()) == 0) {
        oemProblem = ResText(127);
        oemSuggestion = ResText(128, GetOSShortName(current).c_str());
    }
    item->pass = listed && spOk && oemProblem.empty();
    if (item->pass) {
        item->infoText = ResText(131, longName);
        return;
    }
    std::string problem = ResText(129, longName);
    if (!spProblem.empty()) problem += "\r\n" + spProblem;
    if (!oemProblem.empty()) problem += "\r\n" + oemProblem;
    item->problemText = problem;
    TrcLogWarn("tessel - CSystemInfo::Chk_OS_VERSION() %s", problem.c_str());
    // Service pack and manufacturer advice is given only when the version and edition are listed;
    // otherwise the general text 130 takes its place.
    if (listed) {
        std::string suggestion;
        if (!spSuggestion.empty()) suggestion += spSuggestion + "\r\n";
        if (!oemSuggestion.empty()) suggestion += oemSuggestion + "\r\n";
        item->suggestionText = suggestion;
    } else {
        item->suggestionText = ResText(130);
    }
}

void CSystemInfo::Chk_OS_LANGUAGE(SysCheckItem* item, CDxDiagReader*) {
    const uint32_t id = UiLanguageId();
    // An empty list accepts any language, including an unknown one with id 0.
    bool pass = item->valueList.empty();
    for (uint64_t entry : item->valueList)
        if (entry == id) pass = true;
    item->pass = pass;
    const std::string name = LanguageName(id);
    if (pass) {
        item->infoText = ResText(198, name.c_str());
        return;
    }
    item->problemText = ResText(196, name.c_str());
    std::string names;
    // Names the accepted languages, separated by commas, for the suggestion.
    for (size_t i = 0; i < item->valueList.size(); ++i) {
        if (i) names += ",";
        names += LanguageName(static_cast<uint32_t>(item->valueList[i]));
    }
    item->suggestionText = ResText(197, names.c_str());
}

void CSystemInfo::Chk_MEMORY(SysCheckItem* item, CDxDiagReader*) {
    item->value = CInfoTool::GetTotalPhysMemMB();
    // Allows 10 MB less than required: with a minimum of 2048, 2038 passes and 2037 fails. Adding
    // to the value avoids the unsigned wrap that subtracting from a minimum below 10 would cause.
    item->pass = item->value + 10 >= item->minimum;
    TrcLogInfo("tessel - CSystemInfo::Chk_MEMORY() Conf=%lluM MiniConf=%lluM", static_cast<ull>(item->value),
               static_cast<ull>(item->minimum));
    if (item->pass) {
        item->infoText = ResText(171, static_cast<ull>(item->value));
    } else {
        item->problemText = ResText(169, static_cast<ull>(item->value), static_cast<ull>(item->minimum));
        item->suggestionText = ResText(170, static_cast<ull>(item->minimum));
    }
}

void CSystemInfo::Chk_MEMORY_AVAIL(SysCheckItem* item, CDxDiagReader*) {
    const uint64_t free = CInfoTool::GetAvailPhysMemMB();
    uint64_t except = 0;
    // Memory held by the listed processes counts as available: 900 MB free plus 120 MB held gives
    // 1020, which passes a minimum of 1024 thanks to the 10 MB allowance.
    for (uint64_t entry : item->valueList) except += CInfoTool::GetProcessMemMB(static_cast<uint32_t>(entry));
    item->value = free + except;
    item->pass = item->value + 10 >= item->minimum;
    TrcLogInfo("tessel - CSystemInfo::Chk_MEMORY_AVAIL() Conf=%lluM(ExceptMem=%lluM) MiniConf=%lluM",
               static_cast<ull>(item->value), static_cast<ull>(except), static_cast<ull>(item->minimum));
    const std::string label = item->parameter.empty() ? ResText(192) : item->parameter;
    // Decides between two sets of texts: those for a list take the label and the excepted memory
    // as extra arguments, so text number and arguments must change together.
    const bool listed = !item->valueList.empty();
    if (item->pass) {
        item->infoText = listed ? ResText(178, static_cast<ull>(item->value), label.c_str(), static_cast<ull>(except),
                                          static_cast<ull>(item->minimum))
                                : ResText(179, static_cast<ull>(item->value), static_cast<ull>(item->minimum));
    } else {
        item->problemText = listed ? ResText(180, static_cast<ull>(item->value), label.c_str(),
                                             static_cast<ull>(except), static_cast<ull>(item->minimum))
                                   : ResText(181, static_cast<ull>(item->value), static_cast<ull>(item->minimum));
        item->suggestionText = ResText(177, static_cast<ull>(item->minimum));
    }
}

void CSystemInfo::Chk_DISK(SysCheckItem* item, CDxDiagReader*) {
    item->value = CInfoTool::GetDiskTotalGB(nullptr);
    // No allowance here, unlike the memory checks: 99 against a minimum of 100 fails.
    item->pass = item->value >= item->minimum;
    TrcLogInfo("tessel - CSystemInfo::Chk_DISK() Conf=%lluG MiniConf=%lluG", static_cast<ull>(item->value),
               static_cast<ull>(item->minimum));
    if (item->pass) {
        item->infoText = ResText(153, static_cast<ull>(item->value));
    } else {
        item->problemText = ResText(154, static_cast<ull>(item->value), static_cast<ull>(item->minimum));
        item->suggestionText = ResText(155, static_cast<ull>(item->minimum));
    }
}

void CSystemInfo::Chk_DISK_AVAIL(SysCheckItem* item, CDxDiagReader*) {
    // With no path given nothing is measured and the value is 0, which passes only a minimum of 0.
    item->value = item->parameter.empty() ? 0 : CInfoTool::GetDiskFreeGB(item->parameter.c_str());
    item->pass = item->value >= item->minimum;
    TrcLogInfo("tessel - CSystemInfo::Chk_DISK_AVAIL() Conf=%lluG MiniConf=%lluG", static_cast<ull>(item->value),
               static_cast<ull>(item->minimum));
    if (item->pass) {
        item->infoText = ResText(222, static_cast<ull>(item->value));
    } else {
        item->problemText = ResText(220, static_cast<ull>(item->value), static_cast<ull>(item->minimum));
        item->suggestionText = ResText(221, static_cast<ull>(item->minimum));
    }
}

void CSystemInfo::Chk_CPU_CORE_INFO(SysCheckItem* item, CDxDiagReader*) {
    const uint32_t cores = CInfoTool::GetProcessorCount();
    const uint32_t speed = CInfoTool::GetCpuMHz();
    // Cores go in the upper 32 bits and the speed in MHz in the lower, so 4 cores at 3000 MHz give
    // 4 * 2^32 + 3000. The minimum is packed the same way.
    item->value = static_cast<uint64_t>(cores) << 32 | speed;
    uint32_t minCores = static_cast<uint32_t>(item->minimum >> 32);
    uint32_t minSpeed = static_cast<uint32_t>(item->minimum);
    // The parameter can set other limits per processor, as "words,speed,cores" entries separated
    // by semicolons. "core i5,2000,2" asks for 2000 MHz and 2 cores when the name contains both
    // words. The first matching entry wins; with no match the item's minimum stays.
    if (!item->parameter.empty()) {
        std::string vendor, identifier, name;
        CInfoTool::GetCpuInfo(&vendor, &identifier, &name);
        // Name and parameter are both lowered, so the search ignores case.
        const std::string lowerName = Lower(name);
        std::vector<std::string> entries;
        SplitString(Lower(item->parameter), ";", &entries);
        for (const std::string& entry : entries) {
            std::vector<std::string> fields;
            SplitString(entry, ",", &fields);
            std::vector<std::string> words;
            SplitWords(fields.empty() ? std::string() : fields[0], &words);
            bool all = true;
            // Words are looked for as substrings in any order; an entry without words matches
            // every name.
            for (const std::string& w : words) all = all && lowerName.find(w) != std::string::npos;
            if (!all) continue;
            // A missing or non-numeric field becomes 0 and does not fall back to the item's
            // minimum.
            minSpeed = fields.size() > 1 ? static_cast<uint32_t>(std::strtoul(fields[1].c_str(), nullptr, 10)) : 0;
            minCores = fields.size() > 2 ? static_cast<uint32_t>(std::strtoul(fields[2].c_str(), nullptr, 10)) : 0;
            break;
        }
    }
    // A core count of 0 means no demand; 1 selects the single-core rule below and is what the
    // texts show.
    if (minCores == 0) minCores = 1;
    TrcLogInfo("tessel - CSystemInfo::Chk_CPU_CORE_INFO() dwCpuCoreNum=%d dwCpuCoreSpeed=%d dwMiniCpuCoreNum=%d "
               "dwMiniCpuCoreSpeed=%d",
               static_cast<int>(cores), static_cast<int>(speed), static_cast<int>(minCores), static_cast<int>(minSpeed));
    // Allows 2 percent less speed, as measured clocks can fall slightly short of the nominal one:
    // 2000 becomes 1960.
    const uint64_t allowed = static_cast<uint64_t>(minSpeed * 0.98);
    const uint64_t total = static_cast<uint64_t>(speed) * cores;
    // Compares the combined speed of the cores. For 2 cores at 2000 MHz the total must reach 3920,
    // so 4 cores at 1000 pass with 4000, while a single core at 4000 fails on the count. When one
    // core is enough, only the total matters.
    item->pass = minCores > 1 ? cores >= minCores && total >= allowed * minCores : total >= allowed;
    if (item->pass) {
        item->infoText = ResText(161, static_cast<int>(cores), static_cast<int>(speed), static_cast<int>(minCores),
                                 static_cast<int>(minSpeed));
    } else {
        item->problemText = ResText(159, static_cast<int>(cores), static_cast<int>(speed), static_cast<int>(minCores),
                                    static_cast<int>(minSpeed));
        item->suggestionText = ResText(160, static_cast<int>(minCores), static_cast<int>(minSpeed));
    }
}

void CSystemInfo::Chk_CPU_VENDOR(SysCheckItem* item, CDxDiagReader*) {
    std::string vendor, identifier, name;
    CInfoTool::GetCpuInfo(&vendor, &identifier, &name);
    // 1 for either of the two vendors and 0 for others, so a minimum of 0 accepts any vendor and 1
    // demands one of these.
    item->value = strcasecmp(vendor.c_str(), "GenuineIntel") == 0 || strcasecmp(vendor.c_str(), "AuthenticAMD") == 0;
    TrcLogInfo("tessel - CSystemInfo::Chk_CPU_VENDOR() Vendor=%s Identifier=%s Name=%s", vendor.c_str(),
               identifier.c_str(), name.c_str());
    // A name containing "atom" fails whatever the vendor and minimum.
    item->pass = item->value >= item->minimum && Lower(name).find("atom") == std::string::npos;
    if (item->pass) {
        item->infoText = ResText(164, name.c_str(), identifier.c_str());
    } else {
        item->problemText = ResText(162, name.c_str(), identifier.c_str());
        item->suggestionText = ResText(163);
    }
}

// Looks nothing up: each call empties the caller's string, which must not be null, and returns 0.
int CSystemInfo::GetOfficeVersion(std::string* version) {
    version->clear();
    TrcLogInfo("tessel - CSystemInfo::GetOfficeVersion() ppt=%s excel=%s word=%s", "", "", "");
    return 0;
}
