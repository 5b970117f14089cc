// The diagnostic tree of this system: its display devices (PCI class 03) with
// their kernel and X drivers. There is no DirectDraw and no video
// acceleration of that kind here: the DirectDraw status reads "Not
// Available" and the deinterlace capability lists are empty.
#include <cstdio>
#include <set>

#include "runtime/syscheck/DxDiagFieldList.h"
#include "runtime/syscheck/DxDiagReader.h"
#include "runtime/syscheck/PciInfo.h"
#include "runtime/syscheck/SysSource.h"
#include "runtime/syscheck/TextUtil.h"

using plat::DxDiagContainer;
using plat::DxValue;

namespace {

// Gives every property of a record its empty value.
class EmptyProperties {
public:
    // Works as a visitor for VisitFields: the method called gives the property's type and the name
    // its key, while the field's value is ignored. The methods all return true, so none of them
    // asks for the visit to stop. The container is held by reference and must outlive this object.
    explicit EmptyProperties(DxDiagContainer& c) : m_c(c) {}
    template <size_t N>
    bool Text(const char* name, char (&)[N]) {
        m_c.SetProp(name, DxValue::String(""));
        return true;
    }
    bool Flag(const char* name, int32_t*) {
        m_c.SetProp(name, DxValue::Bool(false));
        return true;
    }
    bool U32(const char* name, uint32_t*) {
        m_c.SetProp(name, DxValue::Uint32(0));
        return true;
    }
    bool I32(const char* name, int32_t*) {
        m_c.SetProp(name, DxValue::Int32(0));
        return true;
    }
    bool U64(const char* name, uint64_t*) {
        // A 64-bit property is kept as decimal text, so its empty value is the string 0.
        m_c.SetProp(name, DxValue::String("0"));
        return true;
    }

private:
    DxDiagContainer& m_c;
};

// The video driver the X server loaded, from its log; empty when unknown.
std::string XVideoDriver() {
    static const std::set<std::string> kDrivers = {"modesetting", "vesa",   "fbdev",  "intel",  "amdgpu",
                                                   "radeon",      "nouveau", "nvidia", "qxl",    "vmware"};
    std::string log;
    // Without a readable log the name is empty, and DriverName falls back on the driver of the PCI
    // device.
    if (!syscheck::ReadRootFile("/var/log/Xorg.0.log", &log, 4 << 20)) return std::string();
    std::string found;
    // The last known driver in the log wins. A log that loads glx, vesa and then nouveau gives
    // nouveau; glx is not in the set and is passed over.
    for (size_t at = log.find("LoadModule: \""); at != std::string::npos; at = log.find("LoadModule: \"", at + 1)) {
        // 13 is the length of the searched text, so begin is just past the opening quote.
        const size_t begin = at + 13;
        const size_t end = log.find('"', begin);
        if (end == std::string::npos) break;
        const std::string name = log.substr(begin, end - begin);
        if (kDrivers.count(name)) found = name;
    }
    return found;
}

// vesa, fbdev and simpledrm (or no driver at all) are the standard VGA driver.
std::string DriverName(const syscheck::PciDevice& d, const std::string& xDriver) {
    // The X driver takes precedence: vesa in the log gives vga even if the kernel driver is
    // amdgpu, while an empty X driver gives amdgpu.
    const std::string name = xDriver.empty() ? d.driver : xDriver;
    if (name.empty() || name == "vesa" || name == "fbdev" || name == "simpledrm") return "vga";
    return name;
}

}  // namespace

// The flag has no effect on this tree. With no display device the display group is still there but
// empty, so ReadDisplayDevices succeeds with an empty list.
std::shared_ptr<DxDiagContainer> BuildSystemDxDiagTree(bool) {
    auto root = std::make_shared<DxDiagContainer>();
    root->AddChild("DxDiag_SystemInfo");
    auto displays = root->AddChild("DxDiag_DisplayDevices");
    const std::string xDriver = XVideoDriver();
    syscheck::ScreenInfo screen;
    const syscheck::SysSource& source = syscheck::Source();
    // The screen callback may be unset, so it is tested before the call.
    const bool haveScreen = source.screen && source.screen(&screen);
    int index = 0;
    for (const syscheck::PciDevice& d : syscheck::ListPciDevicesOfClass(0x03)) {
        auto c = displays->AddChild(std::to_string(index));
        DxDisplayInfo scratch;
        EmptyProperties empty(*c);
        // Has to run before the SetProp calls below, which put known values in place of the empty
        // ones. scratch only supplies the fields to visit.
        VisitFields(scratch, empty);
        char text[64];
        std::snprintf(text, sizeof text, "DISPLAY%d", index + 1);
        c->SetProp("szDeviceName", DxValue::String(text));
        c->SetProp("szDescription", DxValue::String(d.deviceName));
        c->SetProp("szManufacturer", DxValue::String(d.vendorName));
        c->SetProp("szChipType", DxValue::String(d.deviceName));
        c->SetProp("szDriverName", DxValue::String(DriverName(d, xDriver)));
        c->SetProp("szDriverVersion", DxValue::String(d.driverVersion));
        c->SetProp("szDriverDateEnglish", DxValue::String(d.driverDate));
        // Pads to four hex digits: 0x1AF becomes 0x01AF.
        std::snprintf(text, sizeof text, "0x%04X", d.vendor);
        c->SetProp("szVendorId", DxValue::String(text));
        std::snprintf(text, sizeof text, "0x%04X", d.device);
        c->SetProp("szDeviceId", DxValue::String(text));
        c->SetProp("iAdapter", DxValue::Uint32(static_cast<uint32_t>(index)));
        // There is one screen size for the whole system, so it goes to the first display and the
        // others keep 0.
        if (haveScreen && index == 0) {
            c->SetProp("dwWidth", DxValue::Uint32(static_cast<uint32_t>(screen.width)));
            c->SetProp("dwHeight", DxValue::Uint32(static_cast<uint32_t>(screen.height)));
            c->SetProp("dwBpp", DxValue::Uint32(static_cast<uint32_t>(screen.depth)));
        }
        for (const char* status : {"szDDStatusLocalized", "szDDStatusEnglish", "szD3DStatusLocalized",
                                   "szD3DStatusEnglish", "szAGPStatusLocalized", "szAGPStatusEnglish"})
            c->SetProp(status, DxValue::String("Not Available"));
        // ReadDeinterlaceCaps needs this container to be found; left empty, it gives an empty list
        // and success.
        c->AddChild("DXVADeinterlaceCaps");
        ++index;
    }
    return root;
}
