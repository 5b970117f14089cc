#pragma once

// Result codes, identifiers and media types of the playback path. The player
// keeps the shape of a small filter graph (push source, optional colour
// converter, renderer), so results keep their usual numeric values for the log.

#include <cstdint>

#include "platform/guid/Guid.h"

using HRESULT = int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = int32_t(0x80004001);
constexpr HRESULT E_NOINTERFACE = int32_t(0x80004002);
constexpr HRESULT E_POINTER = int32_t(0x80004003);
constexpr HRESULT E_ABORT = int32_t(0x80004004);  // also: no event pending
constexpr HRESULT E_FAIL = int32_t(0x80004005);
constexpr HRESULT E_UNEXPECTED = int32_t(0x8000FFFF);
constexpr HRESULT E_HANDLE = int32_t(0x80070006);
constexpr HRESULT E_OUTOFMEMORY = int32_t(0x8007000E);
constexpr HRESULT E_INVALIDARG = int32_t(0x80070057);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = int32_t(0x80040111);
constexpr HRESULT VFW_S_NO_MORE_ITEMS = int32_t(0x00040103);
constexpr HRESULT VFW_E_ALREADY_CONNECTED = int32_t(0x80040204);
constexpr HRESULT VFW_E_NOT_CONNECTED = int32_t(0x80040209);
constexpr HRESULT VFW_E_CANNOT_RENDER = int32_t(0x80040218);
constexpr HRESULT VFW_E_WRONG_STATE = int32_t(0x80040227);
constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = int32_t(0x8004022A);

inline bool Failed(HRESULT hr) { return hr < 0; }
inline bool Succeeded(HRESULT hr) { return hr >= 0; }

inline bool GuidEquals(const plat::Guid& a, const plat::Guid& b) {
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) {
        return false;
    }
    for (int i = 0; i < 8; ++i) {
        if (a.data4[i] != b.data4[i]) {
            return false;
        }
    }
    return true;
}

constexpr plat::Guid GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
constexpr plat::Guid IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// The library's own classes.
constexpr plat::Guid CLSID_ReelviewMgr = {0x99FD21CA, 0x1E07, 0x4248, {0x8F, 0x28, 0x76, 0xC4, 0xF8, 0x13, 0x0A, 0xDE}};
constexpr plat::Guid CLSID_Reelview = {0x377E7266, 0x4458, 0x47C6, {0x84, 0x6E, 0xBF, 0x29, 0xF6, 0x9C, 0x44, 0xC3}};
constexpr plat::Guid CLSID_GDIRender = {0x79767E00, 0xA98E, 0x4EB7, {0x8B, 0xF2, 0x3D, 0xB8, 0x98, 0xAA, 0x78, 0xB9}};
// The classes whose places the OpenGL renderer and the colour converter take.
constexpr plat::Guid CLSID_EnhancedVideoRenderer = {0xFA10746C, 0x9B63, 0x4B6C, {0xBC, 0x49, 0xFC, 0x30, 0x0E, 0xA5, 0xF2, 0x56}};
constexpr plat::Guid CLSID_Colour = {0x1643E180, 0x90F5, 0x11CE, {0x97, 0xD5, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

constexpr plat::Guid MEDIATYPE_Video = {0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr plat::Guid MEDIASUBTYPE_RGB8 = {0xE436EB7A, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr plat::Guid MEDIASUBTYPE_RGB565 = {0xE436EB7B, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr plat::Guid MEDIASUBTYPE_RGB555 = {0xE436EB7C, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr plat::Guid MEDIASUBTYPE_RGB24 = {0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr plat::Guid MEDIASUBTYPE_RGB32 = {0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr plat::Guid FORMAT_VideoInfo = {0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

constexpr uint32_t BI_RGB = 0;

struct BitmapInfoHeader {
    uint32_t biSize = 0;
    int32_t biWidth = 0;
    int32_t biHeight = 0;  // > 0: bottom row first
    uint16_t biPlanes = 0;
    uint16_t biBitCount = 0;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};
static_assert(sizeof(BitmapInfoHeader) == 40, "the bitmap header is 40 bytes");

struct ReelRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct VideoInfoHeader {
    ReelRect rcSource;
    ReelRect rcTarget;
    uint32_t dwBitRate = 0;
    uint32_t dwBitErrorRate = 0;
    int64_t AvgTimePerFrame = 0;
    BitmapInfoHeader bmiHeader;
};

// A media type; the format block is a VIDEOINFOHEADER when hasFormat is set.
//
// Row order of the samples: RGB24 samples hold the bottom row first, as the
// host's frames do; RGB32 samples of this path hold the top row first (the
// stream turns the rows over while it converts), and the renderers draw them so.
struct ReelMediaType {
    plat::Guid majortype = GUID_NULL;
    plat::Guid subtype = GUID_NULL;
    plat::Guid formattype = GUID_NULL;
    bool bFixedSizeSamples = true;
    bool bTemporalCompression = false;
    uint32_t lSampleSize = 0;
    bool hasFormat = false;
    VideoInfoHeader vih;
};

// Graph events.
constexpr long EC_COMPLETE = 0x01;
constexpr long EC_USERABORT = 0x02;
constexpr long EC_ERRORABORT = 0x03;
constexpr long EC_NOTIFY_WINDOW = 0x19;
constexpr long EC_VMR_RENDERDEVICE_SET = 0x53;

// Message of the player's notify window for pending graph events.
constexpr uint32_t WM_GRAPHNOTIFY = 0x0400 + 201;

enum FilterState { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
