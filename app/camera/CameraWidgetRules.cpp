/*
 * Plain arithmetic for the size, place and resizing of a preview window and for turning its
 * frames; no call keeps state for the next. AspectRatio gives the ratio k that the size functions
 * take, and WidthFor and HeightFor apply it to the picture alone, with the margins taken off first
 * and added back afterwards. PointerRegion gives the region that ResizeRect switches on;
 * kRegionInside ends in its default case and is refused. Rectangle edges are QRect's inclusive
 * ones, so right() is left + width - 1.
 */
#include "app/camera/CameraWidgetRules.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace camrules {

namespace {

// (h - 8) * k + 8 and (w - 8) / k + 8 in single precision, truncated.
int WidthFor(int height, float k) { return static_cast<int>(static_cast<float>(height - 2 * kMargin) * k + 2 * kMargin); }
// Not an exact inverse of WidthFor, because both truncate: with k = 1.33333 a width of 208 gives
// height 158, but height 158 gives width 207. k is the divisor here and must not be zero.
int HeightFor(int width, float k) { return static_cast<int>(static_cast<float>(width - 2 * kMargin) / k + 2 * kMargin); }

bool Within(int v, int from, int to) { return v >= from && v <= to; }

}  // namespace

int PreferredFormat(const std::vector<Format>& formats, bool remembered, int width, int height) {
    if (remembered) {
        for (size_t i = 0; i < formats.size(); ++i) {
            if (formats[i].first == width && formats[i].second == height) return static_cast<int>(i);
        }
    }
    int best = -1;
    long bestDistance = 0;
    for (size_t i = 0; i < formats.size(); ++i) {
        const long d = std::labs(640L - formats[i].first) + std::labs(480L - formats[i].second);
        // The first format is taken whatever its distance. With 320 x 240 (320 + 240 = 560) and
        // 800 x 600 (160 + 120 = 280) the second wins.
        if (best < 0 || d < bestDistance) {
            best = static_cast<int>(i);
            bestDistance = d;
        }
    }
    return best;
}

float AspectRatio(int width, int height) {
    if (height == 0) return kOverlayRatio;
    return static_cast<float>(width) / static_cast<float>(height);
}

QSize StartSize(float aspectRatio) {
    const int width = 2 * kMargin + 200;
    // For 1280 x 720 this is 200 / 1.7778 + 8 = 120.5, truncated to 120.
    const int height = static_cast<int>(200.0 / static_cast<double>(aspectRatio) + 2 * kMargin);
    return QSize(width, height);
}

QPoint StartPosition(const QRect& areaFrame, const QSize& size) {
    return QPoint(areaFrame.right() - size.width() - 20, areaFrame.bottom() - size.height() - 20);
}

int SwitchWidth(int height, float aspectRatio) { return WidthFor(height, aspectRatio); }

QRect KeepOnScreen(const QRect& window, const QRect& screen) {
    QRect r = window;
    if (r.right() > screen.right()) r.moveLeft(r.left() - (r.right() - screen.right()));
    if (r.bottom() > screen.bottom()) r.moveTop(r.top() - (r.bottom() - screen.bottom()));
    return r;
}

Region PointerRegion(const QPoint& p, const QRect& w) {
    const bool left = Within(p.x(), w.left(), w.left() + kBorderWidth);
    const bool right = Within(p.x(), w.right() - kBorderWidth, w.right());
    const bool top = Within(p.y(), w.top(), w.top() + kBorderWidth);
    const bool bottom = Within(p.y(), w.bottom() - kBorderWidth, w.bottom());
    // Corners come before edges: a corner point lies in two bands and would otherwise count as a
    // plain edge.
    if (left && top) return kRegionTopLeft;
    if (right && bottom) return kRegionBottomRight;
    if (left && bottom) return kRegionBottomLeft;
    if (right && top) return kRegionTopRight;
    if (left) return kRegionLeft;
    if (right) return kRegionRight;
    if (top) return kRegionTop;
    if (bottom) return kRegionBottom;
    return kRegionInside;
}

QPoint ClampDrag(const QPoint& wanted, const QSize& size, const QRect& a) {
    int x = wanted.x();
    int y = wanted.y();
    y = std::min(y, a.bottom() - kAllowance);
    // With height 158 and an available top of 0 the limit is -134, which leaves rows 0 to 23 in
    // view.
    y = std::max(y, a.top() - size.height() + kAllowance);
    x = std::max(x, a.left() - size.width() + kAllowance);
    x = std::min(x, a.right() - kAllowance);
    return QPoint(x, y);
}

