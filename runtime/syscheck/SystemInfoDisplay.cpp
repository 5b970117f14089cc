// Display, DirectX and video check items.
#include <strings.h>

#include <cstdio>

#include "runtime/syscheck/DeviceNodeList.h"
#include "runtime/syscheck/DriverUtils.h"
#include "runtime/syscheck/DxDiagReader.h"
#include "runtime/syscheck/InfoTool.h"
#include "runtime/syscheck/SysLog.h"
#include "runtime/syscheck/SystemInfo.h"
#include "runtime/syscheck/TextUtil.h"
#include "runtime/syscheck/WinVersion.h"

namespace {

using ull = unsigned long long;

// An empty driver name counts as standard VGA, so a display without a named driver is rated like
// one on the fallback driver. The match ignores case but covers the whole name: "VGA.DLL" matches,
// "vgapnp.dll" does not.
bool IsStandardVga(const char* driver) {
    return driver[0] == '\0' || strcasecmp(driver, "vga") == 0 || strcasecmp(driver, "vga.dll") == 0;
}

// Without a reader the list comes back empty, which the callers handle as a machine with no
// display. Each caller hands the list to FreeDxList once it has copied what it needs.
DxList<DxDisplayInfo> Displays(CDxDiagReader* dxDiag) {
    DxList<DxDisplayInfo> list;
    if (dxDiag) dxDiag->ReadDisplayDevices(&list);
    return list;
}

}  // namespace

// The value is 1 when there is no display or the first one runs on standard VGA, otherwise 2. Only
// the first display decides, while nameList gets an entry for each of them. With a minimum of 2, a
// first display on "vga.dll" fails even if the second has a vendor driver; a minimum of 1 passes
// on any machine.
void CSystemInfo::Chk_DISPLAY_DRIVER(SysCheckItem* item, CDxDiagReader* dxDiag) {
    DxList<DxDisplayInfo> displays = Displays(dxDiag);
    item->value = displays.empty() || IsStandardVga(displays.front()->szDriverName) ? 1 : 2;
    // Serves the trace only. With several displays it ends up as the driver of the last one,
    // whereas the value is taken from the first.
    std::string lastDriver;
    for (const auto& d : displays) {
        // A display on standard VGA is listed under text 193 instead of its own description.
        item->nameList.push_back(IsStandardVga(d->szDriverName) ? ResText(193) : std::string(d->szDescription));
        lastDriver = d->szDriverName;
    }
    TrcLogInfo("tessel - CSystemInfo::Chk_DISPLAY_DRIVER() nDriveType=%d DriverName=%s", static_cast<int>(item->value),
               lastDriver.c_str());
    FreeDxList(&displays);
    item->pass = item->value >= item->minimum;
    if (!item->pass) {
        item->problemText = ResText(194);
        item->suggestionText = ResText(195);
    }
}

void CSystemInfo::Chk_DISPLAY_COLOR_DEPTH(SysCheckItem* item, CDxDiagReader*) {
    item->value = static_cast<uint64_t>(CInfoTool::GetColorDepth());
    item->pass = item->value >= item->minimum;
    TrcLogInfo("tessel - CSystemInfo::Chk_DISPLAY_COLOR_DEPTH() status=%d", static_cast<int>(item->value));
    if (item->pass) {
        item->infoText = ResText(175, static_cast<ull>(item->value));
        return;
    }
    // Both depths go through the same name lookup, so the texts show the measured and the wanted
    // depth in the same terms.
    const std::string current = CInfoTool::GetColorDepthName(static_cast<int>(item->value));
    const std::string wanted = CInfoTool::GetColorDepthName(static_cast<int>(item->minimum));
    item->problemText = ResText(176, current.c_str(), wanted.c_str());
    // The suggestion has two lines: the first names the wanted depth, the second depends on the
    // Windows version, with text 259 from Vista on and 173 before it.
    item->suggestionText = ResText(174, wanted.c_str()) + "\r\n" + ResText(IsVistaOrLater() ? 259 : 173);
}

