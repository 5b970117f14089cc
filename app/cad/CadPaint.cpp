/*
 * Paints the model space of a drawing through a QPainter in two passes, hatches first so that
 * lines, curves and text lie on top of the fills. CadPaint walks the store record by record and
 * hands each one to CadPaintRecord, which picks a painter by entity kind. Coordinates stay in
 * drawing units until CadMapPoint turns them into whole device pixels. The painter is the shared
 * state: pen style, brush and font set for one entity stay set for the next, while colours and the
 * hatch brush come from the caller.
 */
#include "app/cad/CadPaint.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <QFont>
#include <QLine>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRect>

#include "app/cad/CadModel.h"
#include "app/cad/CadSplines.h"
#include "app/cad/CadTextCodes.h"
#include "app/cad/CadView.h"

namespace {

constexpr double kPi = 3.1415926535;
// The one line type name that is drawn dashed; an entity with another name gets a solid pen.
constexpr const char* kDashedLineType = "ACAD_ISO03W100";
constexpr int kSplineSamples = 50;
constexpr int kSplineCurveLimit = 21;  // from this many control points: the polygon
// Inclusive, unlike kSplineCurveLimit: a hatch boundary with 50 control points is still sampled as
// a curve, one with 51 is drawn as its polygon.
constexpr int kHatchSplineLimit = 50;
constexpr double kEllipseStep = 0.03926990816875;  // pi / 80
constexpr double kEllipseMaxSpan = 6.59734457235;  // 2.1 pi
constexpr double kTwoPi = 6.283185307;
constexpr int kMaxTextSize = 1 << 16;  // points

// What the entity painters need for one record. The view is held by reference, so a Painting must
// not outlive it.
struct Painting {
    QPainter* painter;
    const CadView& view;
    CadInsertion insertion;

