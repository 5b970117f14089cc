/*
 * Grabs the full rectangle on every call, draws the highlight disc and the cursor into it, and
 * converts the result to bottom-up 24-bit rows or straight to I420 planes. InitScreenCapture must
 * come first: it opens the screen source and allocates the 24-bit buffer. Both capture calls and
 * WarmUp go through GrabWithCursor, which draws in place on the picture the screen source returns.
 * They treat a failed grab differently: the 24-bit path repeats its last picture, the I420 path
 * returns -1.
 */
#include "app/record/ScreenCaptureGdi.h"

#include <libyuv/convert.h>
#include <libyuv/convert_from_argb.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "app/core/Log.h"
#include "common/MyBufferMgr.h"

namespace screen_draw {

namespace {

// Adding 127 rounds to the nearest value: 200 over 100 at alpha 127 is 149.8 and gives 150, where
// plain truncation would give 149. Alpha 255 yields src exactly.
inline uint8_t Blend(int src, int dst, int alpha) {
    return static_cast<uint8_t>((src * alpha + dst * (255 - alpha) + 127) / 255);
}

}  // namespace

void FillCircle(uint8_t* bgrx, int width, int height, int left, int top, int diameter,
                int red, int green, int blue, int alpha) {
    if (diameter <= 0 || alpha <= 0) return;
    alpha = std::min(alpha, 255);
    const double radius = diameter / 2.0;
    const double cx = left + radius;
    const double cy = top + radius;
    // Pixels this far from the centre are wholly inside or outside the disc;
    // only the ring between is sampled (4 x 4 points a pixel).
    const double inner = radius - 0.7072;
    // The margin is just over half a pixel's diagonal, the farthest a pixel's corner lies from its
    // centre.
    const double outer = radius + 0.7072;
    // One extra pixel on every side takes in the soft edge. Both ends are inclusive after
    // clipping, and a disc wholly off the picture leaves an empty range.
    const int x0 = std::max(0, left - 1);
    const int x1 = std::min(width - 1, left + diameter + 1);
    const int y0 = std::max(0, top - 1);
    const int y1 = std::min(height - 1, top + diameter + 1);
    for (int y = y0; y <= y1; ++y) {
        uint8_t* row = bgrx + static_cast<size_t>(y) * width * 4;
        for (int x = x0; x <= x1; ++x) {
            const double dx = x - cx;
            const double dy = y - cy;
            const double dist2 = dx * dx + dy * dy;
            int a = 0;
            if (dist2 <= inner * inner) {
                a = alpha;
            } else if (dist2 < outer * outer) {
                int hits = 0;
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx) {
                        // The samples sit at -0.375, -0.125, 0.125 and 0.375 from the pixel centre
                        // on both axes.
                        const double px = dx - 0.375 + sx * 0.25;
                        const double py = dy - 0.375 + sy * 0.25;
                        if (px * px + py * py <= radius * radius) ++hits;
                    }
                // Coverage scales the opacity, with 8 added for rounding: alpha 127 with 8 of 16
                // hits gives 1024 / 16 = 64.
                a = (alpha * hits + 8) / 16;
            }
            if (a == 0) continue;
            uint8_t* p = row + x * 4;
            p[0] = Blend(blue, p[0], a);
            p[1] = Blend(green, p[1], a);
            p[2] = Blend(red, p[2], a);
        }
    }
}

