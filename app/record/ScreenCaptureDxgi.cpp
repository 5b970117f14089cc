/*
 * Maintains a top-down 24-bit picture of one screen rectangle from the regions reported as
 * changed, and hands out bottom-up copies. A grab runs from CaptureScreenFrame through
 * GetNextFrame to GetGDIImage: changed root regions land in m_regions, their clipped parts in
 * m_inside, the fetched 32-bit pixels in m_pStaging and the converted ones in m_pPicture. The
 * colour correction then walks the same m_inside parts, so it has to follow the conversion of that
 * frame. InitScreenCapture must have succeeded, since a grab without m_pPicture fails.
 */
#include "app/record/ScreenCaptureDxgi.h"

#include <libyuv/convert_from_argb.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "app/core/Log.h"
#include "common/MyBufferMgr.h"
#include "platform/sys/SysInfo.h"

namespace {

// Longest wait for a change of the screen on one grab.
constexpr int kChangeWaitMs = 5;

// Each changed region costs one round trip to the server; past this many
// regions within the rectangle their bounding box is fetched in one.
constexpr size_t kMaxSeparateRegions = 32;

// Works on half-open edges, so rectangles that merely touch give an empty Rect, which GetNextFrame
// drops by its width. Spans 10..30 and 25..45 give left 25, right 30, width 5.
xshm::Rect Intersect(const xshm::Rect& a, const xshm::Rect& b) {
    const int left = std::max(a.x, b.x);
    const int top = std::max(a.y, b.y);
    const int right = std::min(a.x + a.width, b.x + b.width);
    const int bottom = std::min(a.y + a.height, b.y + b.height);
    if (right <= left || bottom <= top) return xshm::Rect{};
    return xshm::Rect{left, top, right - left, bottom - top};
}

// The difference is cut to 32 bits, so it stays right when the tick counter wraps between the two
// readings.
inline int Elapsed(uint32_t since) { return static_cast<int>(plat::TickCount() - since); }

}  // namespace

CDxgiScreenCapture::CDxgiScreenCapture() {
    // The correction as two lookup tables over the 0..255 input values.
    if (m_overlayStrength) {
        // With strength 51 the factor is 255 / 204 = 1.25.
        const double k = 255.0 / (255 - m_overlayStrength);
        // Integer division: 204 * 51 / 255 is 40.8 and becomes 40.
        const int greenLoss = m_overlayLevel * m_overlayStrength / 255;
        for (int v = 0; v < 256; ++v) {
            m_blueRedMap[v] = static_cast<uint8_t>(std::clamp(static_cast<int>(v * k), 0, 255));
            // The clamp catches both ends: green 100 becomes (100 - 40) * 1.25 = 75, while green
            // 30 would go negative and becomes 0. In the other map 100 becomes 125 and anything
            // from 204 up becomes 255.
            m_greenMap[v] = static_cast<uint8_t>(std::clamp(static_cast<int>((v - greenLoss) * k), 0, 255));
        }
    }
}

CDxgiScreenCapture::~CDxgiScreenCapture() { ReleaseScreenCapture(); }

int CDxgiScreenCapture::InitScreenCapture(int x, int y, int width, int height) {
    ReleaseScreenCapture();
    m_x = x;
    m_y = y;
    m_width = width;
    m_height = height;
    // The product is formed in 64 bits so that the 32-bit byte count below cannot overflow.
    if (width > 0 && height > 0 && int64_t(width) * height * 4 <= INT32_MAX) {
        const int32_t bytes = width * height * 4;
        m_pPicture = static_cast<uint8_t*>(AlignedMalloc16(bytes));
        m_pStaging = static_cast<uint8_t*>(AlignedMalloc16(bytes));
        if (m_pPicture && m_pStaging) {
            // Rows are later copied whole, padding included, and the conversion writes pixels
            // only. Zeroing also leaves black whatever part of the rectangle the first, root-sized
            // region does not cover.
            std::memset(m_pPicture, 0, static_cast<size_t>(bytes));
            if (InitDxgi()) return 0;
        }
    }
    // Reached from every failed step. Dropping the half-built state leaves m_pPicture null, which
    // makes later grabs return -1.
    ReleaseScreenCapture();
    return -1;
}

bool CDxgiScreenCapture::InitDxgi() {
    std::string error;
    m_screen = xshm::ScreenSource::Open(&error);
    if (!m_screen) {
        LogError("lumo - %s() %s", LOG_FN, error.c_str());
        return false;
    }
    if (!m_screen->EnableDamage()) {
        LogError("lumo - %s() the X server reports no changes (DAMAGE)", LOG_FN);
        return false;
    }
    m_screen->Reserve(m_width, m_height);
    m_iScrnWidth = m_screen->RootWidth();
    m_iScrnHeight = m_screen->RootHeight();
    // DAMAGE tells of changes from now on, not of what is already on the screen, so the first grab
    // has to fetch everything.
    m_bWholeFirst = true;
    LogInfo("lumo - CDxgiScreenCapture::InitDxgi() m_iScrnWidth=%d m_iScrnHeight=%d", m_iScrnWidth, m_iScrnHeight);
    return true;
}

