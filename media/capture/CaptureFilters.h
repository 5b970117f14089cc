#pragma once

// The filters of a capture path: a reference-counted base, the V4L2 source
// (one opened device node with its stream configuration, analog decoder,
// transport and input routing facets) and the input switch that stands in for
// a crossbar. All of them are used on the host's thread; the source's device
// is read by the streaming thread while the path runs.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/capture/DsTypes.h"
#include "platform/v4l2/V4l2Device.h"

class CFilterGraph;

class IBaseFilter {
public:
    explicit IBaseFilter(const plat::Guid& clsid) : m_clsid(clsid) {}
    IBaseFilter(const IBaseFilter&) = delete;
    IBaseFilter& operator=(const IBaseFilter&) = delete;

    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    // Deletes the filter with the last reference; the count left.
    int Release();
    const plat::Guid& GetClassID() const { return m_clsid; }

    // Name given when the filter was added to a graph.
    const std::string& GraphName() const { return m_graphName; }
    void SetGraphName(const std::string& name) { m_graphName = name; }

protected:
    virtual ~IBaseFilter() = default;

private:
    std::atomic<int> m_refs{1};
    plat::Guid m_clsid;
    std::string m_graphName;
};

template <typename T>
inline void SafeRelease(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// One capability of the capture output: a picture type with the range of
// frame intervals the driver reports for it (100 ns units, 0 when unknown).
struct StreamCaps {
    AmMediaType mediaType;
    int64_t minFrameInterval = 0;
    int64_t maxFrameInterval = 0;
};

// Route switch over the device's inputs: video inputs first, then the audio
// inputs they name; output 0 is the video decoder, output 1 the audio decoder
// when there is sound. Physical types as the connectors' usual numbering.
class IAMCrossbar {
public:
    virtual HRESULT GetPinCounts(long* outputs, long* inputs) = 0;
    virtual HRESULT CanRoute(long output, long input) = 0;
    virtual HRESULT Route(long output, long input) = 0;
    virtual HRESULT GetCrossbarPinInfo(bool isInput, long index, long* related, long* physicalType) = 0;
    // The crossbar whose output feeds input `input`, with that output's index;
    // null when the input is a connector of the machine.
    virtual IAMCrossbar* UpstreamOfInput(long input, long* upstreamOutput) = 0;
    virtual void AddRefCrossbar() = 0;
    virtual void ReleaseCrossbar() = 0;

protected:
    virtual ~IAMCrossbar() = default;
};

class CSourceFilter : public IBaseFilter {
public:
    // Opens devNode with the ops table; null with *err set when it cannot be
    // opened or is no capture device. One reference.
    static CSourceFilter* Open(const plat::V4l2Ops& ops, const std::string& devNode,
                               const plat::Guid& clsid, int* err);

    plat::V4l2Device& Device() { return m_device; }
    const std::string& CardName() const { return m_caps.card; }

    // Facts learnt when the device was opened.
    bool HasCaptureOutput() const { return m_caps.capture; }
    bool IsDV() const { return m_isDV; }
    bool HasAnalogDecoder() const { return m_hasAnalogDecoder; }
    bool HasCrossbar() const { return m_hasCrossbar; }

    // Stream configuration of the capture output.
    int GetNumberOfCapabilities() const { return int(m_capabilities.size()); }
    bool GetStreamCaps(int index, StreamCaps* caps) const;
    // Picture types without rates: one per pixel format and size, or, for a
    // driver that lists no sizes, one per pixel format at the size it offers.
    std::vector<AmMediaType> EnumMediaTypes();
    // Accepted only when the driver takes the pixel format (and, with
    // exactSize, the size) as they are; a rate in the type is applied when
    // the driver controls rates.
    HRESULT SetFormat(const AmMediaType& mt, bool exactSize = true);
    HRESULT GetFormat(AmMediaType* mt);

    // Analog video decoder, in the standard bits of the analog decoder interface.
    HRESULT GetTVFormat(long* format);
    HRESULT GetAvailableTVFormats(long* formats);
    HRESULT PutTVFormat(long format);

    // Transport of a DV camcorder: input signal as 5038..5041 (525/60 and
    // 625/50 families), from the device's standard.
    HRESULT GetInputSignal(long* signal);

    const std::vector<plat::V4l2Input>& Inputs() const { return m_inputs; }

private:
    CSourceFilter(const plat::V4l2Ops& ops, const plat::Guid& clsid);
    ~CSourceFilter() override = default;
    void LearnDevice();

    plat::V4l2Device m_device;
    plat::V4l2Caps m_caps;
    std::vector<StreamCaps> m_capabilities;
    std::vector<plat::V4l2FormatDesc> m_formats;
    std::vector<plat::V4l2Input> m_inputs;
    bool m_isDV = false;
    bool m_hasAnalogDecoder = false;
    bool m_hasCrossbar = false;
};

// Input switch of a source with several inputs, a tuner or analog inputs.
class CV4l2Crossbar : public IBaseFilter, public IAMCrossbar {
public:
    explicit CV4l2Crossbar(CSourceFilter* source);  // holds a reference to the source

    HRESULT GetPinCounts(long* outputs, long* inputs) override;
    HRESULT CanRoute(long output, long input) override;
    HRESULT Route(long output, long input) override;
    HRESULT GetCrossbarPinInfo(bool isInput, long index, long* related, long* physicalType) override;
    IAMCrossbar* UpstreamOfInput(long, long*) override { return nullptr; }
    void AddRefCrossbar() override { AddRef(); }
    void ReleaseCrossbar() override { Release(); }

    static long PhysicalTypeOf(const plat::V4l2Input& input);

private:
    ~CV4l2Crossbar() override;

    CSourceFilter* m_source;
    std::vector<uint32_t> m_audioInputs;  // audio input indexes, in pin order
};

// Bits per pixel of a picture type, 0 for compressed ones.
int BitCountOf(uint32_t fourcc);

// Analog standards: decoder-interface bits <-> V4L2 standard bits.
long AnalogBitsFromV4l2(uint64_t std);
uint64_t V4l2FromAnalogBits(long bits);

// Standard bits of the analog decoder interface.
enum : long {
    AnalogVideo_None = 0,
    AnalogVideo_NTSC_M = 0x1, AnalogVideo_NTSC_M_J = 0x2, AnalogVideo_NTSC_433 = 0x4,
    AnalogVideo_PAL_B = 0x10, AnalogVideo_PAL_D = 0x20, AnalogVideo_PAL_G = 0x40,
    AnalogVideo_PAL_H = 0x80, AnalogVideo_PAL_I = 0x100, AnalogVideo_PAL_M = 0x200,
    AnalogVideo_PAL_N = 0x400, AnalogVideo_PAL_60 = 0x800,
    AnalogVideo_SECAM_B = 0x1000, AnalogVideo_SECAM_D = 0x2000, AnalogVideo_SECAM_G = 0x4000,
    AnalogVideo_SECAM_H = 0x8000, AnalogVideo_SECAM_K = 0x10000, AnalogVideo_SECAM_K1 = 0x20000,
    AnalogVideo_SECAM_L = 0x40000, AnalogVideo_SECAM_L1 = 0x80000,
    AnalogVideo_PAL_N_COMBO = 0x100000,
};
