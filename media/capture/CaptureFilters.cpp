/*
 * Turns a V4L2 device into a source filter with DirectShow-style calls, and lets its inputs be
 * switched through a crossbar. CSourceFilter::Open opens the node, and LearnDevice then gathers
 * formats, sizes, rates and inputs once; later queries lean on these lists, while format, standard
 * and input changes go to the driver. CV4l2Crossbar holds a reference to the source and numbers
 * its pins from the source's input list. The HRESULT methods convert the driver's errno with
 * HresultFromErrno.
 */
#include "media/capture/CaptureFilters.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <numeric>

int IBaseFilter::Release() {
    // The result comes from fetch_sub and not from a second read of m_refs, which may be gone
    // after the delete or changed by another thread.
    int left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        delete this;
    }
    return left;
}

// YU12 and NV12 give 12 because four pixels share two chroma samples: 8 + 2 * 8 / 4 = 12. A type
// not listed gives 0, which makes LearnDevice report a sizeImage of 0.
int BitCountOf(uint32_t fourcc) {
    switch (fourcc) {
    case plat::kFourccBGR24:
    case plat::kFourccRGB24:
        return 24;
    case plat::kFourccBGR32:
        return 32;
    case plat::kFourccYUYV:
    case plat::kFourccYVYU:
    case plat::kFourccUYVY:
    case plat::kFourccRGB565:
    case plat::kFourccRGB555:
        return 16;
    case plat::kFourccYU12:
    case plat::kFourccNV12:
    case plat::kFourccY41P:
        return 12;
    default:
        return 0;
    }
}

