#pragma once

// Check items: each tests one property of the machine against the caller's
// minimum, records the measured value and fills its texts (an info text when
// it passed, a problem and a suggestion when it failed). Fields an item does
// not name keep what the caller left in them.

#include <cstdint>
#include <string>
#include <vector>

class CDxDiagReader;

struct SysCheckItem {
    int32_t type = 0;
    uint64_t minimum = 0;
    std::vector<uint64_t> valueList;
    uint64_t reserved = 0;
    std::string parameter;
    uint64_t value = 0;
    std::string infoText;
    std::vector<std::string> nameList;
    bool pass = false;
    std::string problemText;
    std::string suggestionText;
};

// One information item: the caller sets type and parameter; a query writes
// only the fields its type names.
struct SysInfoItem {
    int32_t type = 0;
    std::string parameter;
    bool got = false;
    uint64_t value = 0;
    std::string text;
    std::vector<std::string> list;
};

class CSystemInfo {
public:
    // One information item; the item's got flag. An unknown type leaves the
    // record as it was.
    static bool GetInfo(SysInfoItem* item);
    static void Info_CPU_CONF_INFO(SysInfoItem* item);
    static void Info_BOARD_BIOS(SysInfoItem* item);

    // Every item in order with one diagnostic reader; true when all passed.
    static bool Check(std::vector<SysCheckItem>* items);
    // One item; without a reader it opens one of its own.
    static bool CheckItem(SysCheckItem* item, CDxDiagReader* dxDiag);

    // The Office major version of the document handlers; 0 without Office.
    static int GetOfficeVersion(std::string* version);

    static void Chk_OS_VERSION(SysCheckItem* item, CDxDiagReader* dxDiag);
    static void Chk_OS_LANGUAGE(SysCheckItem* item, CDxDiagReader* dxDiag);
    static void Chk_MEMORY(SysCheckItem* item, CDxDiagReader* dxDiag);
    static void Chk_MEMORY_AVAIL(SysCheckItem* item, CDxDiagReader* dxDiag);
    static void Chk_DISK(SysCheckItem* item, CDxDiagReader* dxDiag);
    static void Chk_DISK_AVAIL(SysCheckItem* item, CDxDiagReader* dxDiag);
    static void Chk_CPU_CORE_INFO(SysCheckItem* item, CDxDiagReader* dxDiag);
    static void Chk_CPU_VENDOR(SysCheckItem* item, CDxDiagReader* dxDiag);
    static void Chk_DISPLAY_DRIVER(SysCheckItem* item, CDxDiagReader* dxDiag);
    static void Chk_DISPLAY_COLOR_DEPTH(SysCheckItem* item, CDxDiagReader* dxDiag);
    static void Chk_DISPLAY_RESO(SysCheckItem* item, CDxDiagReader* dxDiag);
    static void Chk_DISPLAY_DS_DRIVER(SysCheckItem* item, CDxDiagReader* dxDiag);
    static void Chk_SOUND_INPUT(SysCheckItem* item, CDxDiagReader* dxDiag);
    static void Chk_SOUND_OUTPUT(SysCheckItem* item, CDxDiagReader* dxDiag);
    static void Chk_AEC_STATUS(SysCheckItem* item, CDxDiagReader* dxDiag);
    static void Chk_DX_VERSION(SysCheckItem* item, CDxDiagReader* dxDiag);
    static void Chk_VIDEO_CAP(SysCheckItem* item, CDxDiagReader* dxDiag);
    static void Chk_VIDEO_DX_VA(SysCheckItem* item, CDxDiagReader* dxDiag);
    static void Handle_DX_DIRECT_DRAW(SysCheckItem* item, CDxDiagReader* dxDiag);
    static void Chk_VIDEO_CODEC_PACK(SysCheckItem* item, CDxDiagReader* dxDiag);
    static void Chk_DOC_PRT_DRIVER(SysCheckItem* item, CDxDiagReader* dxDiag);
    static void Chk_DOC_WBEM_PATH(SysCheckItem* item, CDxDiagReader* dxDiag);
    static void Chk_DOC_OFFICE_VERSION(SysCheckItem* item, CDxDiagReader* dxDiag);
    static void Chk_DOC_OFFICE_ANIMATION_VERSION(SysCheckItem* item, CDxDiagReader* dxDiag);
    static void Chk_DOC_TYPES(SysCheckItem* item, CDxDiagReader* dxDiag);
    static void Chk_TOOL_CORE_DUMP(SysCheckItem* item, CDxDiagReader* dxDiag);
    static void Chk_TOOL_ANTIVIRUS(SysCheckItem* item, CDxDiagReader* dxDiag);
    static void Chk_TOOL_SAFEGUARD(SysCheckItem* item, CDxDiagReader* dxDiag);
    static void Handle_TOOL_CORE_DUMP(SysCheckItem* item, CDxDiagReader* dxDiag);
};

// A text of the string table formatted printf-style (64-bit conversions
// taken as such).
std::string ResText(int id, ...);
