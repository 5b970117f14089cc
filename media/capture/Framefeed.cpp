/*
 * Represents one camera chosen from a device list, together with its picture format, frame rate,
 * traffic value, TV standard and crossbar input. The constructor or SetVideoDeviceName chooses the
 * device and with it the section of the settings file; LoadCaptureParam then restores saved values
 * or works out defaults, and SetCaptureParam checks and saves new ones. Questions about device
 * type and standard go to the open source filter if there is one, and otherwise the camera is
 * opened briefly and released. Several getters return pointers into the object's own storage or a
 * shared buffer, so their lifetime matters.
 */
#include "media/capture/Framefeed.h"

#include <cstring>
#include <strings.h>

#include "Folders.h"
#include "media/capture/CaptureGraph.h"
#include "media/capture/CrossbarHelper.h"
#include "media/capture/DVCapture.h"
#include "media/capture/DsUtils.h"
#include "media/capture/FramefeedAdaptor.h"
#include "media/capture/VidevLog.h"
#include "platform/ini/PrivateProfile.h"

namespace {

constexpr const char* kFile = "Framefeed";

// Crossbar input names live in one buffer shared by all device objects.
char g_crossbarName[265];

// One frame rate with its traffic values for six classes of picture, chosen by the smaller side of
// the picture.
struct TrafficRow {
    int rate;
    uint16_t byMinSide[6];
};
// Rows must stay in ascending order of rate, because TrafficFor takes the first row above the
// wanted rate when none matches exactly.
constexpr TrafficRow kTraffic[] = {
    {5, {50, 90, 330, 330, 1500, 2000}},    {8, {60, 110, 420, 420, 1500, 2000}},
    {10, {70, 110, 420, 420, 1500, 2000}},  {12, {75, 140, 420, 420, 1500, 2000}},
    {15, {85, 170, 420, 420, 2000, 4000}},  {20, {100, 200, 420, 420, 2000, 4000}},
    {25, {120, 230, 500, 500, 2000, 4000}}, {30, {120, 250, 500, 500, 2000, 4000}},
    {1000, {150, 300, 600, 600, 2000, 4000}},
};

}  // namespace

// The per-camera capture settings and the saved device choice are kept in this file.
std::string CamgrabSettingsPath() { return GetOBLocalDir("/ConveneIni") + "/Camgrab.ini"; }
std::string ConveneSettingsPath() { return GetOBLocalDir("/ConveneIni") + "/Convene.ini"; }
std::string ObsetPath() { return UDsUtils::GetExeFolder() + "/obset.dat"; }

// The smaller side picks the column, so portrait and landscape give the same value. For 1280x720
// at 18 the side is 720, which is column 4; there is no row for 18, so the row for 20 applies and
// gives 2000. Rates above 1000 give 0.
int CFramefeed::TrafficFor(int width, int height, int frameRate) {
    if (frameRate > 1000) {
        return 0;
    }
    int m = std::min(width, height);
    int column = m < 240 ? 0 : m < 360 ? 1 : m < 480 ? 2 : m < 720 ? 3 : m < 1080 ? 4 : 5;
    for (const TrafficRow& row : kTraffic) {
        if (row.rate == frameRate) {
            return row.byMinSide[column];
        }
    }
    for (const TrafficRow& row : kTraffic) {
        if (row.rate > frameRate) {
            return row.byMinSide[column];
        }
    }
    return 0;
}

// The standard matters only for DV devices. NTSC, in any letter case, gives 12 below 720 lines and
// 10 from there on; PAL, an unknown standard or null gives 8.
int CFramefeed::DefaultFrameRate(int deviceType, const char* standard, int width, int height) {
    if (deviceType != DT_DV) {
        return 10;
    }
    int m = std::min(width, height);
    bool ntsc = standard && strcasecmp(standard, "NTSC") == 0;
    if (ntsc) {
        return m < 720 ? 12 : 10;
    }
    return 8;
}

