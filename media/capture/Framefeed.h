#pragma once

// The camera's CFramefeed (the recording's screen-frame timer of that name is
// app/record's): one capture device behind IFramefeed, its selection and
// binding, capture parameters with their defaults and their settings file,
// the format list, the capture path (build, run, stop, tear down) and the
// small operations (standards, inputs, orientation). Host thread only; the
// streaming thread reads the frame rate, traffic and device type through the
// adaptor.

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "media/capture/DsTypes.h"
#include "media/include/IFramefeed.h"

class CCrossbarHelper;
class CDVCapture;
class CDumpFilter;
class CFilterGraph;
class CSourceFilter;
class CV4l2Crossbar;
class CVideoFrameCallbackAdaptor;
class IMediaControl;
class IMediaEventEx;
class IBaseFilter;
struct StreamCaps;

class CFramefeed : public IFramefeed {
public:
    CFramefeed(const DsDeviceList& list, int index, int nVideoQualityLevel);
    ~CFramefeed() override;

    int Init(plat::WindowHandle hNotifyWnd, int bIncludeStreamcam, int nVideoQualityLevel) override;
    void SetFrameCallback(IVideoFrameCallback* callback) override;
    int SetNotifyWindow(plat::WindowHandle hWnd) override;
    void Uninit() override { CleanupCapture(); }
    int GetDeviceCount() override { return int(m_deviceList.size()); }
    const char* GetDeviceName(unsigned index) override;
    int FindDeviceByName(const char* name) override;
    const char* GetDeviceGuid(unsigned index) override;
    int FindDeviceByGuid(const char* guid) override;
    int GetCurrentDeviceType() override;
    int GetDeviceType(int) override { return GetCurrentDeviceType(); }
    int SetVideoDeviceName(unsigned index) override;
    int GetCurrentDevice() override { return m_dwCurrentVideoDevice; }
    int GetFormatCount() override { return m_VideoInfo.nFormatCount; }
    int GetFormat(unsigned index, int* width, int* height) override;
    int FindFormat(int width, int height) override;
    int SetCaptureParam(unsigned formatIndex, unsigned frameRate) override;
    int InitCapture() override;
    int StartCapture() override;
    int StopCapture() override;
    int CleanupCapture() override;
    int IsCapturing() override;
    int GetCurrentFormat() override { return m_dwFormatIndex; }
    int ChangeFrameRate(int frameRate) override;
    int GetFrameRate() override { return m_frameRate.load(std::memory_order_relaxed); }
    int ChangeFormat(int formatIndex) override;
    int GetVideoFrameTraffic() override { return m_traffic.load(std::memory_order_relaxed); }
    void SetVideoFrameTraffic(int traffic) override;
    int GetCaptureParam(int index, int* formatIndex, int* frameRate, int* traffic) override;
    int ShowPropertyDialog(plat::WindowHandle parent) override;
    int ShowFormatDialog(plat::WindowHandle parent) override;
    int HasCrossbar() override { return m_pCrossbar != nullptr; }
    int ShowCrossbarDialog(plat::WindowHandle parent) override;
    const char* GetDeviceVideoStandard(int) override { return GetVideoStandard(); }
    const char* GetVideoStandard() override;
    void SetVideoStandard(const char* standard) override;
    int GetCrossbarInputCount() override;
    const char* GetCrossbarInput(int index, int* physicalType) override;
    void SelectCrossbarInput(int physicalType) override;
    int GetCurrentDeviceInfo(VideoDeviceInfo* info) override { return GetDeviceInfo(m_dwCurrentVideoDevice, info); }
    int GetDeviceInfo(int index, VideoDeviceInfo* info) override;
    int GetCurrentFormatInfo(int width, int height, VideoFormatInfo* info) override {
        return GetFormatInfo(m_dwCurrentVideoDevice, width, height, info);
    }
    int GetFormatInfo(int index, int width, int height, VideoFormatInfo* info) override;
    const char* GetSavedVideoDeviceId() override;
    int IsNetCameraSource() override;
    IBaseFilter* GetSourceFilter() override;
    void SetDisplayOrientation(int degrees) override { m_displayOrientation = degrees; }
    int GetDisplayOrientation() override { return m_displayOrientation; }

