/*
 * Routes the host's calls to one device object among up to 20, and passes frames from the devices
 * back to the host. Init must run first: it rebuilds the device list and the array of objects,
 * whose indexes correspond, and most operations then pick their object through Current() or
 * Indexed(), with a neutral result when there is none. Frames take the opposite path, through the
 * embedded callback object, which the streaming thread enters. The two threads share the host
 * pointer, device count and orientation as atomics, and a device count of 0 holds frames back
 * while Init replaces the objects.
 */
#include "media/capture/FramefeedAdaptor.h"

#include <cstdio>

#include "media/capture/AVDevHelper.h"
#include "media/capture/DsUtils.h"
#include "media/capture/VidevLog.h"
#include "platform/ini/PrivateProfile.h"

namespace {
constexpr const char* kFile = "FramefeedAdaptor";
// Texts for the error line of Current(). Switching devices and the four capture steps pass the
// second one, the other forwarders the first.
constexpr const char* kCap = "pCap";
constexpr const char* kCurrent = "m_pFramefeeds[m_dwCurrentVideoDevice]";
}  // namespace

// The host pointer is loaded once, so the test and the call use the same value even if
// SetHostCallback() runs in between. The host is called on the streaming thread and isn't told
// which device the frame came from.
void CVideoFrameCallbackAdaptor::OnVideoFrame(int, uint32_t timeMs, int width, int height, int frameRate,
                                              int traffic, int bitCount, uint8_t* data, uint32_t size) {
    IVideoFrameCallback* host = m_host.load(std::memory_order_acquire);
    if (m_deviceCount.load(std::memory_order_acquire) == 0 || !host) {
        return;
    }
    host->OnVideoFrame(timeMs, width, height, frameRate, traffic, bitCount, data, size);
}

// Leaves values untouched when it returns false. Orientation comes from the adaptor rather than
// the device, so one setting applies to every path.
bool CVideoFrameCallbackAdaptor::GetDumpDeviceValues(int deviceIndex, DumpDeviceValues* values) {
    CFramefeed* device = m_owner->DeviceAt(deviceIndex);
    if (!device) {
        return false;
    }
    values->frameRate = device->GetFrameRate();
    values->traffic = device->GetVideoFrameTraffic();
    values->deviceType = device->StreamingDeviceType();
    values->integrated = device->Integrated();
    values->orientation = m_owner->GetDisplayOrientation();
    values->dvNtsc = device->StreamingDvNtsc();
    return true;
}

// The callback object only stores this pointer here, so nothing is called on the half-built
// adaptor.
CFramefeedAdaptor::CFramefeedAdaptor() : m_callbackAdaptor(this) {}

// The devices hold the address of m_callbackAdaptor. Deleting them in the body keeps that address
// valid, because members are destroyed only after the body has finished.
CFramefeedAdaptor::~CFramefeedAdaptor() {
    for (CFramefeed*& f : m_pFramefeeds) {
        delete f;
        f = nullptr;
    }
    m_deviceList.clear();
}

// Checks against the fixed array size and not m_deviceList, so the streaming thread doesn't touch
// the list that Init assigns. An unused slot gives null.
CFramefeed* CFramefeedAdaptor::DeviceAt(int index) {
    if (index < 0 || index >= kMaxDevices) {
        return nullptr;
    }
    return m_pFramefeeds[index];
}

// Needs both tests: before Init the list is empty, and after a failed Init it can hold records
// while the slots are still null. The type, frame rate and traffic getters pass log = false and
// get null without an error line.
CFramefeed* CFramefeedAdaptor::Current(const char* expr, bool log) {
    if (m_dwCurrentVideoDevice < m_deviceList.size() && m_pFramefeeds[m_dwCurrentVideoDevice]) {
        return m_pFramefeeds[m_dwCurrentVideoDevice];
    }
    if (log) {
        VIDEV_ASSERT_FAILED(kFile, expr);
    }
    return nullptr;
}