CFramefeed::CFramefeed(const DsDeviceList& list, int index, int nVideoQualityLevel) {
    // Must come first, because Init clears the names and the device index that the lines below
    // fill in.
    Init(0, 0, nVideoQualityLevel);
    m_deviceList = list;
    // An index outside the list leaves the current device at -1 and the settings section empty,
    // and with an empty section nothing is loaded or saved.
    if (index >= 0 && size_t(index) < m_deviceList.size()) {
        const DsDeviceRecord& rec = m_deviceList[size_t(index)];
        m_dwCurrentVideoDevice = index;
        m_deviceName = rec.name;
        // The section is named after the device identifier and not its list position, so settings
        // follow the camera when the order changes.
        m_settingsSection = "CameraGUID-" + rec.identifier;
        m_deviceId = rec.identifier;
        m_integrated = rec.integrated;
    }
    m_displayOrientation = 0;
}

CFramefeed::~CFramefeed() {
    m_capturing = 0;
    if (m_pDVCapture) {
        delete m_pDVCapture;
        m_pDVCapture = nullptr;
    }
}

// Sets the pointers to null without releasing them, so it belongs before a graph is built; calling
// it later would lose those references. The second argument is ignored, and the result is 1 in
// every case.
int CFramefeed::Init(plat::WindowHandle hNotifyWnd, int, int nVideoQualityLevel) {
    VidevLogInfo("videv > CFramefeed::Init() nVideoQualityLevel=%d", nVideoQualityLevel);
    m_settingsPath = CamgrabSettingsPath();
    m_qualityLevel = nVideoQualityLevel;
    m_notifyWindow = hNotifyWnd;
    m_graphBuilt = 0;
    m_pFilterGraph = nullptr;
    m_pSourceFilter = nullptr;
    m_pDumpFilter = nullptr;
    m_pMediaControl = nullptr;
    m_pME = nullptr;
    m_pConfigVideoFormat = nullptr;
    m_pVfwDlgs = nullptr;
    m_pCrossbar = nullptr;
    m_pCallback = nullptr;
    mCrossbar = nullptr;
    m_deviceName.clear();
    m_settingsSection.clear();
    m_deviceId.clear();
    m_dwCurrentVideoDevice = -1;
    m_VideoInfo = VideoDeviceInfo{};
    // A starting value that holds until LoadCaptureParam or SetVideoFrameTraffic replaces it.
    m_traffic = 160;
    VidevLogInfo("videv < CFramefeed::Init()");
    return 1;
}

// The cast is not checked at run time, so the argument must be a CVideoFrameCallbackAdaptor or
// null; any other implementation of the interface would be undefined behaviour.
void CFramefeed::SetFrameCallback(IVideoFrameCallback* callback) {
    // The adaptor hands its own callback adaptor to each device object.
    m_pCallback = static_cast<CVideoFrameCallbackAdaptor*>(callback);
}

int CFramefeed::SetNotifyWindow(plat::WindowHandle hWnd) {
    m_notifyWindow = hWnd;
    return 1;
}

// Points into the device list, so it is valid only while the list is unchanged. Null for an index
// past the end.
const char* CFramefeed::GetDeviceName(unsigned index) {
    return index < m_deviceList.size() ? m_deviceList[index].name.c_str() : nullptr;
}

