/*
 * Works out where a watermark may lie over the recorded area, how it follows the cursor when
 * dragged or resized, and how its place is reported. The functions keep no state and use only
 * their arguments. Positions are whole pixels, and QRect's right() and bottom() name the last
 * pixel inside, one less than left plus width; the limits below are compared with those values.
 * Ratios are width divided by height.
 */
#include "app/watermark/MarkOverlayRules.h"

#include <QtGlobal>

namespace markrules {

// An image mark may reach 2 pixels past each side: an area from 0 to 99 allows -2 to 101.
QRect DragBounds(const QRect& recorded, bool image) {
    return image ? recorded.adjusted(-2, -2, 2, 2) : recorded;
}

// With bounds from 0 to 99, a mark 30 wide dragged to x 80 is put at 99 - 30 = 69. The right and
// bottom tests come last, so they decide for a mark larger than the bounds.
QPoint ClampDrag(QPoint candidate, const QSize& size, const QRect& bounds) {
    if (candidate.x() < bounds.left()) candidate.setX(bounds.left());
    if (bounds.right() < candidate.x() + size.width()) candidate.setX(bounds.right() - size.width());
    if (candidate.y() < bounds.top()) candidate.setY(bounds.top());
    if (bounds.bottom() < candidate.y() + size.height()) candidate.setY(bounds.bottom() - size.height());
    return candidate;
}

QPoint KeepInside(const QRect& geometry, const QRect& bounds) {
    QPoint p = geometry.topLeft();
    // A mark too wide for the bounds is aligned left. Without that test the branch below could
    // push its left edge out of the bounds.
    if (geometry.left() < bounds.left() || geometry.width() > bounds.right() - bounds.left()) {
        p.setX(bounds.left());
    } else if (geometry.right() > bounds.right()) {
        p.setX(bounds.right() - geometry.width());
    }
    if (geometry.top() < bounds.top() || geometry.height() > bounds.bottom() - bounds.top()) {
        p.setY(bounds.top());
    } else if (geometry.bottom() > bounds.bottom()) {
        p.setY(bounds.bottom() - geometry.height());
    }
    return p;
}

// The quarter of the frame holding the mark's centre picks the corner, and the distances run from
// that corner's edges. In a 1000 x 600 frame at (0, 0), a 200 x 100 mark at (700, 50) has its
// centre at (800, 100): "topRight", 100 and 50. A centre exactly in the middle counts as bottom
// and right.
Placement CornerReport(const QPoint& framePos, const QSize& frameSize, const QPoint& pos, const QSize& size) {
    const int W = frameSize.width();
    const int H = frameSize.height();
    const int w = size.width();
    const int h = size.height();
    const QPoint frameCentre(framePos.x() + W / 2, framePos.y() + H / 2);
    const QPoint centre(pos.x() + w / 2, pos.y() + h / 2);
    const bool top = centre.y() < frameCentre.y();
    const bool left = centre.x() < frameCentre.x();
    Placement out;
    out.markPos = std::string(top ? "top" : "bottom") + (left ? "Left" : "Right");
    out.markDisW = left ? pos.x() - framePos.x() : framePos.x() + W - pos.x() - w;
    out.markDisH = top ? pos.y() - framePos.y() : framePos.y() + H - pos.y() - h;
    out.markWidth = w;
    out.markHeight = h;
    return out;
}

// The longer side is 100: ratio 2 gives 100 x 50, ratio 0.5 gives 50 x 100.
QSize MinimumSizeFor(float ratio) {
    if (ratio > 1.0f) return QSize(100, static_cast<int>(100 / ratio));
    return QSize(static_cast<int>(100 * ratio), 100);
}

Region RegionAt(const QPoint& c, const QRect& window, int m) {
    const int L = window.left();
    const int T = window.top();
    const int R = window.right();
    const int B = window.bottom();
    const bool nearLeft = L <= c.x() && c.x() <= L + m;
    const bool nearRight = R - m <= c.x() && c.x() <= R;
    const bool nearTop = T <= c.y() && c.y() <= T + m;
    const bool nearBottom = B - m <= c.y() && c.y() <= B;
    // Corners are tested before sides, because at a corner two flags are set and a side would
    // otherwise win. With margin 5 and a window from 0 to 99, x counts as near at 0 to 5 and 94 to
    // 99.
    if (nearLeft && nearTop) return TopLeft;
    if (nearRight && nearBottom) return BottomRight;
    if (nearLeft && nearBottom) return BottomLeft;
    if (nearRight && nearTop) return TopRight;
    if (nearLeft) return Left;
    if (nearRight) return Right;
    if (nearTop) return Top;
    if (nearBottom) return Bottom;
    return Inside;
}

// The side or corner opposite the grabbed one is the anchor, and the other dimension follows from
// the ratio. The cursor is first held within B.
QRect ResizeRect(Region region, const QRect& current, const QRect& B, float r, const QSize& minimum, QPoint c) {
    c.setX(qBound(B.left(), c.x(), B.right()));
    c.setY(qBound(B.top(), c.y(), B.bottom()));
    const int L = current.left();
    const int T = current.top();
    const int R = current.right();
    const int Bm = current.bottom();
    const int mw = minimum.width();
    const int mh = minimum.height();
    // Products and quotients with the ratio in float, truncated.
    const auto times = [r](int v) { return static_cast<int>(static_cast<float>(v) * r); };
    const auto by = [r](int v) { return static_cast<int>(static_cast<float>(v) / r); };
    QRect N = current;
    switch (region) {
        case Top:
            // setTop keeps the bottom edge. A cursor that would leave no more than the minimum
            // height leaves the top where it was.
            N.setTop(Bm - c.y() > mh ? c.y() : T);
            if (B.right() > L + times(N.height())) {
                N.setWidth(times(N.height()));
            } else {
                N.setWidth(B.right() - L);
                // The width has hit the right bound, so the height is derived back from it. With
                // ratio 2, left 800, bottom 399 and bound 999, the width is 199 and the top 399 -
                // 99 = 300.
                N.setTop(Bm - by(N.width()));
            }
            break;
        case Bottom:
            N.setHeight(c.y() - T);
            if (B.right() > L + times(N.height())) {
                N.setWidth(times(N.height()));
            } else {
                N.setWidth(B.right() - L);
                N.setHeight(by(N.width()));
            }
            break;
        case Left:
            N.setLeft(R - c.x() > mw ? c.x() : L);
            if (B.bottom() > T + by(N.width())) {
                N.setHeight(by(N.width()));
            } else {
                N.setHeight(B.bottom() - T);
                // The height has hit the lower bound; the left edge moves so that the right one
                // stays in place.
                N.setLeft(R - times(N.height()));
            }
            break;
        case Right:
            N.setWidth(c.x() - L);
            if (B.bottom() > T + by(N.width())) {
                N.setHeight(by(N.width()));
            } else {
                N.setHeight(B.bottom() - T);
                N.setWidth(times(N.height()));
            }
            break;
        case TopLeft:
            N.setLeft(R - c.x() > mw ? c.x() : L);
            if (Bm - c.y() > mh) {
                const int w2 = times(Bm - c.y());
                N.setTop(R - w2 < B.left() ? Bm - by(R - B.left()) : c.y());
            } else {
                N.setTop(T);
            }
            // The height decides at this corner: the left edge set above is replaced by one
            // derived from the final height.
            N.setLeft(R - times(N.height()));
            break;
        case TopRight: {
            const int h2 = Bm - c.y();
            const int w2 = times(h2);
            // Below either minimum the current rectangle is returned unchanged.
            if (h2 < mh || w2 < mw) break;
            N.setWidth(c.x() - L);
            N.setTop(B.right() < L + w2 ? Bm - by(B.right() - L) : c.y());
            N.setWidth(times(N.height()));
            break;
        }
        case BottomLeft: {
            const int w2 = R - c.x();
            const int h2 = by(w2);
            if (h2 < mh || w2 < mw) break;
            // Here the width decides. If its height would pass the lower bound, the left edge is
            // set from the height still available.
            N.setLeft(B.bottom() < T + h2 ? R - times(B.bottom() - T) : c.x());
            N.setHeight(by(N.width()));
            break;
        }
        case BottomRight: {
            const int w2 = c.x() - L;
            const int h2 = by(w2);
            // With ratio 2, left 0, top 100, lower bound 299 and the cursor at x 600, height 300
            // does not fit, so the width becomes 199 * 2 = 398 and the height 199.
            N.setWidth(B.bottom() < T + h2 ? times(B.bottom() - T) : w2);
            N.setHeight(by(N.width()));
            break;
        }
        case Inside:
            break;
    }
    return N;
}

}  // namespace markrules
