/*
 * Finds, describes and opens V4L2 cameras for the capture library, and keeps a table of registered
 * filter graphs. EnumDevices opens each node in turn, fills a record from it and releases it
 * again; the device path kept in that record is what BindToDevice later compares to reopen the
 * same camera. The network camera does not come from the node list but from a plug-in, whose
 * module and entry point are cached in globals without a lock, so that loader must stay on one
 * thread. The graph table has its own mutex.
 */
#include "media/capture/DsUtils.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include "media/capture/CaptureGraph.h"
#include "media/capture/VidevLog.h"
#include "media/include/StreamcamFilter.h"
#include "platform/sys/SysInfo.h"
#include "platform/text/GbkCodec.h"

namespace UDsUtils {
namespace {

// Folds only the ASCII letters A to Z and leaves every other byte as it is, whatever the locale.
// The lambda takes unsigned char so that bytes from 0x80 up do not turn negative in the
// comparison.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : char(c);
    });
    return s;
}

// A node "/dev/video0" with persistent identifier "abc" gives the node, two backslashes and "abc".
// Without an identifier the path is the bare node name, which MatchDevicePath and
// DeviceIdFromDisplayName both handle as a path with no separator.
std::string DevicePathOf(const plat::V4l2Node& node) {
    return node.persistentId.empty() ? node.devNode : node.devNode + "\\\\" + node.persistentId;
}

// Reports failure through ok, so that callers can tell a failed enumeration from one that
// succeeded and found no nodes.
std::vector<plat::V4l2Node> VideoNodes(bool* ok) {
    std::vector<plat::V4l2Node> nodes;
    *ok = plat::CurrentV4l2Ops().enumerate(&nodes) == 0;
    return nodes;
}

// Loader state: looked up once, on the host's thread.
void* g_streamcamModule = nullptr;
StreamcamCreateFilterFn g_createFilter = nullptr;

std::mutex g_rotLock;
std::map<uint32_t, CFilterGraph*> g_rot;
uint32_t g_nextCookie = 1;

}  // namespace

// Clears the list before anything can fail, so a false result leaves it empty. Only kVideoInput is
// looked up; for another category ok stays false and the call ends in the first error branch.
bool EnumDevices(Category category, DsDeviceList* list, bool renderTest, const plat::Guid* excludedClsid) {
    list->clear();
    bool ok = false;
    std::vector<plat::V4l2Node> nodes;
    if (category == Category::kVideoInput) {
        nodes = VideoNodes(&ok);
    }
    if (!ok) {
        VidevLogError("UDsUtils::EnumDevices() call CoCreateInstance failed! hr=%d enumHardware=%d", E_FAIL, 0);
        return false;
    }
    if (nodes.empty()) {
        VidevLogError("UDsUtils::EnumDevices() call CreateClassEnumerator failed! hr=%d enumHardware=%d", S_FALSE, 0);
        return false;
    }
    int count = 0;
    for (const plat::V4l2Node& node : nodes) {
        int err = 0;
        CSourceFilter* filter = CSourceFilter::Open(plat::CurrentV4l2Ops(), node.devNode, CLSID_V4l2Source, &err);
        // A node that cannot be opened is left out without failing the whole enumeration, and it
        // takes no number.
        if (!filter) {
            continue;
        }
        // The number is taken before the exclusion test, so an excluded device still uses one up.
        // It ends up in the name, which keeps two cameras of the same model apart, as in "Cam --
        // (1)" and "Cam -- (2)".
        ++count;
        char name[512];
        // Friendly names go out in the ANSI code page (GBK); V4L2 names its cards in UTF-8.
        std::snprintf(name, sizeof name, "%s -- (%d)", plat::Utf8ToGbk(filter->CardName()).c_str(), count);
        if (excludedClsid && filter->GetClassID() == *excludedClsid) {
            filter->Release();
            continue;
        }
        DsDeviceRecord rec;
        rec.type = DecideDeviceType(filter);
        rec.name = name;
        rec.devicePath = DevicePathOf(node);
        rec.identifier = DeviceIdFromDisplayName(rec.devicePath);
        rec.usable = 1;
        rec.noPin = 0;
        rec.integrated = IsIntegratedCamera(rec.name) ? 1 : 0;
        // The return value is not needed: the two flags carry the outcome, and a device that fails
        // the test stays in the list with usable set to 0.
        TestSrcFilter(filter, renderTest, &rec.usable, &rec.noPin);
        list->push_back(rec);
        filter->Release();
    }
    // True means that the enumeration itself worked; the list can still be empty when no node
    // opened or all were excluded.
    return true;
}