// Pointers are nulled after freeing, so a repeated call, such as the one at the start of
// InitScreenCapture, finds nothing left to free.
int CDxgiScreenCapture::ReleaseScreenCapture() {
    m_screen.reset();
    m_regions.clear();
    m_inside.clear();
    m_bWholeFirst = false;
    if (m_pPicture) {
        AlignedFree16(m_pPicture);
        m_pPicture = nullptr;
    }
    if (m_pStaging) {
        AlignedFree16(m_pStaging);
        m_pStaging = nullptr;
    }
    return 0;
}

// Has three outcomes: false for a failure, true with bHasNewImg false when the wait ran out, and
// true with bHasNewImg true when m_regions describes a new frame.
bool CDxgiScreenCapture::GetGDIImage(bool& bHasNewImg) {
    bHasNewImg = false;
    m_regions.clear();  // the frame acquired last
    if (!m_screen) return false;

    if (m_bWholeFirst) {
        m_bWholeFirst = false;
        // The region spans the root window; GetNextFrame cuts it down to the rectangle.
        m_regions.push_back(xshm::Rect{0, 0, m_iScrnWidth, m_iScrnHeight});
    } else {
        const xshm::ScreenSource::Change change = m_screen->WaitForChanges(kChangeWaitMs, &m_regions);
        if (change == xshm::ScreenSource::Change::kTimeout) {
            LogInfo("lumo - CDxgiScreenCapture::GetGDIImage() AcquireNextFrame timeout=%d", kChangeWaitMs);
            return true;
        }
        if (change == xshm::ScreenSource::Change::kFailed) {
            LogInfo("lumo - CDxgiScreenCapture::GetGDIImage() AcquireNextFrame failed=%d", -1);
            return false;
        }
    }

    const int count = static_cast<int>(m_regions.size());
    if (count > 0) {
        LogInfo("lumo - CDxgiScreenCapture::GetGDIImage() iMoveCount=%d iDirtyCount=%d iMetaCount=%d", 0, count,
                count);
        for (int i = 0; i < count; ++i)
            LogInfo("lumo - CDxgiScreenCapture::GetGDIImage() index=%d x=%d y=%d width=%d height=%d", i,
                    m_regions[i].x, m_regions[i].y, m_regions[i].width, m_regions[i].height);
    } else {
        LogInfo("lumo - CDxgiScreenCapture::GetGDIImage() TotalMetadataBufferSize=%d", 0);
    }
    // Also set when the list of regions is empty: the grab then succeeds with the picture
    // unchanged.
    bHasNewImg = true;
    return true;
}