void CSystemInfo::Chk_DISPLAY_RESO(SysCheckItem* item, CDxDiagReader*) {
    uint16_t width = 0, height = 0;
    CInfoTool::GetScreenSize(&width, &height);
    TrcLogInfo("tessel - CSystemInfo::Chk_DISPLAY_RESO() cx=%d cy=%d", width, height);
    // Width goes above bit 16 and height into the low 16 bits, so 1024x768 becomes 1024 * 65536 +
    // 768 = 67109632. The caller's minimum uses the same packing and is split again below.
    item->value = static_cast<uint64_t>(width) * 65536 + height;
    const int minWidth = static_cast<int>((item->minimum / 65536) & 0xFFFF);
    const int minHeight = static_cast<int>(item->minimum & 0xFFFF);
    item->pass = width >= minWidth;
    if (item->pass) {
        item->infoText = ResText(116, width, height);
    } else {
        item->problemText = ResText(117, width, height, minWidth, minHeight);
        item->suggestionText = ResText(118, minWidth, minHeight);
    }
}

// Two sources are combined. The device node list tells whether the mirror display device exists
// and gives its status and problem codes, while the value comes from CDriverUtils. Pass or fail
// rests on the value alone; the node supplies the codes and helps to pick the failure text.
void CSystemInfo::Chk_DISPLAY_DS_DRIVER(SysCheckItem* item, CDxDiagReader*) {
    CDeviceNodeList nodes;
    std::vector<DeviceNodeInfo> displays;
    nodes.Enumerate(&displays, "Display");
    bool found = false;
    uint32_t status = 0, problem = 0;
    for (const DeviceNodeInfo& n : displays) {
        // The first matching node wins. Without a match status and problem stay 0, and these zeros
        // reach the trace.
        if (strcasecmp(n.lines[17].value, "Mirage Driver") != 0) continue;
        found = true;
        status = n.status;
        problem = n.problem;
        break;
    }
    item->value = static_cast<uint64_t>(CDriverUtils::GetDSDriverStatus());
    TrcLogInfo("tessel - CSystemInfo::Chk_DISPLAY_DS_DRIVER() bFoundDev=%d dwDevStatus=0x%08x dwProblem=0x%08x "
               "nStatus=%d",
               found ? 1 : 0, status, problem, static_cast<int>(item->value));
    item->pass = item->value >= item->minimum;
    // The order of the failure branches matters: a missing device is reported first, whatever the
    // value, then value 1 gets its own texts, and the remaining failures show the raw status and
    // problem codes.
    if (item->pass) {
        item->infoText = ResText(208, status);
    } else if (!found) {
        item->problemText = ResText(202);
        item->suggestionText = ResText(203);
    } else if (item->value == 1) {
        item->problemText = ResText(204);
        item->suggestionText = ResText(205);
    } else {
        item->problemText = ResText(206, status, problem);
        item->suggestionText = ResText(207);
    }
}