// Clips to the picture while indexing the cursor from its own corner: with left = -5 the first
// pixel drawn is column 5 of the cursor.
void DrawCursor(uint8_t* bgrx, int width, int height, const xshm::CursorImage& cursor, int left, int top) {
    const int x0 = std::max(0, left);
    const int y0 = std::max(0, top);
    const int x1 = std::min(width, left + cursor.width);
    const int y1 = std::min(height, top + cursor.height);
    for (int y = y0; y < y1; ++y) {
        uint8_t* row = bgrx + static_cast<size_t>(y) * width * 4;
        const uint32_t* src = cursor.argb.data() + static_cast<size_t>(y - top) * cursor.width;
        for (int x = x0; x < x1; ++x) {
            const uint32_t s = src[x - left];
            const int a = s >> 24;
            if (a == 0) continue;
            uint8_t* p = row + x * 4;
            const int keep = 255 - a;
            // The source is premultiplied, so it is added as it is and only the picture is scaled.
            // Colour 128 at alpha 128 over 100 gives 128 + 50 = 178. The cap keeps a sum above 255
            // from wrapping round to a dark value.
            p[0] = static_cast<uint8_t>(std::min(255, int(s & 0xff) + (p[0] * keep + 127) / 255));
            p[1] = static_cast<uint8_t>(std::min(255, int((s >> 8) & 0xff) + (p[1] * keep + 127) / 255));
            p[2] = static_cast<uint8_t>(std::min(255, int((s >> 16) & 0xff) + (p[2] * keep + 127) / 255));
        }
    }
}

}  // namespace screen_draw

namespace {

// The highlight is a circle of this diameter centred on the cursor.
constexpr int kHighlightDiameter = 30;

}  // namespace

CGdiScreenCapture::CGdiScreenCapture() = default;

CGdiScreenCapture::~CGdiScreenCapture() { ReleaseScreenCapture(); }

int CGdiScreenCapture::InitScreenCapture(int x, int y, int width, int height) {
    ReleaseScreenCapture();
    m_x = x;
    m_y = y;
    m_width = width;
    m_height = height;
    if (width <= 0 || height <= 0) return -1;

    // Computed in 64 bits so that the limit test itself cannot overflow. Four bytes a pixel is
    // enough for the padded 24-bit rows as well: at width 5 a row takes 16 of the 20 bytes.
    const int64_t bytes = int64_t(width) * height * 4;
    if (bytes > INT32_MAX) return -1;
    m_pPixelBuffer = static_cast<uint8_t*>(AlignedMalloc16(static_cast<int32_t>(bytes)));
    if (!m_pPixelBuffer) return -1;
    // Cleared on its first use: a grabber that converts straight to I420
    // never touches it.
    m_bPixelBufferClear = false;

    std::string error;
    m_screen = xshm::ScreenSource::Open(&error);
    if (!m_screen) {
        LogError("lumo - %s() %s", LOG_FN, error.c_str());
        ReleaseScreenCapture();
        return -1;
    }
    m_iScreenWidth = m_screen->RootWidth();
    m_iScreenHeight = m_screen->RootHeight();
    m_screen->Reserve(width, height);

    const xshm::MonitorInfo monitor = m_screen->NearestMonitor();
    // Ratio of the monitor's mode size to its bounds, applied to the cursor position in
    // GrabWithCursor; a mode 3840 wide on bounds 1920 wide gives 2. Empty bounds fall back to 1
    // instead of dividing by zero.
    m_horzScale = monitor.bounds.width > 0 ? double(monitor.modeWidth) / monitor.bounds.width : 1.0;
    m_vertScale = monitor.bounds.height > 0 ? double(monitor.modeHeight) / monitor.bounds.height : 1.0;
    if (m_horzScale != m_vertScale)
        LogWarn("lumo - CGdiScreenCapture::InitScreenCapture() horzScale!=vertScale m_horzScale=%lf, m_vertScale=%lf",
                m_horzScale, m_vertScale);
    return 0;
}

// Afterwards both capture calls return -1 until the next successful InitScreenCapture.
int CGdiScreenCapture::ReleaseScreenCapture() {
    m_screen.reset();
    if (m_pPixelBuffer) {
        AlignedFree16(m_pPixelBuffer);
        m_pPixelBuffer = nullptr;
    }
    return 0;
}