// The DV test comes first, so a device that is DV and also has analog standards counts as DV.
int DecideDeviceType(CSourceFilter* filter) {
    if (!filter) {
        return DT_Camera;
    }
    if (filter->IsDV()) {
        return DT_DV;
    }
    if (filter->HasAnalogDecoder()) {
        return DT_Analog_WDM;
    }
    return DT_Camera;
}

// Returns false only when there is no filter or no capture output. A failed render test still
// returns true, so callers must read usable to learn whether the device works.
bool TestSrcFilter(CSourceFilter* filter, bool renderTest, int* usable, int* noPin) {
    *usable = 0;
    *noPin = 0;
    if (!filter) {
        VIDEV_ASSERT_FAILED("UDsUtils", "pSourceFilter");
        return false;
    }
    if (!filter->HasCaptureOutput()) {
        VidevLogError("UDsUtils::TestSrcFilter() call GetPin pSourceFilter failed. hr=%d pSourceFilter=%d", E_FAIL, 1);
        *noPin = 1;
        return false;
    }
    if (!renderTest) {
        *usable = 1;
        return true;
    }
    plat::V4l2PixFormat fmt;
    AmMediaType out;
    CColorConverter* converter = new CColorConverter();
    // No stream is started: the test reads the device's current format and asks a temporary
    // converter whether it has an output type for it.
    bool rendered = filter->Device().GetFormat(&fmt) == 0 && converter->OutputFor(fmt, &out);
    converter->Release();
    if (rendered) {
        *usable = 1;
    } else {
        VidevLogError("UDsUtils::TestSrcFilter() call Render pFilterGraph failed. hr=%d pVideoPin=%d", VFW_E_CANNOT_RENDER, 1);
    }
    return true;
}

// Looks for either phrase anywhere in the name, ignoring ASCII case, so "Integrated Camera -- (1)"
// matches despite the number at its end. The result decides whether the sink turns the pictures
// with the display.
bool IsIntegratedCamera(const std::string& name) {
    std::string lower = Lower(name);
    bool ret = lower.find("integrated") != std::string::npos || lower.find("microsoft lifecam") != std::string::npos;
    VidevLogInfo("UDsUtils::IsIntegratedCamera() strCameraName=%s strName=%s bRet=%d", name.c_str(), lower.c_str(), ret ? 1 : 0);
    return ret;
}

bool BindToDevice(Category category, const std::string& devicePath, CSourceFilter** filter, bool fallback) {
    if (!filter) {
        return false;
    }
    *filter = nullptr;
    if (category != Category::kVideoInput) {
        return false;
    }
    bool ok = false;
    std::vector<plat::V4l2Node> nodes = VideoNodes(&ok);
    if (!ok) {
        return false;
    }
    for (const plat::V4l2Node& node : nodes) {
        if (MatchDevicePath(DevicePathOf(node), devicePath)) {
            int err = 0;
            *filter = CSourceFilter::Open(plat::CurrentV4l2Ops(), node.devNode, CLSID_V4l2Source, &err);
            // The search stops at the first matching path even when that device fails to open;
            // only the fallback then goes on to other nodes.
            break;
        }
    }
    // The fallback walks all the nodes in enumeration order, so the filter returned may belong to
    // a different camera from the one asked for.
    if (!*filter && fallback) {
        for (const plat::V4l2Node& node : nodes) {
            int err = 0;
            *filter = CSourceFilter::Open(plat::CurrentV4l2Ops(), node.devNode, CLSID_V4l2Source, &err);
            if (*filter) {
                break;
            }
        }
    }
    return *filter != nullptr;
}

