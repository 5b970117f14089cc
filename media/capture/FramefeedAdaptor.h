#pragma once

// The process-wide device object the host receives: it enumerates the
// cameras, keeps one CFramefeed per device and forwards each operation to
// the current one. Frames from the current path's sink reach the host
// through the embedded CVideoFrameCallbackAdaptor.

#include <atomic>
#include <string>

#include "media/capture/Dump.h"
#include "media/capture/Framefeed.h"

class CFramefeedAdaptor;

class CVideoFrameCallbackAdaptor : public IVideoFrameCallback {
public:
    explicit CVideoFrameCallbackAdaptor(CFramefeedAdaptor* owner) : m_owner(owner) {}
    virtual ~CVideoFrameCallbackAdaptor() = default;

    void SetHostCallback(IVideoFrameCallback* callback) { m_host.store(callback, std::memory_order_release); }
    void SetDeviceCount(int count) { m_deviceCount.store(count, std::memory_order_release); }

    // Streaming thread: drops the frame without devices or host callback.
    void OnVideoFrame(int deviceIndex, uint32_t timeMs, int width, int height, int frameRate, int traffic,
                      int bitCount, uint8_t* data, uint32_t size);
    // The values the sink reads for each sample.
    bool GetDumpDeviceValues(int deviceIndex, DumpDeviceValues* values);

private:
    // Not a host entry: the device objects hand this adaptor around as their callback.
    void OnVideoFrame(uint32_t, int, int, int, int, int, uint8_t*, uint32_t) override {}

    CFramefeedAdaptor* m_owner;
    std::atomic<IVideoFrameCallback*> m_host{nullptr};
    std::atomic<int> m_deviceCount{0};
};

class CFramefeedAdaptor : public IFramefeed {
public:
    static constexpr int kMaxDevices = 20;

    CFramefeedAdaptor();
    ~CFramefeedAdaptor() override;

    int Init(plat::WindowHandle hNotifyWnd, int bIncludeStreamcam, int nVideoQualityLevel) override;
    void SetFrameCallback(IVideoFrameCallback* callback) override;
    int SetNotifyWindow(plat::WindowHandle hWnd) override;
    void Uninit() override;
    int GetDeviceCount() override { return int(m_deviceList.size()); }
    const char* GetDeviceName(unsigned index) override;
    int FindDeviceByName(const char* name) override;
    const char* GetDeviceGuid(unsigned index) override;
    int FindDeviceByGuid(const char* guid) override;
    int GetCurrentDeviceType() override;
    int GetDeviceType(int index) override;
    int SetVideoDeviceName(unsigned index) override;
    int GetCurrentDevice() override { return int(m_dwCurrentVideoDevice); }
    int GetFormatCount() override;
    int GetFormat(unsigned index, int* width, int* height) override;
    int FindFormat(int width, int height) override;
    int SetCaptureParam(unsigned formatIndex, unsigned frameRate) override;
    int InitCapture() override;
    int StartCapture() override;
    int StopCapture() override;
    int CleanupCapture() override;
    int IsCapturing() override;
    int GetCurrentFormat() override;
    int ChangeFrameRate(int frameRate) override;
    int GetFrameRate() override;
    int ChangeFormat(int formatIndex) override;
    int GetVideoFrameTraffic() override;
    void SetVideoFrameTraffic(int traffic) override;
    int GetCaptureParam(int index, int* formatIndex, int* frameRate, int* traffic) override;
    int ShowPropertyDialog(plat::WindowHandle parent) override;
    int ShowFormatDialog(plat::WindowHandle parent) override;
    int HasCrossbar() override;
    int ShowCrossbarDialog(plat::WindowHandle parent) override;
    const char* GetDeviceVideoStandard(int index) override;
    const char* GetVideoStandard() override;
    void SetVideoStandard(const char* standard) override;
    int GetCrossbarInputCount() override;
    const char* GetCrossbarInput(int index, int* physicalType) override;
    void SelectCrossbarInput(int physicalType) override;
    int GetCurrentDeviceInfo(VideoDeviceInfo* info) override;
    int GetDeviceInfo(int index, VideoDeviceInfo* info) override;
    int GetCurrentFormatInfo(int width, int height, VideoFormatInfo* info) override;
    int GetFormatInfo(int index, int width, int height, VideoFormatInfo* info) override;
    const char* GetSavedVideoDeviceId() override;
    int IsNetCameraSource() override;
    IBaseFilter* GetSourceFilter() override;
    void SetDisplayOrientation(int degrees) override;
    int GetDisplayOrientation() override { return m_displayOrientation.load(std::memory_order_relaxed); }

    // For the sink of a device's path (streaming thread).
    CFramefeed* DeviceAt(int index);

private:
    // The current device, or null after the error line with expr.
    CFramefeed* Current(const char* expr, bool log = true);
    CFramefeed* Indexed(int index);

    plat::WindowHandle m_notifyWindow = 0;
    uint32_t m_dwCurrentVideoDevice = 0;
    int m_allDevices = 0;
    CFramefeed* m_pFramefeeds[kMaxDevices] = {};
    CVideoFrameCallbackAdaptor m_callbackAdaptor;
    int m_traffic = 80;
    DsDeviceList m_deviceList;
    std::string m_savedDeviceId;
    std::atomic<int> m_displayOrientation{0};
};
