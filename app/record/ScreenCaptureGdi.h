#pragma once

#include <memory>

#include "app/record/ScreenCapture.h"
#include "platform/xshm/XShmScreen.h"

// Plain grabber on XShm (xshm::ScreenSource): copies the whole rectangle
// through MIT-SHM on every grab (plain GetImage where the server offers no
// MIT-SHM), puts the optional highlight circle under the cursor and draws the
// cursor, from XFixes, over it.
class CGdiScreenCapture : public IScreenCapture {
public:
    CGdiScreenCapture();
    ~CGdiScreenCapture() override;

    int InitScreenCapture(int x, int y, int width, int height) override;
    int ReleaseScreenCapture() override;
    int CaptureScreenFrame(uint8_t* pBuffer, int* piSize, int* piWidth, int* piHeight) override;
    void SetMouseHighlight(bool bHighlight, int iTransparency, int r, int g, int b) override;
    void SetCaptureOrigin(int x, int y) override;
    bool CanCaptureI420() const override { return true; }
    int CaptureScreenFrameI420(const I420Picture& dst) override;
    void WarmUp() override;
    // Nothing to shut down here: the drawing needs no library state.
    virtual void ShutdownGdiplus();

private:
    // Grabs the rectangle and draws the highlight and the cursor into it: the
    // BGRX picture of the grab, or null when the grab failed.
    uint8_t* GrabWithCursor();

    int m_x = 0;
    int m_y = 0;
    int m_width = 0;
    int m_height = 0;
    uint8_t* m_pPixelBuffer = nullptr;  // the 24-bit picture of the last grab
    bool m_bPixelBufferClear = false;   // cleared once, on the first 24-bit grab
    std::unique_ptr<xshm::ScreenSource> m_screen;
    int m_iScreenWidth = 0;
    int m_iScreenHeight = 0;
    bool m_bHighlight = false;
    int m_iTransparency = 50;
    int m_red = 255;
    int m_green = 255;
    int m_blue = 0;
    int m_originX = 0;
    int m_originY = 0;
    double m_horzScale = 1.0;
    double m_vertScale = 1.0;
    xshm::CursorImage m_cursor;  // reused by every grab
};

// Drawing on 32-bit 0x00RRGGBB pictures (width x 4 bytes per row), clipped to
// the picture. Shared with the tests' expectations through this header only.
namespace screen_draw {

// Anti-aliased filled circle of the given diameter whose bounding box starts
// at (left, top), pixel centres on whole coordinates; colour blended with
// opacity alpha (0..255) over the picture.
void FillCircle(uint8_t* bgrx, int width, int height, int left, int top, int diameter,
                int red, int green, int blue, int alpha);

// The cursor picture (premultiplied ARGB) with its top-left corner at (left, top).
void DrawCursor(uint8_t* bgrx, int width, int height, const xshm::CursorImage& cursor, int left, int top);

}  // namespace screen_draw