// When both paths have the separator, only the parts after it count, so a camera that moved from
// /dev/video0 to /dev/video2 still matches by its identifier. If either one lacks it, the whole
// strings must be equal; case is ignored both ways.
bool MatchDevicePath(const std::string& a, const std::string& b) {
    size_t pa = a.find("\\\\"), pb = b.find("\\\\");
    if (pa != std::string::npos && pb != std::string::npos) {
        return Lower(a.substr(pa + 2)) == Lower(b.substr(pb + 2));
    }
    return Lower(a) == Lower(b);
}

std::string DeviceIdFromDisplayName(const std::string& displayName) {
    size_t p = displayName.find("\\\\");
    return p == std::string::npos ? displayName : displayName.substr(p + 2);
}

// The names follow DirectShow, where RGB24 and RGB32 are stored blue byte first; that is why the
// BGR codes map to them.
std::string GetSubtypeName(uint32_t subtype) {
    switch (subtype) {
    case plat::kFourccYUYV: return "MEDIASUBTYPE_YUY2";
    case plat::kFourccYVYU: return "MEDIASUBTYPE_YVYU";
    case plat::kFourccUYVY: return "MEDIASUBTYPE_UYVY";
    case plat::kFourccY41P: return "MEDIASUBTYPE_Y41P";
    case plat::kFourccRGB565: return "MEDIASUBTYPE_RGB565";
    case plat::kFourccRGB555: return "MEDIASUBTYPE_RGB555";
    case plat::kFourccBGR24: return "MEDIASUBTYPE_RGB24";
    case plat::kFourccBGR32: return "MEDIASUBTYPE_RGB32";
    case plat::kFourccYU12: return "WMMEDIASUBTYPE_I420";
    default: return "unknown type";
    }
}

std::string GetExeFileName() { return plat::ExeFileName(); }
std::string GetExeFolder() { return plat::ExeDir(); }

HRESULT ShowPropertyPages(IBaseFilter* object, plat::WindowHandle, const char*) {
    (void)object;
    return E_NOINTERFACE;
}

HRESULT AddToRot(CFilterGraph* graph, uint32_t* cookie) {
    if (!graph || !cookie) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> lock(g_rotLock);
    // The table holds its own reference, so a registered graph stays alive until RemoveFromRot is
    // called with its cookie.
    graph->AddRef();
    *cookie = g_nextCookie++;
    g_rot[*cookie] = graph;
    return S_OK;
}

// An unknown or already removed cookie is ignored, so a second call with the same one does not
// release the graph twice.
void RemoveFromRot(uint32_t cookie) {
    CFilterGraph* graph = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_rotLock);
        auto it = g_rot.find(cookie);
        if (it == g_rot.end()) {
            return;
        }
        graph = it->second;
        g_rot.erase(it);
    }
    // Released after the lock is gone, because this may be the last reference and the graph's
    // destruction should not run while the table is locked.
    graph->Release();
}

CSourceFilter* LoadStreamcamFilter() {
    if (!g_streamcamModule) {
        std::string path = GetExeFolder() + "/Streamcam.ax";
        g_streamcamModule = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (g_streamcamModule && !g_createFilter) {
        // Looked up only while the pointer is null; once found, later calls go straight to it. The
        // module is never closed, which keeps this function pointer and the plug-in's operations
        // valid.
        g_createFilter = reinterpret_cast<StreamcamCreateFilterFn>(dlsym(g_streamcamModule, "CreateFilter"));
    }
    if (!g_createFilter) {
        return nullptr;
    }
    const StreamcamFilterDesc* desc = g_createFilter(0);
    // The size is checked before the later fields are read, so a plug-in built with a shorter
    // descriptor is refused rather than read past its end. A larger one is accepted.
    if (!desc || desc->structSize < sizeof(StreamcamFilterDesc) || !desc->ops || !desc->devNode) {
        return nullptr;
    }
    int err = 0;
    return CSourceFilter::Open(*desc->ops, desc->devNode, desc->classId, &err);
}

const std::string& GetStreamcamDeviceId() {
    // Built on the first call and kept for the rest of the program, so callers may hold the
    // reference.
    static const std::string id = "Streamcam@@@" + plat::GuidToBraced(CLSID_Streamcam);
    return id;
}

}  // namespace UDsUtils