bool ResizeRect(int region, const QRect& current, const QPoint& p, float k, const QRect& a, QRect* result) {
    QRect r = current;
    const int L = current.left(), T = current.top(), R = current.right(), B = current.bottom();
    switch (region) {
    case kRegionTop:
        // setTop keeps the bottom edge. From top 100, bottom 257 and k = 1.33333, a pointer at y =
        // 50 gives height 208 and width 274.
        if (B - p.y() > kMinHeight) r.setTop(p.y());
        r.setWidth(WidthFor(r.height(), k));
        break;
    case kRegionBottom:
        r.setHeight(p.y() - T);
        r.setWidth(WidthFor(r.height(), k));
        break;
    case kRegionLeft:
        if (R - p.x() > kMinWidth) r.setLeft(p.x());
        r.setHeight(HeightFor(r.width(), k));
        break;
    case kRegionRight:
        r.setWidth(p.x() - L);
        r.setHeight(HeightFor(r.width(), k));
        break;
    case kRegionTopLeft:
        if (R - p.x() > kMinWidth) r.setLeft(p.x());
        if (B - p.y() > kMinHeight) r.setTop(p.y());
        // The height decides the left edge while the right edge R stays put: with R = 307, height
        // 208 and k = 1.33333 it is 307 - 266.67 - 8, so 32.
        r.setLeft(static_cast<int>(static_cast<float>(R) - static_cast<float>(r.height() - 2 * kMargin) * k -
                                   2 * kMargin));
        break;
    case kRegionBottomLeft: {
        const int w = R - p.x();
        const int h = HeightFor(w, k);
        if (h < kMinHeight || w < kMinWidth) return false;
        r.setLeft(p.x());
        r.setHeight(HeightFor(r.width(), k));
        break;
    }
    case kRegionBottomRight: {
        const int w = p.x() - L;
        const int h = HeightFor(w, k);
        // The width leads and the pointer's y is not used. At a ratio of 16:9 the height limit
        // bites first: width 171 gives height 99 and is refused, 172 gives 100 and passes.
        if (h < kMinHeight || w < kMinWidth) return false;
        r.setWidth(p.x() - L);
        r.setHeight(HeightFor(r.width(), k));
        break;
    }
    case kRegionTopRight: {
        const int h = B - p.y();
        const int w = WidthFor(h, k);
        if (h < kMinHeight || w < kMinWidth) return false;
        r.setTop(p.y());
        r.setWidth(WidthFor(r.height(), k));
        break;
    }
    default:
        return false;
    }
    // Checked on the finished rectangle, since the side derived from the ratio can pass a limit
    // that the dragged side keeps.
    if (r.width() >= a.width() || r.top() > a.bottom() - kAllowance || r.bottom() < a.top() + kAllowance ||
        r.right() < a.left() + kAllowance || r.left() > a.right() - kAllowance) {
        return false;
    }
    *result = r;
    return true;
}

QRect OverlayArea(const QSize& size, float k) {
    QRect c(kMargin, kMargin, size.width() - 2 * kMargin, size.height() - 2 * kMargin);
    if (k > kOverlayRatio) {
        // A 328 x 188 window at 16:9 has a 320 x 180 picture: d = (320 - 239) / 2 = 40, so the
        // area starts at x = 44 and is 240 wide.
        const int d = (c.width() - static_cast<int>(c.height() * static_cast<double>(kOverlayRatio))) / 2;
        c.setX(c.x() + d);
        c.setWidth(c.width() - d);  // setX kept the right edge: narrow by the other d
    } else {
        const int d = (c.height() - static_cast<int>(c.width() / static_cast<double>(kOverlayRatio))) / 2;
        c.setY(c.y() + d);
        c.setHeight(c.height() - d);
    }
    return c;
}

void BottomUpBgrToRgb(uint8_t* data, int width, int height) {
    if (!data || width <= 0 || height <= 0) return;
    const size_t stride = static_cast<size_t>(width) * 3;
    for (int top = 0, bottom = height - 1; top <= bottom; ++top, --bottom) {
        uint8_t* a = data + stride * static_cast<size_t>(top);
        uint8_t* b = data + stride * static_cast<size_t>(bottom);
        // With an odd height the middle row meets itself and only has its colours swapped.
        if (a == b) {
            for (size_t i = 0; i < stride; i += 3) std::swap(a[i], a[i + 2]);
            break;
        }
        for (size_t i = 0; i < stride; i += 3) {
            // Row a's pixel is saved first, because it is overwritten before row b receives it.
            const uint8_t ab = a[i], ag = a[i + 1], ar = a[i + 2];
            a[i] = b[i + 2];
            a[i + 1] = b[i + 1];
            a[i + 2] = b[i];
            b[i] = ar;
            b[i + 1] = ag;
            b[i + 2] = ab;
        }
    }
}

}  // namespace camrules