    // Saved or default format, rate and traffic; run by the adaptor after selection.
    void LoadCaptureParam();
    int Integrated() const { return m_integrated; }
    // Device type for the streaming thread: the bound source's, without binding.
    int StreamingDeviceType() const { return m_streamingType.load(std::memory_order_relaxed); }
    // A DV camcorder with a 525/60 signal (for the sink's thinning).
    bool StreamingDvNtsc() const { return m_streamingDvNtsc.load(std::memory_order_relaxed); }

    // Default rate and traffic figures.
    static int DefaultFrameRate(int deviceType, const char* standard, int width, int height);
    static int TrafficFor(int width, int height, int frameRate);

private:
    bool BindToDev2(const std::string& devicePath, CSourceFilter** filter);
    int SelectDevice(unsigned index);
    void SaveCaptureParam();

    // Format list.
    void GetFormatList(CSourceFilter* filter);
    int FillFormatList(CSourceFilter* filter);
    struct Candidate;
    using CandidateMap = std::map<int64_t, Candidate>;
    int FillFormatListImpl(CSourceFilter* filter, CandidateMap* map, int* widestWidth, int* widestHeight,
                           double* highestRate);
    void AddFormat(const VideoFormatInfo& candidate);
    int AppendFormat(int width, int height);

    // Capture path.
    HRESULT InitCaptureFilter();
    int AdjustOutput(CSourceFilter* config, int width, int height, int frameRate);
    void AddDMOFilter();
    void FindCrossbar();
    int RebuildCycle(unsigned formatIndex, unsigned frameRate);
    void PrintEnv();
    void WriteDeviceId();

    std::atomic<int> m_frameRate{10};
    std::atomic<int> m_traffic{160};
    int m_integrated = 0;
    std::string m_settingsPath;
    CCrossbarHelper* mCrossbar = nullptr;
    int m_graphBuilt = 0;
    uint32_t m_rotCookie = 0;
    int m_dwCurrentVideoDevice = -1;
    int m_dwFormatIndex = 0;
    CVideoFrameCallbackAdaptor* m_pCallback = nullptr;

    CFilterGraph* m_pFilterGraph = nullptr;
    CSourceFilter* m_pSourceFilter = nullptr;
    CDumpFilter* m_pDumpFilter = nullptr;
    IMediaControl* m_pMediaControl = nullptr;
    IMediaEventEx* m_pME = nullptr;
    CSourceFilter* m_pConfigVideoFormat = nullptr;  // stream configuration of the capture output
    CV4l2Crossbar* m_pCrossbar = nullptr;
    void* m_pVfwDlgs = nullptr;                     // no capture driver here has these dialogs
    CDVCapture* m_pDVCapture = nullptr;

    int m_formatDialogRequest = 0;
    plat::WindowHandle m_formatDialogParent = 0;
    plat::WindowHandle m_notifyWindow = 0;
    DsDeviceList m_deviceList;
    VideoDeviceInfo m_VideoInfo;
    std::string m_deviceName;
    std::string m_settingsSection;
    std::string m_deviceId;
    std::string m_savedDeviceId;
    std::atomic<int> m_capturing{0};
    int m_qualityLevel = 0;
    int m_displayOrientation = 0;

    std::atomic<int> m_streamingType{DT_Camera};
    std::atomic<bool> m_streamingDvNtsc{false};
};

// The settings file of the library ("Camgrab.ini" of the per-user settings
// folder) and the file name of the running program, for its section.
std::string CamgrabSettingsPath();
std::string ConveneSettingsPath();
std::string ObsetPath();