void CSystemInfo::Chk_DX_VERSION(SysCheckItem* item, CDxDiagReader*) {
    // This system keeps no DirectX registry text.
    const std::string registryText;
    uint32_t packed = 0;
    GetDirectXVersion(&packed, nullptr, 0);
    // The packed version holds the major number above bit 16, the minor in the next byte and the
    // letter in the lowest byte. Comparing it as one integer therefore ranks by major, minor and
    // letter in turn: 9.0c is 0x90003 and beats plain 9.0 at 0x90000.
    item->value = packed;
    item->pass = item->value >= item->minimum;
    const int major = static_cast<int>(packed / 65536), minor = static_cast<int>((packed >> 8) & 0xFF);
    const int letter = static_cast<int>(packed & 0xFF);
    // Letter 0 means a version without a letter; otherwise adding 96 gives the ASCII lower-case
    // letter, so 3 becomes 99, which is 'c'.
    if (letter)
        TrcLogInfo("tessel - CSystemInfo::Chk_DX_VERSION() DirectX %d.%d %c", major, minor, letter + 96);
    else
        TrcLogInfo("tessel - CSystemInfo::Chk_DX_VERSION() DirectX %d.%d", major, minor);
    const std::string current = letter ? ResText(132, major, minor, letter + 96, registryText.c_str())
                                       : ResText(133, major, minor, registryText.c_str());
    if (item->pass) {
        item->infoText = current;
        return;
    }
    // The minimum is unpacked like the measured version, and its own letter, not the measured one,
    // selects between the two pairs of texts.
    const int minMajor = static_cast<int>(item->minimum / 65536), minMinor = static_cast<int>((item->minimum >> 8) & 0xFF);
    const int minLetter = static_cast<int>(item->minimum & 0xFF);
    if (minLetter) {
        item->problemText = ResText(134, current.c_str(), minMajor, minMinor, minLetter + 96);
        item->suggestionText = ResText(136, minMajor, minMinor, minLetter + 96);
    } else {
        item->problemText = ResText(135, current.c_str(), minMajor, minMinor);
        item->suggestionText = ResText(137, minMajor, minMinor);
    }
}

void CSystemInfo::Chk_VIDEO_DX_VA(SysCheckItem* item, CDxDiagReader* dxDiag) {
    DxList<DxDisplayInfo> displays = Displays(dxDiag);
    bool dxva = false;
    // One display with a non-empty deinterlace list is enough. The flag has to be worked out
    // before the list is freed, and it stays false when no display was read.
    for (const auto& d : displays) dxva = dxva || !d->deinterlaceCaps.empty();
    FreeDxList(&displays);
    item->value = dxva ? 1 : 0;
    TrcLogInfo("tessel - CSystemInfo::Chk_VIDEO_DX_VA() bDXVA=%d", dxva ? 1 : 0);
    item->pass = item->value >= item->minimum;
    if (item->pass) {
        item->infoText = ResText(182);
    } else {
        item->problemText = ResText(183);
        item->suggestionText = ResText(184);
    }
}

void CSystemInfo::Handle_DX_DIRECT_DRAW(SysCheckItem* item, CDxDiagReader* dxDiag) {
    DxList<DxDisplayInfo> displays = Displays(dxDiag);
    // The status is copied into a string because the list is freed before the comparison and the
    // trace use it. No display gives an empty status and so value 0.
    const std::string status = displays.empty() ? std::string() : displays.front()->szDDStatusEnglish;
    FreeDxList(&displays);
    item->value = strcasecmp(status.c_str(), "Enabled") == 0 ? 1 : 0;
    TrcLogInfo("tessel - CSystemInfo::Handle_DX_DIRECT_DRAW() DDStatus=%s", status.c_str());
    item->pass = item->value >= item->minimum;
    if (!item->pass) {
        item->problemText = ResText(138);
        item->suggestionText = ResText(139);
    }
}

void CSystemInfo::Chk_VIDEO_CODEC_PACK(SysCheckItem* item, CDxDiagReader*) {
    int mega = 0;
    const uint32_t version = CInfoTool::GetCodecPackVersion(&mega);
    item->value = version;
    // A version alone does not pass: the mega flag must be set too, so a plain pack fails however
    // new it is. A minimum beyond 32 bits cannot be met, and checking it here keeps a pass clear
    // of the narrowing casts below.
    item->pass = item->minimum <= 0xFFFFFFFFull && version >= item->minimum && mega;
    const char* mark = mega ? "Mega " : "";
    if (item->pass) {
        item->infoText = ResText(122, mark, version);
    } else if (version) {
        item->problemText = ResText(119, mark, version, static_cast<unsigned>(item->minimum));
        item->suggestionText = ResText(121, static_cast<unsigned>(item->minimum));
    } else {
        item->problemText = ResText(120);
        item->suggestionText = ResText(121, static_cast<unsigned>(item->minimum));
    }
}
