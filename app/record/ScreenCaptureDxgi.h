#pragma once

#include <memory>
#include <vector>

#include "app/record/ScreenCapture.h"
#include "platform/xshm/XShmScreen.h"

// Change-driven grabber on XShm and DAMAGE (xshm::ScreenSource): keeps the
// last picture and copies, through MIT-SHM, only the regions the X server's
// DAMAGE extension reports as changed. Its first grab takes the whole
// rectangle; a grab with no change within 5 ms fails and leaves the caller's
// buffer as it was. It draws no cursor and no highlight.
//
// Changed pixels go through an overlay correction that undoes a blend with
// green (0, 204, 0) at opacity 51/255: green loses 40, then each channel is
// multiplied by 255 / 204.
class CDxgiScreenCapture : public IScreenCapture {
public:
    CDxgiScreenCapture();
    ~CDxgiScreenCapture() override;

    int InitScreenCapture(int x, int y, int width, int height) override;
    int ReleaseScreenCapture() override;
    int CaptureScreenFrame(uint8_t* pBuffer, int* piSize, int* piWidth, int* piHeight) override;
    void SetMouseHighlight(bool bHighlight, int iTransparency, int r, int g, int b) override;
    void SetCaptureOrigin(int x, int y) override;

private:
    bool InitDxgi();
    bool GetGDIImage(bool& bHasNewImg);
    bool GetNextFrame();
    void ApplyOverlayCorrection();

    int m_x = 0;
    int m_y = 0;
    int m_width = 0;
    int m_height = 0;
    uint8_t* m_pPicture = nullptr;  // top row first, ScreenRowBytes(width) per row
    uint8_t m_overlayLevel = 204;
    uint8_t m_overlayStrength = 51;  // 0: no correction
    int m_iScrnWidth = 0;
    int m_iScrnHeight = 0;
    std::unique_ptr<xshm::ScreenSource> m_screen;
    uint8_t* m_pStaging = nullptr;  // 32-bit copy of the rectangle, width x 4 per row
    std::vector<xshm::Rect> m_regions;  // changed regions of the last frame (root)
    std::vector<xshm::Rect> m_inside;   // their parts within the rectangle
    bool m_bWholeFirst = false;         // the first frame holds the whole screen
    uint8_t m_blueRedMap[256] = {};
    uint8_t m_greenMap[256] = {};
};