// For queries where the caller names the device. A bad index gives null without an error line and
// doesn't affect the current device.
CFramefeed* CFramefeedAdaptor::Indexed(int index) {
    if (index < 0 || size_t(index) >= m_deviceList.size()) {
        return nullptr;
    }
    return m_pFramefeeds[index];
}

// Can be called again: it drops the old objects, enumerates, then creates one object per record
// and makes device 0 current. The host callback and the orientation outlast it. Returns 0 when
// enumeration fails and no streamcam filter loads; no objects exist then.
int CFramefeedAdaptor::Init(plat::WindowHandle hNotifyWnd, int bIncludeStreamcam, int nVideoQualityLevel) {
    VidevLogInfo("videv > CFramefeedAdaptor::Init() bIncludeStreamcam=%d nVideoQualityLevel=%d", bIncludeStreamcam,
                 nVideoQualityLevel);
    m_dwCurrentVideoDevice = 0;
    m_notifyWindow = hNotifyWnd;
    CAVDevHelper::Instance().SetNotifyWindow(hNotifyWnd);
    if (!m_deviceList.empty()) {
        VidevLogInfo("videv - CFramefeedAdaptor::Init() pThis=0x%08X m_dwDeviceCount>0",
                     unsigned(reinterpret_cast<uintptr_t>(this)));
    }
    // Must come before the deletions: from here until the count is set again at the end,
    // OnVideoFrame() drops what arrives.
    m_callbackAdaptor.SetDeviceCount(0);
    for (CFramefeed*& f : m_pFramefeeds) {
        if (f) {
            f->Uninit();
            delete f;
            f = nullptr;
        }
    }
    VidevLogInfo("videv - CFramefeedAdaptor::Init() start EnumDevices");
    DsDeviceList list;
    bool ok = UDsUtils::EnumDevices(UDsUtils::Category::kVideoInput, &list, false, &CLSID_Streamcam);
    if (bIncludeStreamcam) {
        // Loaded only to find out whether the filter is available, hence the immediate release.
        // Success also sets ok, so Init goes on with this one device even if enumeration failed.
        CSourceFilter* streamcam = UDsUtils::LoadStreamcamFilter();
        if (streamcam) {
            ok = true;
            streamcam->Release();
            DsDeviceRecord rec;
            char name[64];
            // The number is the record's one-based position: after two enumerated cameras the name
            // is "Streamcam -- (3)".
            std::snprintf(name, sizeof name, "Streamcam -- (%d)", int(list.size()) + 1);
            rec.name = name;
            rec.devicePath = UDsUtils::GetStreamcamDeviceId();
            rec.identifier = UDsUtils::GetStreamcamDeviceId();
            rec.type = DT_Camera;
            rec.usable = 1;
            rec.noPin = 0;
            rec.integrated = 0;
            list.push_back(rec);
        }
    }
    VidevLogInfo("videv - CFramefeedAdaptor::Init() end EnumDevices");
    // m_pFramefeeds has 20 slots and the loop below fills one per record, so a longer list would
    // write past its end. Records are cut from the back.
    if (list.size() > size_t(kMaxDevices)) {
        list.resize(size_t(kMaxDevices));
    }
    m_deviceList = list;
    VidevLogInfo("videv  CFramefeedAdaptor::Init() bret=%d EnumDevices DeviceCount=%d", ok ? 1 : 0,
                 int(m_deviceList.size()));
    if (!ok) {
        VidevLogWarn("videv < CFramefeedAdaptor::Init()");
        return 0;
    }
    // Each object gets the whole list plus its own index. Selection comes before
    // LoadCaptureParam(), and an orientation set before Init is handed on here.
    for (size_t k = 0; k < m_deviceList.size(); ++k) {
        CFramefeed* f = new CFramefeed(m_deviceList, int(k), nVideoQualityLevel);
        m_pFramefeeds[k] = f;
        f->SetFrameCallback(&m_callbackAdaptor);
        f->SetVideoDeviceName(unsigned(k));
        f->LoadCaptureParam();
        f->SetDisplayOrientation(m_displayOrientation);
    }
    // Set last, so frames pass only once all the objects are set up.
    m_callbackAdaptor.SetDeviceCount(int(m_deviceList.size()));
    VidevLogInfo("videv < CFramefeedAdaptor::Init()");
    return 1;
}