// The order matters: the cursor is requested before the grab and read after it, and the disc is
// painted before the cursor so that the cursor stays on top.
uint8_t* CGdiScreenCapture::GrabWithCursor() {
    // The cursor's reply comes with the picture's: one wait for both.
    m_screen->RequestCursor();
    uint8_t* bgrx = m_screen->Grab(xshm::Rect{m_x, m_y, m_width, m_height});
    if (!bgrx) return nullptr;
    const bool hasCursor = m_screen->QueryCursor(&m_cursor);
    const int posX = static_cast<int>(m_cursor.x * m_horzScale);
    const int posY = static_cast<int>(m_cursor.y * m_vertScale);
    // The reported position is that of the hot spot; the image's corner lies the hot spot's offset
    // up and to the left.
    const int cornerX = posX - m_cursor.hotX;
    const int cornerY = posY - m_cursor.hotY;

    if (m_bHighlight && hasCursor) {
        // Turns the percentage into 0..255: 50 gives 127.
        const int alpha = static_cast<uint8_t>(static_cast<int>(m_iTransparency * 2.55));
        // The disc is placed relative to the SetCaptureOrigin point, the cursor relative to m_x
        // and m_y, so the two line up when both name the same screen point. A cursor at x 500 with
        // origin 100 puts the disc's left edge at 500 - 15 - 100 = 385.
        screen_draw::FillCircle(bgrx, m_width, m_height, posX - kHighlightDiameter / 2 - m_originX,
                                posY - kHighlightDiameter / 2 - m_originY, kHighlightDiameter, m_red, m_green,
                                m_blue, alpha);
    }
    if (hasCursor && cornerX >= m_x && cornerX <= m_x + m_width && cornerY >= m_y && cornerY <= m_y + m_height)
        screen_draw::DrawCursor(bgrx, m_width, m_height, m_cursor, cornerX - m_x, cornerY - m_y);
    return bgrx;
}

// Returns 0 even when the grab fails; the caller then gets the previous 24-bit picture, or a black
// one if there has been none.
int CGdiScreenCapture::CaptureScreenFrame(uint8_t* pBuffer, int* piSize, int* piWidth, int* piHeight) {
    if (!m_pPixelBuffer || !m_screen) return -1;
    const int rowBytes = ScreenRowBytes(m_width);
    if (!m_bPixelBufferClear) {
        // Row padding stays zero: the conversion writes only the pixels.
        std::memset(m_pPixelBuffer, 0, static_cast<size_t>(rowBytes) * m_height);
        m_bPixelBufferClear = true;
    }
    // Negative height turns the picture bottom-up. A failed grab leaves the
    // previous picture.
    if (uint8_t* bgrx = GrabWithCursor())
        libyuv::ARGBToRGB24(bgrx, m_width * 4, m_pPixelBuffer, rowBytes, m_width, -m_height);
    *piWidth = m_width;
    *piHeight = m_height;
    *piSize = rowBytes * m_height;
    std::memcpy(pBuffer, m_pPixelBuffer, static_cast<size_t>(*piSize));
    return 0;
}

// There is no scaling, so a picture of another size is refused before anything is grabbed.
// m_pPixelBuffer is left alone: the picture that CaptureScreenFrame would repeat is still its own
// last one.
int CGdiScreenCapture::CaptureScreenFrameI420(const I420Picture& dst) {
    if (!m_screen || dst.width != m_width || dst.height != m_height || !dst.y || !dst.u || !dst.v) return -1;
    const uint8_t* bgrx = GrabWithCursor();
    if (!bgrx) return -1;
    // One pass from the grab (0x00RRGGBB words, top row first) to the planes.
    return libyuv::ARGBToI420(bgrx, m_width * 4, dst.y, dst.strideY, dst.u, dst.strideUV, dst.v, dst.strideUV,
                              m_width, m_height) == 0
               ? 0
               : -1;
}

// Runs the same path as a real grab, cursor included, and drops the result; without an open screen
// it does nothing.
void CGdiScreenCapture::WarmUp() {
    if (m_screen) GrabWithCursor();
}

// Takes effect from the next grab and outlasts InitScreenCapture, which does not reset these
// fields.
void CGdiScreenCapture::SetMouseHighlight(bool bHighlight, int iTransparency, int r, int g, int b) {
    m_bHighlight = bHighlight;
    m_iTransparency = iTransparency;
    m_red = r;
    m_green = g;
    m_blue = b;
}

// InitScreenCapture does not derive the origin from its rectangle, so it stays (0, 0) until set
// here.
void CGdiScreenCapture::SetCaptureOrigin(int x, int y) {
    m_originX = x;
    m_originY = y;
}

void CGdiScreenCapture::ShutdownGdiplus() {}
