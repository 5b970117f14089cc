/*
 * Ends a capture path: samples enter through the pin's Receive, and those that pass the checks,
 * the thinning and the time gate are turned if needed and given to the callback adaptor.
 * CreateDumpDevice builds three linked objects: a CDump with the locks and the running flag, the
 * filter that the caller references, and the pin. Releasing the last filter reference takes all
 * three down. Nothing is delivered until Run sets the running flag, and the receive lock keeps
 * samples and connection changes apart.
 */
#include "media/capture/Dump.h"

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/rotate_argb.h>

#include <cstdlib>
#include <new>

#include "common/MyBufferMgr.h"
#include "media/capture/FramefeedAdaptor.h"
#include "platform/sys/SysInfo.h"

namespace {
// At most one picture per this many milliseconds reaches the host.
constexpr uint32_t kMinDeliveryGapMs = 25;
}  // namespace

// Keeps a reference to the owner's receive lock, so the owner must outlive the pin; it does,
// because CDump deletes the pin in its own destructor. The format type kNone marks both media
// types as not yet set.
CDumpInputPin::CDumpInputPin(CDump* owner, int deviceIndex, CVideoFrameCallbackAdaptor* callback)
    : m_owner(owner), m_receiveLock(owner->ReceiveLock()), m_deviceIndex(deviceIndex), m_callback(callback) {
    m_connectionType.formatType = FormatType::kNone;
    m_mt.formatType = FormatType::kNone;
}

CDumpInputPin::~CDumpInputPin() {
    AlignedFree16(m_work[0]);
    AlignedFree16(m_work[1]);
}

HRESULT CDumpInputPin::CheckMediaType(const AmMediaType& mt) {
    return (mt.video && mt.subtype == plat::kFourccBGR24) ? S_OK : E_FAIL;
}

HRESULT CDumpInputPin::ReceiveConnection(const AmMediaType& mt) {
    HRESULT hr = CheckMediaType(mt);
    if (hr != S_OK) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    std::lock_guard<std::mutex> lock(m_receiveLock);
    m_connectionType = mt;
    // Clearing the current type makes the next Receive copy the new connection type; otherwise
    // samples would still be read with the type of the former connection.
    m_mt = AmMediaType{};
    m_mt.formatType = FormatType::kNone;
    m_connected = true;
    return S_OK;
}

HRESULT CDumpInputPin::EndOfStream() {
    // Taking the lock makes this wait until a sample being received has been dealt with.
    std::lock_guard<std::mutex> lock(m_receiveLock);
    return S_OK;
}

// Settles the rate reported to the host, with 0 becoming 10 and anything above 29 becoming 30, and
// decides whether to keep the sample. Only DV streams are thinned, by counting samples: at 29.97 a
// second, rate 15 keeps every second one, about 15 a second, and at 25 a second, rate 8 keeps
// every third, about 8.3.
bool CDumpInputPin::Thin(const DumpDeviceValues& v, int* reportedRate) {
    int rate = v.frameRate;
    if (rate == 0) {
        rate = 10;
    } else if (rate > 29) {
        rate = 30;
    }
    *reportedRate = rate;
    if (v.deviceType != DT_DV) {
        return true;
    }
    // Counts every DV sample that gets here, kept or not, since the remainders below depend on an
    // unbroken count.
    int n = ++m_dvCounter;
    if (v.dvNtsc) {  // 29.97 samples a second
        switch (rate) {
        case 6: return n % 5 == 0;
        case 15: return n % 2 == 0;
        case 30: return true;
        default: return n % 3 == 0;
        }
    }
    switch (rate) {  // 25 samples a second
    case 5: return n % 5 == 0;
    case 8: return n % 3 == 0;
    case 25: return true;
    default: return n % 2 == 0;
    }
}

// The buffers only grow and are reused between samples. Their contents are lost when they are
// replaced.
bool CDumpInputPin::EnsureWorkBuffers(size_t bytes) {
    if (m_workBytes >= bytes && m_work[0] && m_work[1]) {
        return true;
    }
    AlignedFree16(m_work[0]);
    AlignedFree16(m_work[1]);
    m_work[0] = static_cast<uint8_t*>(AlignedMalloc16(int32_t(bytes)));
    m_work[1] = static_cast<uint8_t*>(AlignedMalloc16(int32_t(bytes)));
    if (!m_work[0] || !m_work[1]) {
        // Both go if either allocation failed, so the buffers are always both present or both
        // null, and the next call tries again.
        AlignedFree16(m_work[0]);
        AlignedFree16(m_work[1]);
        m_work[0] = m_work[1] = nullptr;
        m_workBytes = 0;
        return false;
    }
    m_workBytes = bytes;
    return true;
}

