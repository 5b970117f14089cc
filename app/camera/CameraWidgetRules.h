#pragma once

// The arithmetic of the floating local-camera preview, free of windows: the
// format it prefers, its size and place on a start or switch, the pointer's
// resize regions, the limits of dragging and resizing, the area of its
// overlays and the in-place turn of a camera frame into a top-down RGB
// picture. Sizes derived from the aspect ratio are computed in single
// precision and truncated toward zero.

#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <utility>
#include <vector>

namespace camrules {

using Format = std::pair<int, int>;  // width, height

constexpr int kMargin = 4;       // transparent margin around the picture
constexpr int kBorderWidth = 10;  // resize bands along the edges
constexpr int kMinWidth = 133;
constexpr int kMinHeight = 100;
constexpr int kAllowance = 24;  // pixels kept inside the available area
constexpr float kOverlayRatio = 1.33333f;

enum Region {
    kRegionTop = 0,
    kRegionBottom = 1,
    kRegionLeft = 2,
    kRegionRight = 3,
    kRegionTopLeft = 4,
    kRegionBottomLeft = 5,
    kRegionBottomRight = 6,
    kRegionTopRight = 7,
    kRegionInside = 8,
};

// Index into formats of the preferred one: the remembered pair when the list
// holds it exactly (remembered true), else the nearest to 640 x 480 by the
// sum of absolute differences, the earlier on ties; -1 for an empty list.
int PreferredFormat(const std::vector<Format>& formats, bool remembered, int width, int height);

// Width divided by height in single precision (1.33333 for a zero height).
float AspectRatio(int width, int height);

// Size after a first start: 200 pixels of picture wide plus the margins.
QSize StartSize(float aspectRatio);
// Top-left after a first start: 20 pixels inside the right and bottom edges
// (inclusive) of the recording-area frame.
QPoint StartPosition(const QRect& areaFrame, const QSize& size);

// Width that keeps the height and follows the ratio after a switch.
int SwitchWidth(int height, float aspectRatio);
// The rectangle moved left and up as far as it passes the screen's right and
// bottom edges.
QRect KeepOnScreen(const QRect& window, const QRect& screen);

// Region under the pointer (screen coordinates) for a window's frame.
Region PointerRegion(const QPoint& pointer, const QRect& window);

// Top-left of a drag to wanted, for a window of size, so that 24 pixels stay
// inside the available area.
QPoint ClampDrag(const QPoint& wanted, const QSize& size, const QRect& available);

// The rectangle a resize from region to the pointer gives, false when the
// region's own guard refuses the move or the result would leave the limits
// of the available area (then *result is untouched).
bool ResizeRect(int region, const QRect& current, const QPoint& pointer, float aspectRatio,
                const QRect& available, QRect* result);

// Where the overlays lie in a window of size: the picture area narrowed (wide
// formats) or shortened (others) to the ratio 1.33333, centred.
QRect OverlayArea(const QSize& size, float aspectRatio);

// Turns a bottom-up blue-green-red picture of width x height (3 bytes a
// pixel, rows packed) upside down and swaps blue and red of every pixel.
void BottomUpBgrToRgb(uint8_t* data, int width, int height);

}  // namespace camrules
