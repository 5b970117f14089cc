#pragma once

// The DV camcorder part of a capture path: a splitter and a decoder between
// the camcorder's DV stream and the sink, the decoded picture size, optional
// sound routing, and the camcorder's signal standard. Host thread, except
// the decoding, which runs on the streaming thread.

#include <cstdint>
#include <vector>

#include "media/capture/CaptureGraph.h"

class CDumpFilter;

// DV decoding (libavcodec) into bottom-up RGB24 at full, half, quarter or
// eighth size.
class CDVDecoder : public IBaseFilter, public IPathStage {
public:
    CDVDecoder();
    // DVRESOLUTION_FULL (1000), _HALF (1001), _QUARTER (1002), _DC (1003).
    void SetResolution(int resolution) { m_resolution = resolution; }
    int Resolution() const { return m_resolution; }
    bool OutputFor(const plat::V4l2PixFormat& in, AmMediaType* out) override;
    bool Process(const uint8_t* data, size_t length, const plat::V4l2PixFormat& in,
                 std::vector<uint8_t>* out) override;

private:
    ~CDVDecoder() override;
    int Divisor() const;
    struct Codec;
    Codec* m_codec = nullptr;
    int m_resolution = 1000;
};

// The splitter only separates the camcorder's stream; its video passes on
// unchanged and its sound output exists when the source delivers sound.
class CDVSplitter : public IBaseFilter {
public:
    CDVSplitter() : IBaseFilter(CLSID_DVSplitter) {}

private:
    ~CDVSplitter() override = default;
};

class CDVCapture {
public:
    CDVCapture(CFilterGraph* graph, CSourceFilter* source);
    virtual ~CDVCapture();
    CDVCapture(const CDVCapture&) = delete;
    CDVCapture& operator=(const CDVCapture&) = delete;

    int Create();
    int AdjustOutput(int width);
    int ConnectToDump(CDumpFilter* sink);
    int ConnectAudioCap();
    void Teardown();

    // 1 NTSC (525/60), 2 PAL (625/50), 4 not recognised, 0 the reading failed.
    static int GetSignalResolution(CSourceFilter* filter);
    int SignalResolution() const { return GetSignalResolution(mFilter); }

private:
    CFilterGraph* mGraph;
    CSourceFilter* mFilter;
    bool m_hasTransport = false;
    CDVDecoder* mDVVideoDecoder = nullptr;
    CDVSplitter* mDVSplitter = nullptr;
    CDumpFilter* pDumpFilter = nullptr;
};