    QPoint map(double x, double y) const {
        const CadPixel p = CadMapPoint(view, insertion, x, y);
        return QPoint(p.x, p.y);
    }
    // Edges count as inside. The test expects left <= right and top <= bottom; with swapped bounds
    // no point passes.
    bool inside(const QPoint& p) const {
        return view.left <= p.x() && p.x() <= view.right && view.top <= p.y() &&
               p.y() <= view.bottom;
    }
};

bool IsDashed(const CadEntityHeader& h) {
    // The comparison is bounded by the field size, so a name that fills the field without a
    // terminator is not read past its end.
    return std::strncmp(h.lineTypeName, kDashedLineType, sizeof h.lineTypeName) == 0;
}

// Changes the style alone, on a copy of the current pen, so the colour and width chosen by the
// caller survive.
void TakeLinePen(QPainter* painter, const CadEntityHeader& h) {
    QPen pen = painter->pen();
    pen.setStyle(IsDashed(h) ? Qt::DashLine : Qt::SolidLine);
    painter->setPen(pen);
}

void PaintLine(const Painting& p, const CadLine& l) {
    p.painter->drawLine(p.map(l.x1, l.y1), p.map(l.x2, l.y2));
}

// The rectangle between two device points. Points may lie anywhere in the
// int range, so the size is worked out wide and kept to what a QRect holds.
QRect SpanRect(const QPoint& a, const QPoint& b) {
    // Widened before subtracting: from -2000000000 to 2000000000 the distance is 4000000000, which
    // overflows an int and is cut to INT_MAX below.
    const int64_t w = std::llabs(int64_t(b.x()) - a.x());
    const int64_t h = std::llabs(int64_t(b.y()) - a.y());
    return QRect(std::min(a.x(), b.x()), std::min(a.y(), b.y()), int(std::min<int64_t>(w, INT_MAX)),
                 int(std::min<int64_t>(h, INT_MAX)));
}

// Subtracts in double, so far-apart points do not overflow. A view that flips an axis gives a
// negative width or height, which normalized() turns positive.
QRectF SpanRectF(const QPoint& a, const QPoint& b) {
    return QRectF(a.x(), a.y(), double(b.x()) - a.x(), double(b.y()) - a.y()).normalized();
}

void PaintCircle(const Painting& p, const CadCircle& c) {
    // drawEllipse fills with the current brush, which would cover hatches painted earlier. The
    // brush stays off afterwards; within CadPaint the hatch pass is over by then.
    p.painter->setBrush(Qt::NoBrush);
    const QPoint a = p.map(c.cx - c.radius, c.cy - c.radius);
    const QPoint b = p.map(c.cx + c.radius, c.cy + c.radius);
    p.painter->drawEllipse(SpanRect(a, b));
}

// Span of an arc from s to e degrees, counter-clockwise. Beyond a full turn
// an arc draws the same, so the span is kept to one.
double ArcSpan(double s, double e) {
    // An arc through zero degrees has s > e: 350 to 10 gives 10 + 360 - 350 = 20. NaN is passed on
    // because fmin and fmax would drop it and turn it into a full turn.
    const double span = s <= e ? e - s : e + 360 - s;
    return std::isnan(span) ? span : std::fmax(-360.0, std::fmin(360.0, span));
}

// A start angle in degrees brought below one turn (Qt's arc code counts
// quarter turns in an int).
double ArcStart(double s) { return std::isfinite(s) ? std::fmod(s, 360.0) : 0.0; }

void PaintArc(const Painting& p, const CadArc& a) {
    const QPoint c1 = p.map(a.cx - a.radius, a.cy - a.radius);
    const QPoint c2 = p.map(a.cx + a.radius, a.cy + a.radius);
    // The radians serve the two end points only. drawArc takes the original degrees in sixteenths,
    // so 90 becomes 1440.
    const double s = a.startAngle * kPi / 180, e = a.endAngle * kPi / 180;
    const QPoint from = p.map(a.cx + a.radius * std::cos(s), a.cy + a.radius * std::sin(s));
    const QPoint to = p.map(a.cx + a.radius * std::cos(e), a.cy + a.radius * std::sin(e));
    const double dx = double(to.x()) - from.x(), dy = double(to.y()) - from.y();
    if (std::sqrt(dx * dx + dy * dy) > 5) {
        p.painter->drawArc(SpanRectF(c1, c2), CadTrunc(ArcStart(a.startAngle) * 16),
                           CadTrunc(ArcSpan(a.startAngle, a.endAngle) * 16));
    } else {
        p.painter->drawLine(from, to);
    }
}

void PaintPolyline(const Painting& p, const CadPolyline& pl) {
    // The check for zero also keeps vertexCount - 1 further down from wrapping round.
    if (!pl.vertices || pl.vertexCount == 0) return;
    for (uint32_t i = 1; i < pl.vertexCount; ++i) {
        const QPoint a = p.map(pl.vertices[i - 1].x, pl.vertices[i - 1].y);
        if (p.inside(a)) p.painter->drawLine(a, p.map(pl.vertices[i].x, pl.vertices[i].y));
    }
    // Bit 1 marks a closed polyline; the loop above stops at the last vertex, so the edge back to
    // the first is drawn here.
    if (pl.flags & 1) {
        const CadVertex& last = pl.vertices[pl.vertexCount - 1];
        p.painter->drawLine(p.map(last.x, last.y), p.map(pl.vertices[0].x, pl.vertices[0].y));
    }
}

// Samples of the cubic B-spline over control points (x through single
// precision) at t = k / 50, k = 0 ... 49.
std::vector<QPoint> SplineSamples(const Painting& p, const CadPoint* points, uint32_t n) {
    // CadCubicValue takes one coordinate at a time, so the points are split into two arrays and
    // both are evaluated at the same t. Callers pass at least four points.
    std::vector<double> xs(n), ys(n);
    for (uint32_t i = 0; i < n; ++i) {
        xs[i] = double(float(points[i].x));
        ys[i] = points[i].y;
    }
    std::vector<QPoint> samples;
    for (int k = 0; k < kSplineSamples; ++k) {
        const double t = double(k) / kSplineSamples;
        samples.push_back(p.map(CadCubicValue(xs.data(), int(n), t),
                                CadCubicValue(ys.data(), int(n), t)));
    }
    return samples;
}

void PaintSpline(const Painting& p, const CadSpline& s) {
    const uint32_t n = s.controlCount;
    if (!s.controlPoints || n == 0) return;
    // Fewer than four control points have no cubic knot vector: the control
    // polygon stands for the curve, as it does for long splines.
    if (n < 4 || n >= uint32_t(kSplineCurveLimit)) {
        for (uint32_t i = 1; i < n; ++i)
            p.painter->drawLine(p.map(s.controlPoints[i - 1].x, s.controlPoints[i - 1].y),
                                p.map(s.controlPoints[i].x, s.controlPoints[i].y));
        return;
    }
    const std::vector<QPoint> samples = SplineSamples(p, s.controlPoints, n);
    for (size_t i = 1; i < samples.size(); ++i) p.painter->drawLine(samples[i - 1], samples[i]);
}

// Works out a turn angle rho and a rising parameter range from the major axis and the extrusion
// sign, samples the ellipse as if its major axis lay along x, then turns the points by rho about
// the centre and maps them to pixels.
void PaintEllipse(const Painting& p, const CadEllipse& e, bool dashed) {
    const double mx = e.majorX, my = e.majorY, ez = e.extrusionZ;
    double s0 = e.startParam, s1 = e.endParam;
    double rho = 0;
    if (std::fabs(mx) < 1e-6) {
        if (ez != 0 && my > 0) rho = kPi / 2;
        if (ez != 0 && my < 0) rho = -kPi / 2;
        // A negative extrusion runs the parameter the other way. The bounds are negated and also
        // swapped so that the range still rises: 0 to pi/2 becomes -pi/2 to 0.
        if (ez < 0) {
            const double a = -s1, b = -s0;
            s0 = a;
            s1 = b;
        }
    } else {
        const double rho0 = std::atan(std::fabs(my / mx));
        if (ez > 0) {
            if (mx > 0) {
                rho = my >= 0 ? rho0 : -rho0;
            } else {
                // atan of the absolute ratio covers only one quarter, so an axis pointing left is
                // expressed by its opposite plus half a turn. For the axis (-1, 1), at 135
                // degrees, rho is -45 and the pi added to both bounds supplies the other 180.
                rho = my >= 0 ? -rho0 : rho0;
                s0 += kPi;
                s1 += kPi;
            }
        } else if (ez < 0) {
            rho = my >= 0 ? rho0 : -rho0;
            const double a = mx > 0 ? -s1 : kPi - s1;
            const double b = mx > 0 ? -s0 : kPi - s0;
            s0 = a;
            s1 = b;
        } else {
            rho = rho0;
        }
    }
    // Written as a negation so that NaN bounds leave here along with empty and reversed ranges.
    if (!(s0 < s1)) return;
    const double a = std::sqrt(mx * mx + my * my);
    const double b = a * e.ratio;
    // Whole turns off the span until it is at most 2.1 pi (in one step: a
    // span of 1e17 is not changed by taking 2 pi off it).
    double span = s1 - s0;
    if (span > kEllipseMaxSpan) {
        const double rest = std::fmod(span - kEllipseMaxSpan, kTwoPi);
        span = rest > 0 ? kEllipseMaxSpan - kTwoPi + rest : kEllipseMaxSpan;
    }
    // The limit on the span bounds the work: 2.1 pi over steps of pi / 80 is about 168 steps. A
    // negative count must not reach the size_t conversion below.
    const int n = CadTrunc(span / kEllipseStep);
    if (n < 0) return;
    std::vector<QPointF> pts;
    // Room for indexes 0 to n + 1: the start, n samples of which the first repeats the start, and
    // the end. The end is added from s1 itself because the last whole step usually falls short of
    // it.
    pts.reserve(size_t(n) + 2);
    pts.emplace_back(e.cx + a * std::cos(s0), e.cy + b * std::sin(s0));
    for (int k = 0; k < n; ++k) {
        const double t = s0 + k * (kPi / 80);
        pts.emplace_back(e.cx + a * std::cos(t), e.cy + b * std::sin(t));
    }
    pts.emplace_back(e.cx + a * std::cos(s1), e.cy + b * std::sin(s1));
    // The turn is made in drawing units, before mapping, so that unequal view scales stretch the
    // turned shape and not the upright one.
    if (std::fabs(rho) >= 1e-6) {
        const float c = float(std::cos(rho)), s = float(std::sin(rho));
        const float cx = float(e.cx), cy = float(e.cy);
        for (QPointF& q : pts) {
            const float dx = float(q.x()) - cx, dy = float(q.y()) - cy;
            q = QPointF(double(cx + dx * c - dy * s), double(cy + dx * s + dy * c));
        }
    }
    std::vector<QPoint> mapped;
    mapped.reserve(pts.size());
    for (const QPointF& q : pts) mapped.push_back(p.map(q.x(), q.y()));
    if (dashed) {
        // Leaves out every second chord. j stops at n, so j + 1 stays within the last index: n = 3
        // has points 0 to 4 and draws 0-1 and 2-3.
        for (int j = 0; j < n + 1; j += 2) p.painter->drawLine(mapped[size_t(j)], mapped[size_t(j) + 1]);
    } else {
        for (int i = 1; i <= n + 1; ++i) p.painter->drawLine(mapped[size_t(i) - 1], mapped[size_t(i)]);
    }
}

void PaintMText(const Painting& p, const CadText& t) {
    const double height = t.height * p.insertion.yScale;
    const double f =
        std::round(double(CadTrunc(height * p.view.unitsFactor * p.view.zoom)) * 96.0 / 72.0);
    // The scaled height is truncated before the 96/72 factor: 1 gives 1.33, rounds to 1 and is
    // skipped, while 2 gives 2.67, rounds to 3 and is drawn.
    if (std::fabs(f) < 2) return;
    // Text far larger than any screen looks the same at this size.
    const int size = int(std::fmin(std::fabs(f), double(kMaxTextSize)));
    // Testing y2 first gives a zero vector the angle 0, and testing x2 next keeps the division
    // away from zero. atan gives opposite directions the same angle: (1, 1) and (-1, -1) are both
    // 45.
    double angle;
    if (std::fabs(t.y2) <= 1e-6)
        angle = 0;
    else if (std::fabs(t.x2) <= 1e-6)
        angle = 90;
    else
        angle = std::atan(t.y2 / t.x2) * 180 / kPi;
    const QString text = CadMTextString(t.text, strnlen(t.text, sizeof t.text));
    QFont font(QStringLiteral("Times"));
    font.setPointSize(size);
    p.painter->setFont(font);
    const QPoint at = p.map(t.x, t.y);
    // Moves the origin to the text point and turns about it. QPainter turns clockwise for positive
    // angles, hence the minus. The steps are undone in reverse order below; undoing the move first
    // would shift along the turned axes.
    p.painter->translate(at);
    p.painter->rotate(-angle);
    // drawText places the baseline at the given point, so moving it down by size hangs the text
    // below its insertion point.
    p.painter->drawText(QPointF(0, size), text);
    p.painter->rotate(angle);
    p.painter->translate(-at);
}

// Must hold before PathStart or PaintHatch touches a path, since both read the arrays without
// checking them. Arc kinds carry no array and pass on their kind alone.
bool PathUsable(const CadHatchPath& path) {
    if (path.kind == kCadHatchVertices) return path.vertices && path.vertexCount > 0;
    if (path.kind == kCadHatchSpline) return path.controlPoints && path.controlCount > 0;
    return path.kind == kCadHatchArc || path.kind == kCadHatchEllipticArc;
}

bool PathStart(const CadHatchPath& path, double* x, double* y) {
    switch (path.kind) {
    case kCadHatchVertices:
        *x = path.vertices[0].x;
        *y = path.vertices[0].y;
        return true;
    case kCadHatchSpline:
        *x = path.controlPoints[0].x;
        *y = path.controlPoints[0].y;
        return true;
    case kCadHatchArc: {
        // Arc angles are in degrees, whereas the elliptic arc's start goes into cos and sin as
        // radians.
        const double s = path.start * kPi / 180;
        *x = path.cx + path.radius * std::cos(s);
        *y = path.cy + path.radius * std::sin(s);
        return true;
    }
    case kCadHatchEllipticArc: {
        const double a = std::sqrt(path.majorX * path.majorX + path.majorY * path.majorY);
        const double b = a * path.ratio;
        *x = path.cx + a * std::cos(kPi - path.start);
        *y = path.cy - b * std::sin(kPi - path.start);
        return true;
    }
    default:
        return false;
    }
}

// Gathers the boundary paths into one QPainterPath, starting at the first usable path, and draws
// it with the painter's current pen and brush. Unusable paths are skipped without giving up the
// hatch.
void PaintHatch(const Painting& p, const CadHatch& h) {
    if (!h.paths || h.pathCount == 0) return;
    const CadHatchPath* first = nullptr;
    for (uint32_t i = 0; i < h.pathCount && !first; ++i)
        if (PathUsable(h.paths[i])) first = &h.paths[i];
    double sx = 0, sy = 0;
    if (!first || !PathStart(*first, &sx, &sy)) return;
    QPainterPath path;
    path.moveTo(p.map(sx, sy));
    for (uint32_t i = 0; i < h.pathCount; ++i) {
        const CadHatchPath& item = h.paths[i];
        if (!PathUsable(item)) continue;
        switch (item.kind) {
        case kCadHatchVertices:
            CadPathAddVertexChain(&path, p.view, p.insertion, item.vertices, item.vertexCount);
            break;
        case kCadHatchSpline: {
            const uint32_t n = item.controlCount;
            if (n >= 4 && n <= uint32_t(kHatchSplineLimit)) {
                for (const QPoint& q : SplineSamples(p, item.controlPoints, n)) path.lineTo(q);
            } else {
                for (uint32_t k = 0; k < n; ++k)
                    path.lineTo(p.map(item.controlPoints[k].x, item.controlPoints[k].y));
            }
            break;
        }
        case kCadHatchArc: {
            const QPoint c1 = p.map(item.cx - item.radius, item.cy - item.radius);
            const QPoint c2 = p.map(item.cx + item.radius, item.cy + item.radius);
            const QRectF square = SpanRectF(c1, c2);
            // arcTo joins the current point to the start of the arc with a line, so starting from
            // the centre makes the piece a sector.
            path.moveTo(square.center());
            path.arcTo(square, ArcStart(item.start), ArcSpan(item.start, item.end));
            break;
        }
        default:
            break;
        }
    }
    const CadHatchPath& last = h.paths[h.pathCount - 1];
    if (last.kind == kCadHatchVertices && PathUsable(last)) {
        // Copying the whole last vertex brings its bulge along, so the closing edge back to the
        // hatch's start can be an arc too.
        CadVertex closing[2] = {last.vertices[last.vertexCount - 1], CadVertex{sx, sy, 0, 0}};
        CadPathAddVertexChain(&path, p.view, p.insertion, closing, 2);
    }
    p.painter->drawPath(path);
}

}  // namespace