// Kept in the adaptor and not in the devices, so the host may set it before Init and needn't
// repeat it afterwards.
void CFramefeedAdaptor::SetFrameCallback(IVideoFrameCallback* callback) { m_callbackAdaptor.SetHostCallback(callback); }

// The window is stored and passed to the helper even without a current device; the 0 returned then
// only says that no device took it.
int CFramefeedAdaptor::SetNotifyWindow(plat::WindowHandle hWnd) {
    m_notifyWindow = hWnd;
    CAVDevHelper::Instance().SetNotifyWindow(hWnd);
    CFramefeed* cap = Current(kCap);
    return cap ? cap->SetNotifyWindow(hWnd) : 0;
}

// Tears down the current device's capture path only. The list and the objects stay, so queries
// still work until the next Init or the destructor.
void CFramefeedAdaptor::Uninit() {
    if (CFramefeed* cap = Current(kCap)) {
        cap->CleanupCapture();
    }
}

// The pointer refers to the string inside m_deviceList, so it must not be kept across an Init,
// which replaces the list.
const char* CFramefeedAdaptor::GetDeviceName(unsigned index) {
    return index < m_deviceList.size() ? m_deviceList[index].name.c_str() : nullptr;
}

// Exact, case-sensitive comparison. With two cameras of the same name the first one is returned;
// null or no match gives -1.
int CFramefeedAdaptor::FindDeviceByName(const char* name) {
    if (!name) {
        return -1;
    }
    for (size_t i = 0; i < m_deviceList.size(); ++i) {
        if (m_deviceList[i].name == name) {
            return int(i);
        }
    }
    return -1;
}

const char* CFramefeedAdaptor::GetDeviceGuid(unsigned index) {
    return index < m_deviceList.size() ? m_deviceList[index].identifier.c_str() : nullptr;
}

// Compares with the identifier that GetDeviceGuid() returns, not with devicePath.
int CFramefeedAdaptor::FindDeviceByGuid(const char* guid) {
    if (!guid) {
        return -1;
    }
    for (size_t i = 0; i < m_deviceList.size(); ++i) {
        if (m_deviceList[i].identifier == guid) {
            return int(i);
        }
    }
    return -1;
}

int CFramefeedAdaptor::GetCurrentDeviceType() {
    CFramefeed* cap = Current(kCap, false);
    return cap ? cap->GetCurrentDeviceType() : 0;
}

int CFramefeedAdaptor::GetDeviceType(int index) {
    CFramefeed* cap = Indexed(index);
    return cap ? cap->GetDeviceType(index) : 0;
}

// The old path is torn down before the index moves, because afterwards Current() would no longer
// reach that device. Choosing the current index again also tears its path down. A bad index
// returns 0 and changes nothing.
int CFramefeedAdaptor::SetVideoDeviceName(unsigned index) {
    if (index >= m_deviceList.size()) {
        return 0;
    }
    CFramefeed* cap = Current(kCurrent);
    if (!cap) {
        return 0;
    }
    cap->CleanupCapture();
    m_dwCurrentVideoDevice = index;
    CFramefeed* next = m_pFramefeeds[index];
    return next ? next->SetVideoDeviceName(index) : 0;
}

int CFramefeedAdaptor::GetFormatCount() {
    CFramefeed* cap = Current(kCap);
    return cap ? cap->GetFormatCount() : 0;
}