namespace {

struct StdPair {
    long analog;
    uint64_t v4l2;
};
// One analog bit may stand for several V4L2 bits, so a round trip can widen the set: kStdPalB
// alone becomes AnalogVideo_PAL_B, which turns back into kStdPalB and kStdPalB1.
constexpr StdPair kStdMap[] = {
    {AnalogVideo_NTSC_M, plat::kStdNtscM | plat::kStdNtscMKR},
    {AnalogVideo_NTSC_M_J, plat::kStdNtscMJP},
    {AnalogVideo_NTSC_433, plat::kStdNtsc443},
    {AnalogVideo_PAL_B, plat::kStdPalB | plat::kStdPalB1},
    {AnalogVideo_PAL_D, plat::kStdPalD | plat::kStdPalD1 | plat::kStdPalK},
    {AnalogVideo_PAL_G, plat::kStdPalG},
    {AnalogVideo_PAL_H, plat::kStdPalH},
    {AnalogVideo_PAL_I, plat::kStdPalI},
    {AnalogVideo_PAL_M, plat::kStdPalM},
    {AnalogVideo_PAL_N, plat::kStdPalN},
    {AnalogVideo_PAL_60, plat::kStdPal60},
    {AnalogVideo_PAL_N_COMBO, plat::kStdPalNc},
    {AnalogVideo_SECAM_B, plat::kStdSecamB},
    {AnalogVideo_SECAM_D, plat::kStdSecamD},
    {AnalogVideo_SECAM_G, plat::kStdSecamG},
    {AnalogVideo_SECAM_H, plat::kStdSecamH},
    {AnalogVideo_SECAM_K, plat::kStdSecamK},
    {AnalogVideo_SECAM_K1, plat::kStdSecamK1},
    {AnalogVideo_SECAM_L, plat::kStdSecamL},
    {AnalogVideo_SECAM_L1, plat::kStdSecamLC},
};

int64_t IntervalTo100ns(const plat::V4l2Interval& i) {
    if (i.denominator == 0) {
        return 0;
    }
    // The 64-bit constant comes first so that the product is not cut to 32 bits, and the division
    // truncates: 1/30 s gives 333333 and 1001/30000 s gives 333666.
    return int64_t(10000000) * i.numerator / i.denominator;
}

// Only the haystack is lowered, so the needle must already be in lower case.
bool Contains(const std::string& haystack, const char* needle) {
    std::string h = haystack;
    std::transform(h.begin(), h.end(), h.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return h.find(needle) != std::string::npos;
}

}  // namespace

long AnalogBitsFromV4l2(uint64_t std) {
    long bits = 0;
    for (const StdPair& p : kStdMap) {
        if (std & p.v4l2) {
            bits |= p.analog;
        }
    }
    return bits;
}

uint64_t V4l2FromAnalogBits(long bits) {
    uint64_t std = 0;
    for (const StdPair& p : kStdMap) {
        if (bits & p.analog) {
            std |= p.v4l2;
        }
    }
    return std;
}

CSourceFilter::CSourceFilter(const plat::V4l2Ops& ops, const plat::Guid& clsid)
    : IBaseFilter(clsid), m_device(ops) {}

CSourceFilter* CSourceFilter::Open(const plat::V4l2Ops& ops, const std::string& devNode,
                                   const plat::Guid& clsid, int* err) {
    CSourceFilter* f = new CSourceFilter(ops, clsid);
    int e = f->m_device.Open(devNode);
    if (!e) {
        e = f->m_device.QueryCaps(&f->m_caps);
    }
    if (e) {
        *err = e;
        // Drops the only reference, which deletes the filter; on failure the caller gets no object
        // to release.
        f->Release();
        return nullptr;
    }
    f->LearnDevice();
    *err = 0;
    return f;
}

void CSourceFilter::LearnDevice() {
    m_device.EnumFormats(&m_formats);
    for (const plat::V4l2FormatDesc& fmt : m_formats) {
        if (fmt.fourcc == plat::kFourccDV) {
            m_isDV = true;
        }
        std::vector<plat::V4l2Size> sizes;
        // A format without listed sizes gets no capability but stays in m_formats, where
        // EnumMediaTypes can use it if no format at all has sizes.
        if (m_device.EnumFrameSizes(fmt.fourcc, &sizes) != 0) {
            continue;
        }
        for (const plat::V4l2Size& s : sizes) {
            StreamCaps caps;
            caps.mediaType.subtype = fmt.fourcc;
            caps.mediaType.formatType = FormatType::kVideoInfo;
            caps.mediaType.width = s.width;
            caps.mediaType.height = s.height;
            caps.mediaType.bitCount = BitCountOf(fmt.fourcc);
            // For 640x480 YUYV this is 640 * 480 * 16 / 8 = 614400 bytes.
            caps.mediaType.sizeImage = uint32_t(s.width * s.height * caps.mediaType.bitCount / 8);
            std::vector<plat::V4l2Interval> intervals;
            if (m_device.EnumFrameIntervals(fmt.fourcc, s.width, s.height, &intervals) == 0) {
                for (const plat::V4l2Interval& i : intervals) {
                    int64_t t = IntervalTo100ns(i);
                    if (t <= 0) {
                        continue;
                    }
                    // Zero marks an unset minimum, which is why intervals of 0 are skipped above.
                    // Intervals of 1/30 s and 1/15 s leave a range of 333333 to 666666.
                    caps.minFrameInterval = caps.minFrameInterval ? std::min(caps.minFrameInterval, t) : t;
                    caps.maxFrameInterval = std::max(caps.maxFrameInterval, t);
                }
            }
            m_capabilities.push_back(caps);
        }
    }
    m_device.EnumInputs(&m_inputs);
    std::vector<plat::V4l2Standard> standards;
    m_hasAnalogDecoder = m_device.EnumStandards(&standards) == 0 && !standards.empty();
    bool analogInput = false;
    for (const plat::V4l2Input& in : m_inputs) {
        if (in.type == plat::V4l2InputType::kTuner || in.stdSet != 0) {
            analogInput = true;
        }
    }
    // A single plain input needs no switch; one tuner or one input with analog standards is enough
    // to get one, but a DV device never does.
    m_hasCrossbar = !m_isDV && (m_inputs.size() >= 2 || analogInput);
}

bool CSourceFilter::GetStreamCaps(int index, StreamCaps* caps) const {
    if (index < 0 || index >= int(m_capabilities.size())) {
        return false;
    }
    *caps = m_capabilities[size_t(index)];
    return true;
}

std::vector<AmMediaType> CSourceFilter::EnumMediaTypes() {
    std::vector<AmMediaType> types;
    if (!m_capabilities.empty()) {
        for (const StreamCaps& c : m_capabilities) {
            types.push_back(c.mediaType);
        }
        return types;
    }
    plat::V4l2PixFormat cur;
    if (m_device.GetFormat(&cur) != 0) {
        return types;
    }
    for (const plat::V4l2FormatDesc& fmt : m_formats) {
        plat::V4l2PixFormat tried;
        // With no sizes listed, each format is tried at the current picture size. A driver may
        // answer with another pixel format than asked, so only an exact match counts, and the size
        // it offers is taken.
        if (m_device.TryFormat(fmt.fourcc, cur.width, cur.height, &tried) != 0 || tried.fourcc != fmt.fourcc) {
            continue;
        }
        AmMediaType mt;
        mt.subtype = fmt.fourcc;
        mt.formatType = FormatType::kVideoInfo;
        mt.width = tried.width;
        mt.height = tried.height;
        mt.bitCount = BitCountOf(fmt.fourcc);
        mt.sizeImage = tried.sizeImage;
        types.push_back(mt);
    }
    return types;
}

HRESULT CSourceFilter::SetFormat(const AmMediaType& mt, bool exactSize) {
    if (!mt.video || mt.width <= 0 || mt.height <= 0) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    plat::V4l2PixFormat got;
    int err = m_device.SetFormat(mt.subtype, mt.width, mt.height, &got);
    if (err) {
        return HresultFromErrno(err);
    }
    // The driver may adjust what it was asked for and still report success, so the outcome is
    // compared. The device keeps the adjusted format even when the type is refused here.
    if (got.fourcc != mt.subtype || (exactSize && (got.width != mt.width || got.height != mt.height))) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    if (mt.avgTimePerFrame > 0) {
        // A driver without rate control keeps its own rate; that is no refusal.
        uint32_t num = uint32_t(mt.avgTimePerFrame), den = 10000000;
        // Reduces the 100 ns count to a fraction of a second: 400000 over 10000000 becomes 1/25.
        uint32_t g = std::gcd(num, den);
        m_device.SetFrameInterval({num / g, den / g});
    }
    return S_OK;
}

HRESULT CSourceFilter::GetFormat(AmMediaType* mt) {
    plat::V4l2PixFormat cur;
    int err = m_device.GetFormat(&cur);
    if (err) {
        return HresultFromErrno(err);
    }
    *mt = AmMediaType{};
    mt->subtype = cur.fourcc;
    mt->formatType = FormatType::kVideoInfo;
    mt->width = cur.width;
    mt->height = cur.height;
    mt->bitCount = BitCountOf(cur.fourcc);
    mt->sizeImage = cur.sizeImage;
    plat::V4l2Interval interval;
    if (m_device.GetFrameInterval(&interval) == 0) {
        mt->avgTimePerFrame = IntervalTo100ns(interval);
    }
    return S_OK;
}

HRESULT CSourceFilter::GetTVFormat(long* format) {
    if (!m_hasAnalogDecoder) {
        return E_NOINTERFACE;
    }
    uint64_t std = 0;
    int err = m_device.GetStandard(&std);
    if (err) {
        return HresultFromErrno(err);
    }
    *format = AnalogBitsFromV4l2(std);
    return S_OK;
}

HRESULT CSourceFilter::GetAvailableTVFormats(long* formats) {
    if (!m_hasAnalogDecoder) {
        return E_NOINTERFACE;
    }
    std::vector<plat::V4l2Standard> standards;
    int err = m_device.EnumStandards(&standards);
    if (err) {
        return HresultFromErrno(err);
    }
    long bits = 0;
    for (const plat::V4l2Standard& s : standards) {
        bits |= AnalogBitsFromV4l2(s.id);
    }
    *formats = bits;
    return S_OK;
}

HRESULT CSourceFilter::PutTVFormat(long format) {
    if (!m_hasAnalogDecoder) {
        return E_NOINTERFACE;
    }
    return HresultFromErrno(m_device.SetStandard(V4l2FromAnalogBits(format)));
}

HRESULT CSourceFilter::GetInputSignal(long* signal) {
    if (!m_isDV) {
        return E_NOINTERFACE;
    }
    uint64_t std = 0;
    // The standard detected on the input is preferred; when detection fails or finds nothing, the
    // configured one is used.
    if (m_device.QueryStandard(&std) != 0 || std == 0) {
        int err = m_device.GetStandard(&std);
        if (err) {
            return HresultFromErrno(err);
        }
    }
    if (std & plat::kStd525_60) {
        *signal = 5038;
    } else if (std & plat::kStd625_50) {
        *signal = 5040;
    } else {
        *signal = 5042;
    }
    return S_OK;
}

CV4l2Crossbar::CV4l2Crossbar(CSourceFilter* source) : IBaseFilter(CLSID_V4l2Source), m_source(source) {
    m_source->AddRef();
    for (const plat::V4l2Input& in : m_source->Inputs()) {
        // Each set bit names an audio input by index, kept once in the order first met. Two video
        // inputs with sets 0x1 and 0x3 give the list 0, 1, so the sound sits at input pins 2 and
        // 3.
        for (uint32_t a = 0; a < 32; ++a) {
            if ((in.audioSet & (1u << a)) &&
                std::find(m_audioInputs.begin(), m_audioInputs.end(), a) == m_audioInputs.end()) {
                m_audioInputs.push_back(a);
            }
        }
    }
}

CV4l2Crossbar::~CV4l2Crossbar() { m_source->Release(); }

// The first match wins, so the order matters: a name such as "Component RGB" is component (5), not
// RGB (4), and "USB Composite" is composite (2), not USB (11).
long CV4l2Crossbar::PhysicalTypeOf(const plat::V4l2Input& input) {
    if (input.type == plat::V4l2InputType::kTuner) {
        return 1;  // Video Tuner
    }
    const std::string& n = input.name;
    if (Contains(n, "composite") || Contains(n, "cvbs")) return 2;
    if (Contains(n, "s-video") || Contains(n, "svideo") || Contains(n, "s video")) return 3;
    if (Contains(n, "component") || Contains(n, "ypbpr")) return 5;
    if (Contains(n, "rgb") || Contains(n, "vga")) return 4;
    if (Contains(n, "sdi")) return 6;
    if (Contains(n, "hdmi") || Contains(n, "dvi")) return 7;
    if (Contains(n, "1394")) return 10;
    if (Contains(n, "usb") || Contains(n, "camera")) return 11;
    return 9;  // Video AUX
}

HRESULT CV4l2Crossbar::GetPinCounts(long* outputs, long* inputs) {
    if (!outputs || !inputs) {
        return E_POINTER;
    }
    *inputs = long(m_source->Inputs().size() + m_audioInputs.size());
    *outputs = m_audioInputs.empty() ? 1 : 2;
    return S_OK;
}

// S_FALSE means that the output exists but the input is not one it can take; a missing output is
// E_INVALIDARG.
HRESULT CV4l2Crossbar::CanRoute(long output, long input) {
    long videoInputs = long(m_source->Inputs().size());
    if (output == 0) {
        return (input >= 0 && input < videoInputs) ? S_OK : S_FALSE;
    }
    if (output == 1 && !m_audioInputs.empty()) {
        return (input >= videoInputs && input < videoInputs + long(m_audioInputs.size())) ? S_OK : S_FALSE;
    }
    return E_INVALIDARG;
}

HRESULT CV4l2Crossbar::Route(long output, long input) {
    HRESULT can = CanRoute(output, input);
    if (can != S_OK) {
        // S_FALSE is a success code, so it is turned into an error here; otherwise callers would
        // think the route was made.
        return Failed(can) ? can : E_INVALIDARG;
    }
    long videoInputs = long(m_source->Inputs().size());
    if (output == 0) {
        // Pins count positions in the lists, while the driver wants its own numbers, hence the
        // index field here and the lookup in m_audioInputs below.
        return HresultFromErrno(m_source->Device().SetInput(m_source->Inputs()[size_t(input)].index));
    }
    return HresultFromErrno(m_source->Device().SetAudioInput(m_audioInputs[size_t(input - videoInputs)]));
}

HRESULT CV4l2Crossbar::GetCrossbarPinInfo(bool isInput, long index, long* related, long* physicalType) {
    if (!related || !physicalType) {
        return E_POINTER;
    }
    long videoInputs = long(m_source->Inputs().size());
    long audioInputs = long(m_audioInputs.size());
    if (isInput) {
        if (index >= 0 && index < videoInputs) {
            const plat::V4l2Input& in = m_source->Inputs()[size_t(index)];
            *physicalType = PhysicalTypeOf(in);
            *related = -1;
            // The first listed audio input that the video input names is its partner. With two
            // video inputs, audio list 0, 1 and audioSet 0x2, bit 1 matches at position 1, so the
            // related pin is 3.
            for (long a = 0; a < audioInputs; ++a) {
                if (in.audioSet & (1u << m_audioInputs[size_t(a)])) {
                    *related = videoInputs + a;
                    break;
                }
            }
            return S_OK;
        }
        if (index >= videoInputs && index < videoInputs + audioInputs) {
            *physicalType = 4097;  // Audio Line
            *related = -1;
            return S_OK;
        }
        return E_INVALIDARG;
    }
    if (index == 0) {
        *physicalType = 12;  // Video Decoder
        *related = audioInputs ? 1 : -1;
        return S_OK;
    }
    if (index == 1 && audioInputs) {
        *physicalType = 4105;  // Audio Decoder
        *related = 0;
        return S_OK;
    }
    return E_INVALIDARG;
}