// The bulge is the tangent of a quarter of the included angle. From (0, 0) to (2, 0) with bulge
// 0.5 the radius is 1 / 0.8 = 1.25 and the centre (1, 0.75), left of the chord; a negative bulge
// puts it on the right. The bulge must not be zero, as the sine is a divisor. Returns false, with
// the outputs untouched, when the points coincide.
bool CadBulgeArc(double x0, double y0, double x1, double y1, double bulge, double* cx,
                 double* cy, double* radius) {
    const float dx = float(x1 - x0), dy = float(y1 - y0);
    const float length = std::sqrt(dx * dx + dy * dy);
    if (!(length > 0)) return false;
    const float b = std::fabs(float(bulge));
    const float included = 4 * std::atan(b);
    const float r = (length / 2) / std::sin(included / 2);
    const float ux = dx / length, uy = dy / length;
    const float nx = bulge > 0 ? -uy : uy, ny = bulge > 0 ? ux : -ux;
    // b * length / 2 is the height of the arc over its chord. Past a half circle the offset turns
    // negative and moves the centre across the chord: bulge 2 on a chord of 2 gives 1.25 - 2 =
    // -0.75.
    const float offset = r - b * length / 2;
    *cx = double(float(x0 + x1) / 2 + offset * nx);
    *cy = double(float(y0 + y1) / 2 + offset * ny);
    *radius = double(r);
    return true;
}