// Works in 32-bit ARGB, the layout the libyuv rotation takes, then packs the result to 24 bits. A
// 640x480 picture turned by 90 comes out as 480x640 with size 480 * 640 * 3 = 921600. Other angles
// return the input and leave the sizes alone.
uint8_t* CDumpInputPin::Rotate(uint8_t* data, int angle, int* width, int* height, int* bitCount,
                               uint32_t* size) {
    libyuv::RotationMode mode;
    switch (angle) {
    case 90: mode = libyuv::kRotate90; break;
    case 180: mode = libyuv::kRotate180; break;
    case 270: mode = libyuv::kRotate270; break;
    default: return data;
    }
    const int w = *width, h = std::abs(*height);
    if (w <= 0 || h <= 0 || (*bitCount != 24 && *bitCount != 32)) {
        return nullptr;
    }
    const int outW = (angle == 180) ? w : h;
    const int outH = (angle == 180) ? h : w;
    // Four bytes a pixel is the largest layout used here, and a turn keeps the pixel count, so one
    // size fits both buffers.
    if (!EnsureWorkBuffers(size_t(w) * size_t(h) * 4)) {
        return nullptr;
    }
    if (*bitCount == 24) {
        libyuv::RGB24ToARGB(data, w * 3, m_work[0], w * 4, w, h);
        libyuv::ARGBRotate(m_work[0], w * 4, m_work[1], outW * 4, w, h, mode);
    } else {
        libyuv::ARGBRotate(data, w * 4, m_work[1], outW * 4, w, h, mode);
    }
    // The first buffer can be written again because the rotation has already read it. The result
    // stays valid only until the next turned picture.
    libyuv::ARGBToRGB24(m_work[1], outW * 4, m_work[0], outW * 3, outW, outH);
    *width = outW;
    *height = outH;
    *bitCount = 24;
    *size = uint32_t(outW) * uint32_t(outH) * 3;
    return m_work[0];
}

// Samples dropped on purpose return S_OK, so the source does not take a drop for an error. The
// callback runs with the receive lock held and must not call back into this pin's locking methods.
HRESULT CDumpInputPin::Receive(const MediaSample& sample) {
    std::lock_guard<std::mutex> lock(m_receiveLock);
    if (!m_owner->Running() || sample.preroll) {
        return S_OK;
    }
    if (!sample.data) {
        return E_POINTER;
    }
    uint8_t* data = const_cast<uint8_t*>(sample.data);
    if (m_mt.formatType == FormatType::kNone) {
        m_mt = m_connectionType;
    }
    if (sample.newType) {
        // The new type replaces the current one for this sample and those after it, not just for
        // one picture.
        m_mt = *sample.newType;
    }
    if (m_mt.formatType != FormatType::kVideoInfo && m_mt.formatType != FormatType::kVideoInfo2) {
        return S_OK;
    }
    DumpDeviceValues v;
    if (!m_callback || !m_callback->GetDumpDeviceValues(m_deviceIndex, &v)) {
        return S_OK;
    }
    int rate = 0;
    if (!Thin(v, &rate)) {
        return S_OK;
    }
    int width = m_mt.width, height = m_mt.height, bitCount = m_mt.bitCount;
    uint32_t size = m_mt.sizeImage ? m_mt.sizeImage : uint32_t(sample.actualLength);
    uint32_t now = plat::TickCount();
    // Unsigned subtraction stays right when the tick count wraps: last 0xFFFFFFF0 and now 5 give
    // 21, which is under 25, so the sample is dropped.
    if (now - m_lastDelivery < kMinDeliveryGapMs) {
        return S_OK;
    }
    int angle = v.integrated ? v.orientation : 0;
    uint8_t* picture = Rotate(data, angle, &width, &height, &bitCount, &size);
    if (!picture) {
        return S_OK;
    }
    m_callback->OnVideoFrame(m_deviceIndex, now, width, height, rate, v.traffic, bitCount, picture, size);
    // Set only after a delivery, so a picture that could not be turned does not hold back the next
    // one.
    m_lastDelivery = now;
    m_delivered.fetch_add(1, std::memory_order_relaxed);
    return S_OK;
}

CDumpInputPin* CDumpFilter::GetPin(int index) { return index == 0 ? m_owner->Pin() : nullptr; }

HRESULT CDumpFilter::Run() {
    std::lock_guard<std::mutex> lock(m_owner->FilterLock());
    m_owner->SetRunning(true);
    return S_OK;
}

// Leaves the running flag as it is: only Run and Stop change whether samples are delivered.
HRESULT CDumpFilter::Pause() {
    std::lock_guard<std::mutex> lock(m_owner->FilterLock());
    return S_OK;
}

HRESULT CDumpFilter::Stop() {
    std::lock_guard<std::mutex> lock(m_owner->FilterLock());
    m_owner->SetRunning(false);
    return S_OK;
}

// The owner is freed here, and its destructor deletes the pin but not the filter, which is already
// being destroyed.
CDumpFilter::~CDumpFilter() {
    m_owner->DetachFilter();
    delete m_owner;
}

CDump::CDump(int deviceIndex, CVideoFrameCallbackAdaptor* callback)
    : m_filter(new CDumpFilter(this)), m_pin(new CDumpInputPin(this, deviceIndex, callback)) {}

CDump::~CDump() { delete m_pin; }

// The caller gets only the filter and must release it; that release also frees the CDump and its
// pin.
HRESULT CreateDumpDevice(CDumpFilter** filter, int deviceIndex, CVideoFrameCallbackAdaptor* callback) {
    if (!filter) {
        return E_POINTER;
    }
    CDump* dump = new (std::nothrow) CDump(deviceIndex, callback);
    if (!dump) {
        *filter = nullptr;
        return E_FAIL;
    }
    *filter = dump->Filter();
    return S_OK;
}