int CFramefeedAdaptor::GetFormat(unsigned index, int* width, int* height) {
    CFramefeed* cap = Current(kCap);
    return cap ? cap->GetFormat(index, width, height) : 0;
}

// Without a device the result is -1, since 0 would be a valid format index.
int CFramefeedAdaptor::FindFormat(int width, int height) {
    CFramefeed* cap = Current(kCap);
    return cap ? cap->FindFormat(width, height) : -1;
}

int CFramefeedAdaptor::SetCaptureParam(unsigned formatIndex, unsigned frameRate) {
    CFramefeed* cap = Current(kCap);
    return cap ? cap->SetCaptureParam(formatIndex, frameRate) : 0;
}

int CFramefeedAdaptor::InitCapture() {
    CFramefeed* cap = Current(kCurrent);
    return cap ? cap->InitCapture() : 0;
}

int CFramefeedAdaptor::StartCapture() {
    CFramefeed* cap = Current(kCurrent);
    return cap ? cap->StartCapture() : 0;
}

int CFramefeedAdaptor::StopCapture() {
    CFramefeed* cap = Current(kCurrent);
    return cap ? cap->StopCapture() : 0;
}

int CFramefeedAdaptor::CleanupCapture() {
    CFramefeed* cap = Current(kCurrent);
    return cap ? cap->CleanupCapture() : 0;
}

int CFramefeedAdaptor::IsCapturing() {
    CFramefeed* cap = Current(kCap);
    return cap ? cap->IsCapturing() : 0;
}

int CFramefeedAdaptor::GetCurrentFormat() {
    CFramefeed* cap = Current(kCap);
    return cap ? cap->GetCurrentFormat() : 0;
}

int CFramefeedAdaptor::ChangeFrameRate(int frameRate) {
    CFramefeed* cap = Current(kCap);
    return cap ? cap->ChangeFrameRate(frameRate) : 0;
}

int CFramefeedAdaptor::GetFrameRate() {
    CFramefeed* cap = Current(kCap, false);
    return cap ? cap->GetFrameRate() : 0;
}

int CFramefeedAdaptor::ChangeFormat(int formatIndex) {
    CFramefeed* cap = Current(kCap);
    return cap ? cap->ChangeFormat(formatIndex) : 0;
}

// Without a device this returns the value last set on the adaptor, or 80 if there was none.
int CFramefeedAdaptor::GetVideoFrameTraffic() {
    CFramefeed* cap = Current(kCap, false);
    return cap ? cap->GetVideoFrameTraffic() : m_traffic;
}

// Stored before forwarding, so the value is kept even without a device. Init doesn't pass it to
// new devices, which take theirs from LoadCaptureParam().
void CFramefeedAdaptor::SetVideoFrameTraffic(int traffic) {
    m_traffic = traffic;
    if (CFramefeed* cap = Current(kCap)) {
        cap->SetVideoFrameTraffic(traffic);
    }
}

// When the index has no device, 0 is returned and the three outputs are not written.
int CFramefeedAdaptor::GetCaptureParam(int index, int* formatIndex, int* frameRate, int* traffic) {
    CFramefeed* cap = Indexed(index);
    return cap ? cap->GetCaptureParam(index, formatIndex, frameRate, traffic) : 0;
}

int CFramefeedAdaptor::ShowPropertyDialog(plat::WindowHandle parent) {
    CFramefeed* cap = Current(kCap);
    return cap ? cap->ShowPropertyDialog(parent) : 0;
}

int CFramefeedAdaptor::ShowFormatDialog(plat::WindowHandle parent) {
    CFramefeed* cap = Current(kCap);
    return cap ? cap->ShowFormatDialog(parent) : 0;
}

int CFramefeedAdaptor::HasCrossbar() {
    CFramefeed* cap = Current(kCap);
    return cap ? cap->HasCrossbar() : 0;
}