// Angle in degrees, from 0 to 360 with y growing towards 90, of a point seen from the centre of an
// ellipse whose width is q times its height. Qt measures arc angles on the circle before
// stretching, so the tangent is scaled by q: an offset of (10, 10) gives 45 for q = 1 and about
// 63.4 for q = 2.
double CadDeviceAngle(double cx, double cy, double px, double py, double q) {
    const double deg = 180 / kPi;
    // Points straight above, below or beside the centre are settled first, which keeps zero out of
    // the divisions below.
    if (cx == px) return cy < py ? 90 : 270;
    if (cy == py) return cx < px ? 0 : 180;
    if (cy < py) {
        if (cx < px) return std::atan(q * std::tan(std::atan((py - cy) / (px - cx)))) * deg;
        return 180 - std::atan(q * std::tan(std::atan((py - cy) / (cx - px)))) * deg;
    }
    if (cx > px) return 180 + std::atan(q * std::tan(std::atan((cy - py) / (cx - px)))) * deg;
    return 360 - std::atan(q * std::tan(std::atan((cy - py) / (px - cx)))) * deg;
}

// Continues the path from its current point, so the caller must have placed that first. A vertex's
// bulge shapes the edge that leaves it; the last vertex's bulge is not used.
void CadPathAddVertexChain(QPainterPath* path, const CadView& view, const CadInsertion& ins,
                           const CadVertex* v, uint32_t count) {
    if (!v || count == 0) return;
    auto map = [&](double x, double y) {
        const CadPixel p = CadMapPoint(view, ins, x, y);
        return QPointF(p.x, p.y);
    };
    path->lineTo(map(v[0].x, v[0].y));
    for (uint32_t i = 1; i < count; ++i) {
        const double beta = v[i - 1].bulge;
        double cx, cy, r;
        // Bulges under 0.01 in size count as straight: 0.009 * 100 truncates to 0. This also keeps
        // a zero bulge away from CadBulgeArc; coincident vertices fail there and end in a line as
        // well.
        if (CadTrunc(beta * 100) == 0 ||
            !CadBulgeArc(v[i - 1].x, v[i - 1].y, v[i].x, v[i].y, beta, &cx, &cy, &r)) {
            path->lineTo(map(v[i].x, v[i].y));
            continue;
        }
        const QPointF c1 = map(cx - r, cy - r), c2 = map(cx + r, cy + r);
        const QPointF centre((c1.x() + c2.x()) / 2, (c1.y() + c2.y()) / 2);
        const QPointF from = map(v[i - 1].x, v[i - 1].y);
        const double h = std::fabs(c1.y() - c2.y());
        const double q = h > 0 ? std::fabs(c2.x() - c1.x()) / h : 1;
        const double start = CadDeviceAngle(centre.x(), centre.y(), from.x(), from.y(), q);
        const double included = 4 * std::atan(std::fabs(beta)) * 180 / kPi;
        // The rectangle is deliberately not normalised. When the view flips y its height is
        // negative, so Qt's angles grow down the screen just as CadDeviceAngle measures them, and
        // a positive bulge needs a negative sweep. Normalising it would mirror the arc.
        path->arcTo(QRectF(c1.x(), c1.y(), c2.x() - c1.x(), c2.y() - c1.y()), start,
                    beta > 0 ? -included : included);
    }
}

