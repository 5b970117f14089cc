#pragma once

// Result codes, class identifiers and media types of the capture path. The
// capture path keeps the shape of a filter graph (source, optional converter,
// sink) over V4L2, so results keep their usual numeric values for the log.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/guid/Guid.h"

using HRESULT = int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = int32_t(0x80004001);
constexpr HRESULT E_NOINTERFACE = int32_t(0x80004002);
constexpr HRESULT E_POINTER = int32_t(0x80004003);
constexpr HRESULT E_ABORT = int32_t(0x80004004);
constexpr HRESULT E_FAIL = int32_t(0x80004005);
constexpr HRESULT E_OUTOFMEMORY = int32_t(0x8007000E);
constexpr HRESULT E_INVALIDARG = int32_t(0x80070057);
constexpr HRESULT VFW_E_CANNOT_RENDER = int32_t(0x80040218);
constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = int32_t(0x8004022A);

inline bool Failed(HRESULT hr) { return hr < 0; }
inline bool Succeeded(HRESULT hr) { return hr >= 0; }
// An errno value as a result code (HRESULT_FROM_WIN32 style).
inline HRESULT HresultFromErrno(int err) {
    return err == 0 ? S_OK : int32_t(0x80070000u | (uint32_t(err) & 0xFFFF));
}

inline bool operator==(const plat::Guid& a, const plat::Guid& b) {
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
inline bool operator!=(const plat::Guid& a, const plat::Guid& b) { return !(a == b); }

// The network-camera filter's class.
constexpr plat::Guid CLSID_Streamcam = {0x16C4CD86, 0xC7D1, 0x4368, {0xBB, 0xF2, 0xFC, 0x57, 0xCA, 0x80, 0x4E, 0x1D}};
// Our V4L2 source and the sink.
constexpr plat::Guid CLSID_V4l2Source = {0x5B0E6A61, 0x7C2D, 0x4F1A, {0x9E, 0x3B, 0x2A, 0x61, 0x04, 0xC8, 0x5D, 0x17}};
constexpr plat::Guid CLSID_Dump = {0x6BBE09D3, 0xFD04, 0x4560, {0xA9, 0xC8, 0x86, 0x53, 0x46, 0x39, 0xAE, 0xCE}};
// The colour converter that stands in the path when the source does not give RGB24.
constexpr plat::Guid CLSID_ColorConverterDMO = {0x98230571, 0x0087, 0x4204, {0xB0, 0x20, 0x32, 0x82, 0x53, 0x8E, 0x57, 0xD3}};
constexpr plat::Guid DMOCATEGORY_VIDEO_EFFECT = {0xBCD5796C, 0xBD52, 0x4D30, {0xAB, 0x76, 0x70, 0xF9, 0x75, 0xB8, 0x91, 0x99}};
constexpr plat::Guid CLSID_DVSplitter = {0x4EB31670, 0x9FC6, 0x11CF, {0xAF, 0x6E, 0x00, 0xAA, 0x00, 0xB6, 0x7A, 0x42}};
constexpr plat::Guid CLSID_DVVideoCodec = {0xB1B77C00, 0xC3E4, 0x11CF, {0xAF, 0x79, 0x00, 0xAA, 0x00, 0xB6, 0x7A, 0x42}};

enum class FormatType { kNone, kVideoInfo, kVideoInfo2, kOther };

// A connection's media type; the subtype is the fourcc of the pictures.
// RGB24 pictures (kFourccBGR24) on a connection are bottom-up.
struct AmMediaType {
    bool video = true;
    uint32_t subtype = 0;
    FormatType formatType = FormatType::kNone;
    int width = 0;
    int height = 0;
    int bitCount = 0;
    uint32_t sizeImage = 0;
    int64_t avgTimePerFrame = 0;  // 100 ns units
};

// One enumerated device.
struct DsDeviceRecord {
    int type = 0;
    std::string name;
    std::string devicePath;
    std::string identifier;
    int usable = 0;
    int noPin = 0;
    int integrated = 0;
};
using DsDeviceList = std::vector<DsDeviceRecord>;

// Graph events.
constexpr long EC_COMPLETE = 0x01;
constexpr long EC_USERABORT = 0x02;
constexpr long EC_ERRORABORT = 0x03;
