#pragma once

// The camera device of the capture library libCamgrab.so and the host's frame
// callback. Objects cross the library boundary only as these abstract
// classes; the device object is process-wide and never deleted by the host.

#include <cstdint>

#include "platform/msgwin/MsgWindow.h"

#define CAMGRAB_API extern "C" __attribute__((visibility("default")))

// Source of a capture path inside the library; opaque to the host.
class IBaseFilter;

// Frame sizes a device offers.
constexpr int kMaxVideoFormats = 30;

struct VideoFormatInfo {
    int32_t nIndex = 0;
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    int32_t nReserved0 = 0;
    double dMinFrameRate = 0;  // 0 when the device does not report it
    double dMaxFrameRate = 0;
    int32_t nFrameRateCount = 0;  // listed rates; DV camcorders only
    int32_t nFrameRates[kMaxVideoFormats] = {};
    int32_t nReserved1 = 0;
};
static_assert(sizeof(VideoFormatInfo) == 160, "VideoFormatInfo is copied as 160 bytes");

struct VideoDeviceInfo {
    int32_t nFormatCount = 0;
    int32_t nReserved = 0;
    VideoFormatInfo formats[kMaxVideoFormats];
};
static_assert(sizeof(VideoDeviceInfo) == 4808, "VideoDeviceInfo is copied as 4808 bytes");

// Implemented by the host. Called on the library's streaming thread, one call
// at a time; data (bottom-up rows, blue-green-red bytes for bitCount 24) is
// valid during the call only. timeMs: the millisecond tick of the hand-over.
class IVideoFrameCallback {
public:
    virtual void OnVideoFrame(uint32_t timeMs, int width, int height, int frameRate, int traffic,
                              int bitCount, uint8_t* data, uint32_t size) = 0;

protected:
    virtual ~IVideoFrameCallback() = default;
};

// Device types.
enum { DT_NODEF = 0, DT_DV = 1, DT_Analog_WDM = 2, DT_Analog_VFW = 3, DT_Analog_Audio = 4, DT_Camera = 5 };

// The capture device. Results: 1 / 0 for the int "BOOL"s; -1 for "none". The
// host serialises every call; frames arrive meanwhile on the streaming thread.
class IFramefeed {
public:
    virtual int Init(plat::WindowHandle hNotifyWnd, int bIncludeStreamcam, int nVideoQualityLevel) = 0;
    virtual void SetFrameCallback(IVideoFrameCallback* callback) = 0;
    virtual int SetNotifyWindow(plat::WindowHandle hWnd) = 0;
    virtual void Uninit() = 0;
    virtual int GetDeviceCount() = 0;
    virtual const char* GetDeviceName(unsigned index) = 0;
    virtual int FindDeviceByName(const char* name) = 0;
    virtual const char* GetDeviceGuid(unsigned index) = 0;
    virtual int FindDeviceByGuid(const char* guid) = 0;
    virtual int GetCurrentDeviceType() = 0;
    virtual int GetDeviceType(int index) = 0;
    virtual int SetVideoDeviceName(unsigned index) = 0;
    virtual int GetCurrentDevice() = 0;
    virtual int GetFormatCount() = 0;
    virtual int GetFormat(unsigned index, int* width, int* height) = 0;
    virtual int FindFormat(int width, int height) = 0;
    virtual int SetCaptureParam(unsigned formatIndex, unsigned frameRate) = 0;
    virtual int InitCapture() = 0;
    virtual int StartCapture() = 0;
    virtual int StopCapture() = 0;
    virtual int CleanupCapture() = 0;
    virtual int IsCapturing() = 0;
    virtual int GetCurrentFormat() = 0;
    virtual int ChangeFrameRate(int frameRate) = 0;
    virtual int GetFrameRate() = 0;
    virtual int ChangeFormat(int formatIndex) = 0;
    virtual int GetVideoFrameTraffic() = 0;
    virtual void SetVideoFrameTraffic(int traffic) = 0;
    virtual int GetCaptureParam(int index, int* formatIndex, int* frameRate, int* traffic) = 0;
    virtual int ShowPropertyDialog(plat::WindowHandle parent) = 0;
    virtual int ShowFormatDialog(plat::WindowHandle parent) = 0;
    virtual int HasCrossbar() = 0;
    virtual int ShowCrossbarDialog(plat::WindowHandle parent) = 0;
    virtual const char* GetDeviceVideoStandard(int index) = 0;
    virtual const char* GetVideoStandard() = 0;
    virtual void SetVideoStandard(const char* standard) = 0;
    virtual int GetCrossbarInputCount() = 0;
    virtual const char* GetCrossbarInput(int index, int* physicalType) = 0;
    virtual void SelectCrossbarInput(int physicalType) = 0;
    virtual int GetCurrentDeviceInfo(VideoDeviceInfo* info) = 0;
    virtual int GetDeviceInfo(int index, VideoDeviceInfo* info) = 0;
    virtual int GetCurrentFormatInfo(int width, int height, VideoFormatInfo* info) = 0;
    virtual int GetFormatInfo(int index, int width, int height, VideoFormatInfo* info) = 0;
    virtual const char* GetSavedVideoDeviceId() = 0;
    virtual int IsNetCameraSource() = 0;
    virtual IBaseFilter* GetSourceFilter() = 0;
    virtual void SetDisplayOrientation(int degrees) = 0;
    virtual int GetDisplayOrientation() = 0;

protected:
    virtual ~IFramefeed() = default;
};

// The library's process-wide device object; always the same one. 1.
CAMGRAB_API int CreateVideoDeviceDS(IFramefeed** ppDevice);
// Sound format for a DV camcorder's routed sound. 1.
CAMGRAB_API int SetAuidoCaptureparam(int sampleRate, int channels);