// Pass 1 paints hatches only; another pass value paints the other known kinds and ignores the
// rest. data must be the record that belongs to h.kind, since the kind alone decides which member
// is read.
void CadPaintRecord(QPainter* painter, const CadView& view, const CadEntityHeader& h,
                    const CadEntityData& data, int pass) {
    if (h.color == 1 || h.color == 2) return;
    const Painting p{painter, view, CadInsertion{}};
    if (pass == 1) {
        if (h.kind == kCadHatch) PaintHatch(p, data.hatch);
        return;
    }
    switch (h.kind) {
    case kCadLine: TakeLinePen(painter, h); PaintLine(p, data.line); break;
    case kCadCircle: TakeLinePen(painter, h); PaintCircle(p, data.circle); break;
    case kCadEllipse: TakeLinePen(painter, h); PaintEllipse(p, data.ellipse, IsDashed(h)); break;
    case kCadArc: TakeLinePen(painter, h); PaintArc(p, data.arc); break;
    case kCadPolyline: TakeLinePen(painter, h); PaintPolyline(p, data.polyline); break;
    case kCadSpline: TakeLinePen(painter, h); PaintSpline(p, data.spline); break;
    case kCadMText: PaintMText(p, data.text); break;
    default: break;
    }
}

int CadPaint(CadHandle drawing, QPainter* painter) {
    CadDrawing* d = CadLockDrawing(drawing);
    if (!d || !painter) return 0;
    const CadView view = d->view;
    const double ax = std::fabs(view.xScale), ay = std::fabs(view.yScale);
    // Refuses a view whose scales differ by more than 20 to 1: 1 and 20 still paint, 1 and 21 do
    // not, nor does a single zero scale.
    if (std::fmax(ax, ay) > 20 * std::fmin(ax, ay)) {
        CadUnlockDrawing(drawing);
        return 0;
    }
    // A drawing not marked valid paints nothing but still counts as success.
    if (d->valid) {
        for (int pass = 1; pass <= 2; ++pass) {
            uint32_t offset = 0;
            CadEntityHeader h;
            CadEntityData data;
            // Each record's endOffset is where the next one starts; the walk ends when no record
            // can be read there. Both passes start again at offset 0.
            while (CadReadStoreRecord(d->modelSpace, offset, &h, &data)) {
                CadPaintRecord(painter, view, h, data, pass);
                offset = h.endOffset;
            }
        }
    }
    CadUnlockDrawing(drawing);
    return 1;
}