// The comparison is exact, including letter case and the " -- (n)" number that EnumDevices puts
// into names. The first match wins; -1 means none, or a null name.
int CFramefeed::FindDeviceByName(const char* name) {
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

const char* CFramefeed::GetDeviceGuid(unsigned index) {
    return index < m_deviceList.size() ? m_deviceList[index].identifier.c_str() : nullptr;
}

// Compares the identifier part of the device path, which unlike the name carries no enumeration
// number.
int CFramefeed::FindDeviceByGuid(const char* guid) {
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

// The network camera's fixed identifier is sent to the plug-in loader, and anything else is looked
// up among the V4L2 nodes. Fallback is on, so success can mean that another camera was opened. The
// caller owns the reference in filter.
bool CFramefeed::BindToDev2(const std::string& devicePath, CSourceFilter** filter) {
    *filter = nullptr;
    if (strcasecmp(devicePath.c_str(), UDsUtils::GetStreamcamDeviceId().c_str()) == 0) {
        *filter = UDsUtils::LoadStreamcamFilter();
    } else {
        UDsUtils::BindToDevice(UDsUtils::Category::kVideoInput, devicePath, filter, true);
    }
    return *filter != nullptr;
}

// Answers from the open source filter where possible, since that avoids opening the device a
// second time. Otherwise it opens the current device, asks and releases it; 0 means no valid
// device or one that could not be opened.
int CFramefeed::GetCurrentDeviceType() {
    if (m_pSourceFilter) {
        return UDsUtils::DecideDeviceType(m_pSourceFilter);
    }
    if (m_dwCurrentVideoDevice < 0 || size_t(m_dwCurrentVideoDevice) >= m_deviceList.size()) {
        return 0;
    }
    CSourceFilter* filter = nullptr;
    if (!BindToDev2(m_deviceList[size_t(m_dwCurrentVideoDevice)].devicePath, &filter)) {
        return 0;
    }
    int type = UDsUtils::DecideDeviceType(filter);
    filter->Release();
    return type;
}

// Does not check the index; SetVideoDeviceName does so before calling.
int CFramefeed::SelectDevice(unsigned index) {
    const DsDeviceRecord& rec = m_deviceList[index];
    CSourceFilter* filter = nullptr;
    if (!BindToDev2(rec.devicePath, &filter)) {
        // Emptying the count makes the format lookups fail and has the next successful selection
        // read the list again. Name, section and identifier keep their former values.
        m_VideoInfo.nFormatCount = 0;
        return 0;
    }
    m_deviceName = rec.name;
    m_settingsSection = "CameraGUID-" + rec.identifier;
    m_deviceId = rec.identifier;
    if (m_VideoInfo.nFormatCount == 0) {
        GetFormatList(filter);
    }
    filter->Release();
    return 1;
}

int CFramefeed::SetVideoDeviceName(unsigned index) {
    int ret = 0;
    if (index < m_deviceList.size()) {
        ret = SelectDevice(index);
        if (ret) {
            // The current index moves only after the device has opened, so a failed selection
            // leaves it on the previous one.
            m_dwCurrentVideoDevice = int(index);
        }
    }
    VidevLogInfo("videv - CFramefeed::SetVideoDeviceName() nIndex=%d bret=%d", int(index), ret);
    return ret;
}

int CFramefeed::GetFormat(unsigned index, int* width, int* height) {
    // The second test catches indexes too large for int: 4294967295 becomes -1, which is below any
    // count and would pass the first test alone. Either output pointer may be null.
    if (int(index) >= m_VideoInfo.nFormatCount || int(index) < 0) {
        return 0;
    }
    if (width) *width = m_VideoInfo.formats[index].nWidth;
    if (height) *height = m_VideoInfo.formats[index].nHeight;
    return 1;
}

// Needs both sides to match exactly, so 480x640 does not find 640x480. The first match wins, and
// -1 means none.
int CFramefeed::FindFormat(int width, int height) {
    for (int i = 0; i < m_VideoInfo.nFormatCount; ++i) {
        if (m_VideoInfo.formats[i].nWidth == width && m_VideoInfo.formats[i].nHeight == height) {
            return i;
        }
    }
    return -1;
}

// Accepts rates from 1 to 30 and an index within the current format list; anything else returns 0
// and leaves both the members and the settings file untouched.
int CFramefeed::SetCaptureParam(unsigned formatIndex, unsigned frameRate) {
    VidevLogInfo("videv - CFramefeed::SetCaptureParam() dev_name=%s dwFormatIndex=%d dwFrameRate=%d",
                 m_deviceName.c_str(), int(formatIndex), int(frameRate));
    if (formatIndex >= unsigned(m_VideoInfo.nFormatCount) || frameRate == 0 || frameRate > 30) {
        return 0;
    }
    m_dwFormatIndex = int(formatIndex);
    m_frameRate = int(frameRate);
    SaveCaptureParam();
    return 1;
}

// Writes the traffic value along with format and rate, so after a save LoadCaptureParam finds a
// stored traffic value and, if it is at least 1, no longer derives one.
void CFramefeed::SaveCaptureParam() {
    if (m_settingsSection.empty()) {
        return;
    }
    const char* section = m_settingsSection.c_str();
    plat::WritePrivateProfileString(section, "VideoFrameIndex", std::to_string(m_dwFormatIndex).c_str(), m_settingsPath);
    plat::WritePrivateProfileString(section, "VideoFrameRate", std::to_string(m_frameRate.load()).c_str(), m_settingsPath);
    plat::WritePrivateProfileString(section, "VideoFrameTraffic", std::to_string(m_traffic.load()).c_str(), m_settingsPath);
}

// Restores each value on its own, so one missing entry does not discard the others. With nothing
// saved, a camera that is not DV and offers 176x144 as its only format gets index 0, rate 10 and,
// for smaller side 144, traffic 70. Results go to the members only and are not written back.
void CFramefeed::LoadCaptureParam() {
    int savedIndex = -1, savedRate = -1, savedTraffic = -1;
    if (!m_settingsSection.empty()) {
        savedIndex = plat::GetPrivateProfileInt(m_settingsSection, "VideoFrameIndex", -1, m_settingsPath);
        savedRate = plat::GetPrivateProfileInt(m_settingsSection, "VideoFrameRate", -1, m_settingsPath);
        savedTraffic = plat::GetPrivateProfileInt(m_settingsSection, "VideoFrameTraffic", -1, m_settingsPath);
    }
    int index = 0;
    // A saved index can be out of range when the camera now offers fewer formats, so it is checked
    // against the present list.
    if (savedIndex >= 0 && savedIndex < GetFormatCount()) {
        index = savedIndex;
    } else {
        bool streamcam = m_deviceId.find("Streamcam") != std::string::npos;
        // The network camera starts from 1280x720, other cameras from the small 176x144.
        int prefW = streamcam ? 1280 : 176, prefH = streamcam ? 720 : 144;
        bool found = false;
        int64_t smallest = 0;
        for (int i = 0; i < GetFormatCount(); ++i) {
            int w = m_VideoInfo.formats[i].nWidth, h = m_VideoInfo.formats[i].nHeight;
            if (w == 160 && h == 120) {
                index = i;
            }
            if (w == prefW && h == prefH) {
                index = i;
                found = true;
            }
            // Until the preferred size turns up, this keeps track of the smallest picture. For
            // 640x480, 320x240 and 352x288 the area starts at 307200, drops to 76800 at index 1,
            // and 101376 does not beat that, so index 1 remains.
            if (!found) {
                // Widened before multiplying so that large sizes cannot overflow int.
                int64_t area = int64_t(w) * h;
                if (i == 0) {
                    smallest = area;
                } else if (area < smallest) {
                    index = i;
                    smallest = area;
                }
            }
        }
    }
    int width = 0, height = 0;
    // Fails when the format list is empty; the size then counts as 0x0, which falls into the first
    // traffic column.
    if (!GetFormat(unsigned(index), &width, &height)) {
        width = height = 0;
    }
    int rate = savedRate;
    if (rate == -1) {
        // Only a missing rate leads here, because both the type and the standard may have to open
        // the camera when no source filter is held.
        int type = GetCurrentDeviceType();
        rate = DefaultFrameRate(type, GetVideoStandard(), width, height);
    }
    int traffic = savedTraffic;
    // Must follow the choice of format and rate, since the derived value depends on both. A stored
    // 0 or negative value counts as missing.
    if (traffic < 1) {
        traffic = TrafficFor(width, height, rate);
    }
    m_dwFormatIndex = index;
    m_frameRate = rate;
    m_traffic = traffic;
}

// Takes effect in memory even when no device is selected; it is written to the file only when
// there is a section to put it in.
void CFramefeed::SetVideoFrameTraffic(int traffic) {
    m_traffic = traffic;
    if (!m_settingsSection.empty()) {
        plat::WritePrivateProfileString(m_settingsSection.c_str(), "VideoFrameTraffic",
                                        std::to_string(traffic).c_str(), m_settingsPath);
    }
}

// Answers only for the current device; another index is logged as a failed assertion and returns
// 0. Outputs that are null are skipped.
int CFramefeed::GetCaptureParam(int index, int* formatIndex, int* frameRate, int* traffic) {
    if (index != m_dwCurrentVideoDevice) {
        VIDEV_ASSERT_FAILED(kFile, "dwDevIndex == m_dwCurrentVideoDevice");
        return 0;
    }
    if (formatIndex) *formatIndex = m_dwFormatIndex;
    if (frameRate) *frameRate = m_frameRate;
    if (traffic) *traffic = m_traffic;
    return 1;
}

int CFramefeed::GetDeviceInfo(int index, VideoDeviceInfo* info) {
    if (index != m_dwCurrentVideoDevice || !info) {
        VIDEV_ASSERT_FAILED(kFile, "dwDevIndex == m_dwCurrentVideoDevice");
        return 0;
    }
    // A plain byte copy, so VideoDeviceInfo must remain trivially copyable: a string or vector
    // member would break this.
    std::memcpy(info, &m_VideoInfo, sizeof(VideoDeviceInfo));
    return 1;
}

int CFramefeed::GetFormatInfo(int index, int width, int height, VideoFormatInfo* info) {
    if (index != m_dwCurrentVideoDevice || !info) {
        VIDEV_ASSERT_FAILED(kFile, "dwDevIndex == m_dwCurrentVideoDevice");
        return 0;
    }
    // The size must be one that the device lists; there is no search for the nearest format.
    int i = FindFormat(width, height);
    if (i < 0) {
        VIDEV_ASSERT_FAILED(kFile, "nIndex != 0xFFFFFFFF");
        return 0;
    }
    std::memcpy(info, &m_VideoInfo.formats[i], sizeof(VideoFormatInfo));
    return 1;
}

// The section carries the program's file name, so programs sharing the settings file each keep
// their own choice. The text is held in a member, and the pointer is valid until the next call
// replaces it.
const char* CFramefeed::GetSavedVideoDeviceId() {
    m_savedDeviceId = plat::GetPrivateProfileString("CONFIG-" + UDsUtils::GetExeFileName(), "VideoDeviceID", "",
                                                    m_settingsPath);
    return m_savedDeviceId.c_str();
}

// Needs an open source filter; without one the failed assertion is logged and the answer is 0, the
// same as for an ordinary camera.
int CFramefeed::IsNetCameraSource() {
    if (!m_pSourceFilter) {
        VIDEV_ASSERT_FAILED(kFile, "m_pSourceFilter");
        return 0;
    }
    return m_pSourceFilter->GetClassID() == CLSID_Streamcam ? 1 : 0;
}

// Adds no reference, so the caller must not release the result unless it takes a reference of its
// own.
IBaseFilter* CFramefeed::GetSourceFilter() {
    if (!m_pSourceFilter) {
        VIDEV_ASSERT_FAILED(kFile, "m_pSourceFilter");
        return nullptr;
    }
    return m_pSourceFilter;
}

// Uses the open source filter, or opens the current device just for the question. Each result is a
// string literal and stays valid after that filter is released. "UNKNOWN" covers a missing device,
// a failed query and an unrecognised signal.
const char* CFramefeed::GetVideoStandard() {
    CSourceFilter* filter = m_pSourceFilter;
    bool temporary = false;
    if (!filter) {
        if (m_dwCurrentVideoDevice < 0 || size_t(m_dwCurrentVideoDevice) >= m_deviceList.size() ||
            !BindToDev2(m_deviceList[size_t(m_dwCurrentVideoDevice)].devicePath, &filter)) {
            return "UNKNOWN";
        }
        temporary = true;
    }
    const char* result = "UNKNOWN";
    if (UDsUtils::DecideDeviceType(filter) == DT_DV) {
        // DV devices are asked about their signal, where 1 stands for NTSC and 2 for PAL, instead
        // of the TV format used for the rest.
        int code = CDVCapture::GetSignalResolution(filter);
        result = code == 1 ? "NTSC" : code == 2 ? "PAL" : "UNKNOWN";
    } else {
        long format = 0;
        if (Succeeded(filter->GetTVFormat(&format))) {
            // The three masks share no bits, so one standard bit fits one family at most. The PAL
            // mask also takes in 0x100000, which lies above the SECAM bits 0x1000 to 0x80000.
            if (format & 0x000F) {
                result = "NTSC";
            } else if (format & 0x100FF0) {
                result = "PAL";
            } else if (format & 0xFF000) {
                result = "SECAM";
            }
        }
    }
    // Only a filter opened in this call is released; the member's reference belongs to the object.
    if (temporary) {
        filter->Release();
    }
    return result;
}

// Chooses one member of the named family that the device offers. The name must match exactly in
// upper case; null or another name changes nothing, and a source filter must already be open.
void CFramefeed::SetVideoStandard(const char* standard) {
    static const long kNtsc[] = {AnalogVideo_NTSC_M, AnalogVideo_NTSC_M_J, AnalogVideo_NTSC_433};
    static const long kPal[] = {AnalogVideo_PAL_D, AnalogVideo_PAL_B, AnalogVideo_PAL_H, AnalogVideo_PAL_I,
                                AnalogVideo_PAL_M, AnalogVideo_PAL_N, AnalogVideo_PAL_60, AnalogVideo_PAL_N_COMBO};
    static const long kSecam[] = {AnalogVideo_SECAM_B, AnalogVideo_SECAM_D, AnalogVideo_SECAM_G,
                                  AnalogVideo_SECAM_H, AnalogVideo_SECAM_K, AnalogVideo_SECAM_K1,
                                  AnalogVideo_SECAM_L, AnalogVideo_SECAM_L1};
    if (!standard) {
        return;
    }
    const long* family;
    size_t count;
    if (std::strcmp(standard, "NTSC") == 0) {
        family = kNtsc, count = std::size(kNtsc);
    } else if (std::strcmp(standard, "PAL") == 0) {
        family = kPal, count = std::size(kPal);
    } else if (std::strcmp(standard, "SECAM") == 0) {
        family = kSecam, count = std::size(kSecam);
    } else {
        return;
    }
    if (!m_pSourceFilter) {
        VIDEV_ASSERT_FAILED(kFile, "pFilter");
        return;
    }
    long available = 0;
    m_pSourceFilter->GetAvailableTVFormats(&available);
    // The last member of the family is used when the device reports none of them, which includes a
    // query that left available at 0.
    long choice = family[count - 1];
    for (size_t i = 0; i < count; ++i) {
        // Array order is the order of preference: a device offering both PAL_I and PAL_N gets
        // PAL_I, since it comes earlier.
        if (available & family[i]) {
            choice = family[i];
            break;
        }
    }
    m_pSourceFilter->PutTVFormat(choice);
}

int CFramefeed::GetCrossbarInputCount() {
    if (!mCrossbar) {
        return 0;
    }
    // Starts at 0, so a call that fails without setting it yields no inputs.
    long count = 0;
    mCrossbar->CountRoutes(&count);
    return int(count);
}

// The name is written to the buffer shared by all device objects, so the next call on any of them
// overwrites it; copy it if it is needed longer. Without a crossbar, or for a route that fails,
// the result is an empty string with type 0.
const char* CFramefeed::GetCrossbarInput(int index, int* physicalType) {
    g_crossbarName[0] = '\0';
    long type = 0;
    if (mCrossbar && Succeeded(mCrossbar->GetRouteInputType(index, &type))) {
        mCrossbar->GetRouteInputName(index, g_crossbarName, sizeof g_crossbarName);
    } else {
        type = 0;
    }
    if (physicalType) {
        *physicalType = int(type);
    }
    return g_crossbarName;
}

// Takes a physical type, not an index, and selects the first route that has it. If two inputs
// share a type, the later one cannot be reached this way; if none matches, the routing stays as it
// was.
void CFramefeed::SelectCrossbarInput(int physicalType) {
    if (!mCrossbar) {
        return;
    }
    long count = 0;
    mCrossbar->CountRoutes(&count);
    for (long i = 0; i < count; ++i) {
        long type = 0;
        if (Succeeded(mCrossbar->GetRouteInputType(i, &type)) && type == physicalType) {
            mCrossbar->SelectRoute(i);
            return;
        }
    }
}