// Brings m_pPicture up to date and leaves in m_inside the parts it rewrote, for
// ApplyOverlayCorrection. On false, be it a timeout, an error or a failed fetch, m_pPicture has
// not been touched.
bool CDxgiScreenCapture::GetNextFrame() {
    const uint32_t start = plat::TickCount();
    bool bHasNewImg = false;
    const bool ok = GetGDIImage(bHasNewImg);
    LogInfo("lumo - CDxgiScreenCapture::GetNextFrame() useTime=%d", Elapsed(start));
    if (!ok) {
        LogInfo("lumo - CDxgiScreenCapture::GetNextFrame() false");
        return false;
    }
    if (!bHasNewImg) {
        LogInfo("lumo - CDxgiScreenCapture::GetNextFrame() bHasNewImg=%d", 0);
        return false;
    }

    const xshm::Rect area{m_x, m_y, m_width, m_height};
    m_inside.clear();
    for (const xshm::Rect& region : m_regions) {
        const xshm::Rect part = Intersect(region, area);
        if (part.width > 0) m_inside.push_back(part);
    }

    // Copy the changed parts of the rectangle into the staging picture.
    const int stagingStride = m_width * 4;
    // Copies one part, given in root coordinates, to its place in the staging picture; the grabbed
    // rows are read as tightly packed. With the rectangle at (100, 50) and 800 wide, a part at
    // (110, 60) starts at byte 10 * 3200 + 10 * 4 = 32040.
    auto fetch = [&](const xshm::Rect& part) {
        const uint8_t* src = m_screen->Grab(part);
        if (!src) return false;
        for (int row = 0; row < part.height; ++row)
            std::memcpy(m_pStaging + size_t(part.y - m_y + row) * stagingStride + size_t(part.x - m_x) * 4,
                        src + size_t(row) * part.width * 4, size_t(part.width) * 4);
        return true;
    };
    bool fetched = true;
    if (m_inside.size() > kMaxSeparateRegions) {
        xshm::Rect box = m_inside.front();
        for (const xshm::Rect& part : m_inside) {
            // Right and bottom are taken before box.x and box.y move, because the old width counts
            // from the old corner. A box at 10, width 5, joined with a part at 2, width 4, keeps
            // right 15 and becomes x 2, width 13.
            const int right = std::max(box.x + box.width, part.x + part.width);
            const int bottom = std::max(box.y + box.height, part.y + part.height);
            box.x = std::min(box.x, part.x);
            box.y = std::min(box.y, part.y);
            box.width = right - box.x;
            box.height = bottom - box.y;
        }
        // The box fills staging only. m_inside still lists the separate parts, so pixels between
        // them are neither converted nor corrected again.
        fetched = fetch(box);
    } else {
        // fetch stands before the && so that one failed part does not keep the rest from being
        // fetched.
        for (const xshm::Rect& part : m_inside) fetched = fetch(part) && fetched;
    }
    LogInfo("lumo - CDxgiScreenCapture::GetNextFrame() useTime0=%d", Elapsed(start));
    if (!fetched) {
        LogInfo("lumo - CDxgiScreenCapture::GetNextFrame() false");
        m_inside.clear();
        return false;
    }
    LogInfo("lumo - CDxgiScreenCapture::GetNextFrame() useTime1=%d", Elapsed(start));

    // 32-bit to 24-bit, each changed part to its place in the picture.
    const int rowBytes = ScreenRowBytes(m_width);
    // Overwrites the corrected pixels of earlier frames with raw ones, which the correction then
    // expects. The two pictures differ in stride: at width 801 a staging row has 3204 bytes, a
    // 24-bit row 2404.
    for (const xshm::Rect& part : m_inside) {
        const int dx = part.x - m_x;
        const int dy = part.y - m_y;
        libyuv::ARGBToRGB24(m_pStaging + size_t(dy) * stagingStride + size_t(dx) * 4, stagingStride,
                            m_pPicture + size_t(dy) * rowBytes + size_t(dx) * 3, rowBytes, part.width,
                            part.height);
    }
    LogInfo("lumo - CDxgiScreenCapture::GetNextFrame() useTime2=%d", Elapsed(start));
    m_regions.clear();
    return true;
}

// Limited to the parts just converted, since a second run over the same pixels would compound:
// blue 100 becomes 125, then 156.
void CDxgiScreenCapture::ApplyOverlayCorrection() {
    const int rowBytes = ScreenRowBytes(m_width);
    for (const xshm::Rect& part : m_inside) {
        for (int row = 0; row < part.height; ++row) {
            uint8_t* p = m_pPicture + size_t(part.y - m_y + row) * rowBytes + size_t(part.x - m_x) * 3;
            for (int i = 0; i < part.width; ++i, p += 3) {
                p[0] = m_blueRedMap[p[0]];
                p[1] = m_greenMap[p[1]];
                p[2] = m_blueRedMap[p[2]];
            }
        }
    }
}

// The sizes are set before the grab, so they are filled in even when -1 is returned; pBuffer is
// written on success only. "No change within the wait" comes back as -1 too, like a real failure.
int CDxgiScreenCapture::CaptureScreenFrame(uint8_t* pBuffer, int* piSize, int* piWidth, int* piHeight) {
    const uint32_t start = plat::TickCount();
    const int rowBytes = ScreenRowBytes(m_width);
    *piWidth = m_width;
    *piHeight = m_height;
    *piSize = rowBytes * m_height;
    if (!m_pPicture || !GetNextFrame()) {
        LogInfo("lumo - CDxgiScreenCapture::CaptureScreenFrame() GetNextFrame false");
        return -1;
    }
    LogInfo("lumo - CDxgiScreenCapture::CaptureScreenFrame() useTime=%d", Elapsed(start));
    if (m_overlayStrength != 0) ApplyOverlayCorrection();
    // Turns the picture upside down: output row 0 is the last row of m_pPicture.
    for (int row = 0; row < m_height; ++row)
        std::memcpy(pBuffer + size_t(row) * rowBytes, m_pPicture + size_t(m_height - 1 - row) * rowBytes,
                    size_t(rowBytes));
    LogInfo("lumo - CDxgiScreenCapture::CaptureScreenFrame() useTime2=%d", Elapsed(start));
    return 0;
}

// This grabber draws no highlight, so the settings are dropped.
void CDxgiScreenCapture::SetMouseHighlight(bool, int, int, int, int) {}

void CDxgiScreenCapture::SetCaptureOrigin(int, int) {}