int CFramefeedAdaptor::ShowCrossbarDialog(plat::WindowHandle parent) {
    CFramefeed* cap = Current(kCap);
    return cap ? cap->ShowCrossbarDialog(parent) : 0;
}

// Falls back to a text and not to null, so the caller can print or compare the result directly.
const char* CFramefeedAdaptor::GetDeviceVideoStandard(int index) {
    CFramefeed* cap = Indexed(index);
    return cap ? cap->GetDeviceVideoStandard(index) : "UNKNOWN";
}

const char* CFramefeedAdaptor::GetVideoStandard() {
    CFramefeed* cap = Current(kCap);
    return cap ? cap->GetVideoStandard() : "UNKNOWN";
}

void CFramefeedAdaptor::SetVideoStandard(const char* standard) {
    if (CFramefeed* cap = Current(kCap)) {
        cap->SetVideoStandard(standard);
    }
}

int CFramefeedAdaptor::GetCrossbarInputCount() {
    CFramefeed* cap = Current(kCap);
    return cap ? cap->GetCrossbarInputCount() : 0;
}

const char* CFramefeedAdaptor::GetCrossbarInput(int index, int* physicalType) {
    CFramefeed* cap = Current(kCap);
    return cap ? cap->GetCrossbarInput(index, physicalType) : nullptr;
}

void CFramefeedAdaptor::SelectCrossbarInput(int physicalType) {
    if (CFramefeed* cap = Current(kCap)) {
        cap->SelectCrossbarInput(physicalType);
    }
}

// Goes through Indexed(), so a missing device gives 0 without the error line that Current() would
// write.
int CFramefeedAdaptor::GetCurrentDeviceInfo(VideoDeviceInfo* info) {
    return GetDeviceInfo(int(m_dwCurrentVideoDevice), info);
}

int CFramefeedAdaptor::GetDeviceInfo(int index, VideoDeviceInfo* info) {
    CFramefeed* cap = Indexed(index);
    return cap ? cap->GetDeviceInfo(index, info) : 0;
}

int CFramefeedAdaptor::GetCurrentFormatInfo(int width, int height, VideoFormatInfo* info) {
    CFramefeed* cap = Current(kCap);
    return cap ? cap->GetCurrentFormatInfo(width, height, info) : 0;
}

int CFramefeedAdaptor::GetFormatInfo(int index, int width, int height, VideoFormatInfo* info) {
    CFramefeed* cap = Indexed(index);
    return cap ? cap->GetFormatInfo(index, width, height, info) : 0;
}

// Reads the file on each call and needs no device. The section name includes the program's file
// name, so each program has its own entry. The pointer refers to m_savedDeviceId and holds only
// until the next call.
const char* CFramefeedAdaptor::GetSavedVideoDeviceId() {
    m_savedDeviceId = plat::GetPrivateProfileString("CONFIG-" + UDsUtils::GetExeFileName(), "VideoDeviceID", "",
                                                    CamgrabSettingsPath());
    return m_savedDeviceId.c_str();
}

int CFramefeedAdaptor::IsNetCameraSource() {
    CFramefeed* cap = Current(kCap);
    return cap ? cap->IsNetCameraSource() : 0;
}

IBaseFilter* CFramefeedAdaptor::GetSourceFilter() {
    CFramefeed* cap = Current(kCap);
    return cap ? cap->GetSourceFilter() : nullptr;
}

// Stored for the streaming thread, which reads it for each sample, then copied to the existing
// devices. Slots can be null after a failed Init, hence the test.
void CFramefeedAdaptor::SetDisplayOrientation(int degrees) {
    VidevLogInfo("videv - CFramefeedAdaptor::SetDisplayOrientation() iDisplayOrientation=%d", degrees);
    m_displayOrientation = degrees;
    for (size_t i = 0; i < m_deviceList.size(); ++i) {
        if (m_pFramefeeds[i]) {
            m_pFramefeeds[i]->SetDisplayOrientation(degrees);
        }
    }
}
