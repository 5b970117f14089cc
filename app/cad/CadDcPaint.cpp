/*
 * Paints drawing entities on a dc device context. Coordinates pass through the drawing's view to
 * become pixels, which then go to calls such as LineTo and Arc. The spline and ellipse painters
 * make, select and delete a pen of their own from the entity header, while lines and polylines use
 * whatever pen the context holds. Arc direction and world transform are put back after use, so
 * painters can follow one another. CadDcFill runs the painters over model space to build one path
 * and fills it. Palette, colour lookup and small geometry helpers support this and other callers.
 */
#include "app/cad/CadDcPaint.h"

#include <cmath>
#include <cstring>
#include <vector>

#include <QPainterPath>

#include "app/cad/CadModel.h"
#include "app/cad/CadPaint.h"
#include "app/cad/CadSplines.h"
#include "app/cad/CadXform.h"

namespace {

constexpr double kPi = 3.1415926535;
// Exactly half of kPi as written above; change both together.
constexpr double kHalfPi = 1.57079632675;
constexpr const char* kDashedLineType = "ACAD_ISO03W100";
constexpr int kShortSplineLimit = 20;
// Bound on the pieces of one emulated dashed line.
constexpr long kMaxDashPieces = 1000000;

bool IsDashed(const CadEntityHeader& h) {
    // The comparison is limited to the field's size, so a name that fills the field without a
    // terminator is not read past its end. Case matters.
    return std::strncmp(h.lineTypeName, kDashedLineType, sizeof h.lineTypeName) == 0;
}

CadPixel Map(const CadDrawing& d, double a, double b, double c, double e, double phi, double x,
             double y) {
    // The five numbers before the point form an insertion: offset, the two scales and the
    // rotation. Passing 0, 0, 1, 1, 0 leaves the point where it is before the view is applied.
    return CadMapPoint(d.view, CadInsertion{a, b, c, e, phi}, x, y);
}

struct PaletteTable {
    dc::ColorRef colors[256];
};

// Entries 0 to 9 are fixed, 10 to 249 are computed as 24 hues of 10 shades, and 250 to 255 are
// greys. Colours are stored with red in the low byte, so 0x0000FF at index 1 is red and 0xFF0000
// at index 5 is blue.
constexpr PaletteTable BuildPalette() {
    PaletteTable t{};
    const dc::ColorRef fixed[10] = {0xFFFFFF, 0x0000FF, 0x00FFFF, 0x00FF00, 0xFFFF00,
                                    0xFF0000, 0xFF00FF, 0xFFFFFF, 0x808080, 0xC0C0C0};
    for (int i = 0; i < 10; ++i) t.colors[i] = fixed[i];
    const int values[5] = {255, 204, 153, 127, 76};
    for (int h = 0; h < 24; ++h) {
        for (int j = 0; j < 10; ++j) {
            // Two neighbouring shades share one brightness v. The odd one raises the lowest
            // channel to half of v, which makes it paler.
            const int v = values[j / 2];
            const int m = (j % 2) ? v / 2 : 0;
            // h / 4 picks one of six sections of the colour circle and h % 4 the quarter step
            // inside it. For h = 1 and j = 0, v is 255, m is 0 and f is 0.25, so rising is 63 and
            // entry 20 becomes Rgb(255, 63, 0).
            const double f = (h % 4) / 4.0;
            const int rising = int(m + (v - m) * f);
            const int falling = int(v - (v - m) * f);
            int r = 0, g = 0, b = 0;
            switch (h / 4) {
            case 0: r = v; g = rising; b = m; break;
            case 1: g = v; r = falling; b = m; break;
            case 2: g = v; b = rising; r = m; break;
            case 3: b = v; g = falling; r = m; break;
            case 4: b = v; r = rising; g = m; break;
            default: r = v; b = falling; g = m; break;
            }
            t.colors[10 + 10 * h + j] = dc::Rgb(r, g, b);
        }
    }
    // Must come after the loop, which gives entry 101 (h = 9, j = 1) the value Rgb(127, 255, 159).
    // The fixed blue of 129 replaces the computed 159.
    t.colors[101] = dc::Rgb(127, 255, 129);
    const dc::ColorRef greys[6] = {0x333333, 0x5B5B5B, 0x848484, 0xADADAD, 0xD6D6D6, 0xFFFFFF};
    for (int i = 0; i < 6; ++i) t.colors[250 + i] = greys[i];
    return t;
}

constexpr PaletteTable kPalette = BuildPalette();

// The pen-making painters' frame: select, paint, select back, delete.
class ScopedPen {
public:
    // Takes over the pen and selects it at once. There is no destructor, so each user has to call
    // release, and only once, or the pen stays selected and is not deleted.
    ScopedPen(dc::HDC context, dc::HPEN pen)
        : m_context(context), m_pen(pen), m_previous(dc::SelectObject(context, pen)) {}
    int release() {
        // The old pen goes back first, because GDI does not delete an object properly while it is
        // selected into a context. A null m_previous means the selection failed and there is
        // nothing to put back.
        if (m_previous) dc::SelectObject(m_context, m_previous);
        m_previous = nullptr;
        return dc::DeleteObject(m_pen) ? 1 : 0;
    }

private:
    dc::HDC m_context;
    dc::HPEN m_pen;
    dc::HGDIOBJ m_previous;
};

}  // namespace

// A reference to the table rather than a copy. An index must lie in 0 to 255, which
// CadDcEntityColor ensures by giving -1 for everything else.
const dc::ColorRef (&CadPalette)[256] = kPalette.colors;

// The caller owns the pen and must delete it, as ScopedPen does. The header decides only between
// dashed and solid; its colour is not read. The dashed pen is black with 10 on and 6 off, the
// solid one is red.
dc::HPEN CadDcCreateLineTypePen(const CadEntityHeader& header) {
    if (IsDashed(header)) {
        const dc::LogBrush brush{dc::BS_SOLID, 0};
        const uint32_t style[2] = {10, 6};
        return dc::ExtCreatePen(
            dc::PS_GEOMETRIC | dc::PS_USERSTYLE | dc::PS_ENDCAP_SQUARE | dc::PS_JOIN_MITER, 0,
            &brush, 2, style);
    }
    // Width 0 asks GDI for a line one pixel wide, whatever transform is in force.
    return dc::CreatePen(dc::PS_SOLID, 0, 0x0000FF);
}

void CadGdiplusCreatePen(dc::gdiplus::Pen** pen, const CadEntityHeader& header) {
    if (!pen) return;
    // Line weights 5 and 9 are drawn 3 and 5 wide; other values are used as the width unchanged,
    // so 13 gives 13.0.
    float width = float(header.lineweight);
    if (header.lineweight == 5) width = 3.0f;
    if (header.lineweight == 9) width = 5.0f;
    *pen = new (std::nothrow) dc::gdiplus::Pen(0xFF000000u, width);
    // The allocation does not throw, so *pen may be null here and the caller has to check it too.
    // A pen that was made goes back through CadGdiplusDeletePen.
    if (*pen && IsDashed(header)) {
        const float pattern[2] = {10.0f, 6.0f};
        (*pen)->SetDashStyle(dc::gdiplus::DashStyleDash);
        (*pen)->SetDashPattern(pattern, 2);
    }
}

void CadGdiplusDeletePen(dc::gdiplus::Pen* pen) { delete pen; }

// Gives a palette index, or -1 for an entity that must not be painted. Colour 0 and the default
// colour take the layer's colour. A negative layer colour hides the entity even if it has its own:
// colour 3 gives 3 on a layer of colour 7, but -1 on one of colour -7. Without a layer, the
// default colour and anything above it become 0, and a negative colour still gives -1.
int CadDcEntityColor(const CadDrawing& d, const CadEntityHeader& h) {
    int color = h.color;
    const CadLayer* layer = CadLayerById(d, h.layerId);
    if (layer) {
        if (color == 0 || color == kCadDefaultColor)
            color = layer->color;
        else if (layer->color < 0)
            return -1;
    } else if (color >= kCadDefaultColor) {
        color = 0;
    }
    return (color >= 0 && color <= 255) ? color : -1;
}

void CadDcColorPen(const CadDrawing& d, dc::HDC context, const CadEntityHeader& h) {
    const int color = CadDcEntityColor(d, h);
    // -1 must not reach the palette as an index.
    if (color < 0) return;
    dc::HPEN pen = dc::CreatePen(dc::PS_SOLID, 0, CadPalette[color]);
    if (!pen) return;
    ScopedPen(context, pen).release();
}

void CadDcEntityFrame(const CadDrawing& d, dc::HDC context, const CadEntityHeader& h) {
    if (h.erased || h.kind == kCadText) return;
    if (CadDcEntityColor(d, h) < 0) return;
    dc::HPEN pen = dc::CreatePen(dc::PS_SOLID, 0, 0);
    if (!pen) return;
    ScopedPen scoped(context, pen);
    (void)CadLineTypeById(d, h.lineTypeId);
    scoped.release();
}

// Draws with the pen already selected in the context. No rotation is applied, and the result is
// that of LineTo alone.
int CadDcPaintLine(const CadDrawing& d, dc::HDC context, float x1, float y1, float x2, float y2,
                   double a, double b, double c, double e) {
    const CadPixel p1 = Map(d, a, b, c, e, 0, x1, y1);
    const CadPixel p2 = Map(d, a, b, c, e, 0, x2, y2);
    dc::MoveToEx(context, p1.x, p1.y, nullptr);
    return dc::LineTo(context, p2.x, p2.y) ? 1 : 0;
}

int CadDcSegment(dc::HDC context, int x1, int y1, int x2, int y2) {
    dc::MoveToEx(context, x1, y1, nullptr);
    return dc::LineTo(context, x2, y2) ? 1 : 0;
}

// Splits the line into the dashes of lt and draws them one by one with the current pen. Positive
// and zero elements are drawn, negative ones are gaps. Dash lengths are measured in drawing units
// before xScale and yScale are applied, so scaling stretches the dashes along with the line.
int CadDcPaintDashedLine(const CadDrawing& d, dc::HDC context, const CadLineType& lt, double x1,
                         double y1, double x2, double y2, double patternScale, double phase,
                         double insertX, double insertY, double xScale, double yScale,
                         double rotation) {
    const int elements = lt.elementCount < kCadMaxDashes ? lt.elementCount : kCadMaxDashes;
    const double pattern = lt.patternLength * patternScale;
    // Writing the test as !(pattern > 0) also turns away NaN. Refusing equal end points matters
    // for the slope below: with different points, the larger difference cannot be zero.
    if (elements < 1 || !(pattern > 0) || (x1 == x2 && y1 == y2)) return 0;
    std::vector<double> dash(static_cast<size_t>(elements));
    for (int i = 0; i < elements; ++i) dash[size_t(i)] = lt.dashLengths[i] * patternScale;

    // Walk along the axis of the larger difference; u is that axis, w the other.
    const bool alongX = std::fabs(x2 - x1) > std::fabs(y2 - y1);
    const double u1 = alongX ? x1 : y1, u2 = alongX ? x2 : y2;
    const double w1 = alongX ? y1 : x1, w2 = alongX ? y2 : x2;
    const double dir = u1 <= u2 ? 1 : -1;
    const double k = (w2 - w1) / (u2 - u1);
    // Length of line covered per unit of u; dividing a dash length by it gives the advance along
    // u. From (0, 0) to (30, 40) the walk follows y, k is 0.75 and step 1.25, so a dash of 5
    // advances 4 in y and 3 in x.
    const double step = std::sqrt(k * k + 1);
    auto piece = [&](double ua, double ub) {
        const double wa = w1 + (ua - u1) * k, wb = w1 + (ub - u1) * k;
        const double xa = alongX ? ua : wa, ya = alongX ? wa : ua;
        const double xb = alongX ? ub : wb, yb = alongX ? wb : ub;
        // The scales are 1 here because the points are multiplied by xScale and yScale below;
        // giving them to the insertion as well would scale twice.
        const CadInsertion ins{insertX, insertY, 1, 1, rotation};
        const CadPixel pa = CadMapPoint(d.view, ins, xa * xScale, ya * yScale);
        const CadPixel pb = CadMapPoint(d.view, ins, xb * xScale, yb * yScale);
        return CadDcSegment(context, pa.x, pa.y, pb.x, pb.y);
    };

    // Finds the element in which the line begins and how much of it is used up. With elements 10
    // and -6 and a phase of 12, r drops to 2 in the gap, leaving 4 of it. A phase of -4 becomes 12
    // and gives the same start.
    double r = std::fmod(phase, pattern);
    if (r < 0) r += pattern;
    int i = 0;
    for (int n = 0; n < elements && r >= std::fabs(dash[size_t(i)]); ++n) {
        r -= std::fabs(dash[size_t(i)]);
        i = (i + 1) % elements;
    }
    double start = u1;
    double boundary = u1 + dir * (std::fabs(dash[size_t(i)]) - r) / step;
    // Multiplying by dir lets one comparison serve both directions. The piece limit also ends the
    // walk when all elements are zero and the boundary never moves.
    for (long pieces = 0; dir * u2 > dir * boundary && pieces < kMaxDashPieces; ++pieces) {
        if (dash[size_t(i)] >= 0) piece(start, boundary);
        start = boundary;
        i = (i + 1) % elements;
        boundary += dir * std::fabs(dash[size_t(i)]) / step;
    }
    // The rest of the line lies in the current element. In a gap nothing more is drawn and the
    // result is that element's index; otherwise it is the result of the last segment.
    if (dash[size_t(i)] < 0) return i;
    return piece(start, u2);
}

// Each segment takes its shape from the bulge of the vertex it starts at, so the last vertex's
// bulge has no effect. With moveFirst false the chain goes on from the context's current position
// with a line to the first vertex.
void CadDcPaintVertexChain(const CadDrawing& d, dc::HDC context, const CadVertex* v,
                           uint32_t count, bool moveFirst, double a, double b, double c,
                           double e, double phi) {
    if (!v || count == 0) return;
    const CadPixel first = Map(d, a, b, c, e, phi, v[0].x, v[0].y);
    if (moveFirst)
        dc::MoveToEx(context, first.x, first.y, nullptr);
    else
        dc::LineTo(context, first.x, first.y);
    for (uint32_t i = 1; i < count; ++i) {
        const double beta = v[i - 1].bulge;
        const CadPixel to = Map(d, a, b, c, e, phi, v[i].x, v[i].y);
        double cx, cy, r;
        // A very small bulge, such as 0.004, is drawn as a straight line, and so is a segment for
        // which no arc can be computed.
        if (CadTrunc(beta * 100) == 0 ||
            !CadBulgeArc(v[i - 1].x, v[i - 1].y, v[i].x, v[i].y, beta, &cx, &cy, &r)) {
            dc::LineTo(context, to.x, to.y);
            continue;
        }
        const CadPixel from = Map(d, a, b, c, e, phi, v[i - 1].x, v[i - 1].y);
        const CadPixel c1 = Map(d, a, b, c, e, phi, cx - r, cy - r);
        const CadPixel c2 = Map(d, a, b, c, e, phi, cx + r, cy + r);
        const int previous =
            dc::SetArcDirection(context, beta > 0 ? dc::AD_COUNTERCLOCKWISE : dc::AD_CLOCKWISE);
        // ArcTo, unlike Arc, moves the current position to the arc's end, which is where the next
        // segment has to begin.
        dc::ArcTo(context, c1.x, c1.y, c2.x, c2.y, from.x, from.y, to.x, to.y);
        if (previous) dc::SetArcDirection(context, previous);
    }
}

void CadDcPaintPolyline(const CadDrawing& d, dc::HDC context, const CadVertex* vertices,
                        uint32_t count, double a, double b, double c, double e, double phi) {
    // Leaves the outline open; a caller that wants it closed adds the last line itself, as
    // CadDcFill does.
    CadDcPaintVertexChain(d, context, vertices, count, true, a, b, c, e, phi);
}

// Works with a pen of its own, made from the header. The result reports whether that pen was
// deleted, not whether the drawing calls succeeded. Control points are narrowed to float before
// they are mapped.
int CadDcPaintSpline(const CadDrawing& d, dc::HDC context, const CadEntityHeader& header,
                     const CadSpline& s, double a, double b, double c, double e, double phi) {
    const uint32_t n = s.controlCount;
    if (!s.controlPoints || n == 0) return 0;
    dc::HPEN pen = CadDcCreateLineTypePen(header);
    ScopedPen scoped(context, pen);
    auto point = [&](uint32_t i) {
        return Map(d, a, b, c, e, phi, double(float(s.controlPoints[i].x)),
                   double(float(s.controlPoints[i].y)));
    };
    if (n <= uint32_t(kShortSplineLimit)) {
        std::vector<double> xs, ys;
        auto push = [&](uint32_t i) {
            xs.push_back(double(float(s.controlPoints[i].x)));
            ys.push_back(double(float(s.controlPoints[i].y)));
        };
        // The first and last control points are each entered three extra times, so 4 control
        // points give arrays of 10 values.
        for (int k = 0; k < 3; ++k) push(0);
        for (uint32_t i = 0; i < n; ++i) push(i);
        for (int k = 0; k < 3; ++k) push(n - 1);
        const int m = int(xs.size());
        for (int k = 0; k < 4; ++k) {
            const double t = k * 0.25;
            const CadPixel q = Map(d, a, b, c, e, phi, CadCubicValue(xs.data(), m, t),
                                   CadCubicValue(ys.data(), m, t));
            if (k == 0)
                dc::MoveToEx(context, q.x, q.y, nullptr);
            else
                dc::LineTo(context, q.x, q.y);
        }
    } else {
        const CadPixel p0 = point(0);
        dc::MoveToEx(context, p0.x, p0.y, nullptr);
        // Above the limit the control points are simply joined by straight lines.
        for (uint32_t i = 1; i < n; ++i) {
            const CadPixel q = point(i);
            dc::LineTo(context, q.x, q.y);
        }
    }
    return scoped.release();
}

// Turns the major axis vector and the extrusion's sign into start and end parameters plus a
// rotation of at most a quarter turn either way. The painters draw an axis-parallel ellipse with
// these parameters and then rotate it.
CadEllipseFrame CadDcEllipseFrame(const CadEllipse& el) {
    const double mx = el.majorX, my = el.majorY, ez = el.extrusionZ;
    const double s0 = el.startParam, s1 = el.endParam;
    // A nearly vertical major axis is handled apart, since my / mx would divide by zero or by
    // almost zero.
    if (std::fabs(mx) < 1e-6) {
        if (ez == 0 || my == 0) return {s0, s1, 0};
        const double rho = my > 0 ? -kHalfPi : kHalfPi;
        return ez > 0 ? CadEllipseFrame{s0, s1, rho} : CadEllipseFrame{-s1, -s0, rho};
    }
    const double rho0 = std::atan(std::fabs(my / mx));
    if (ez == 0) return {s0, s1, rho0};
    // An axis pointing into the first or third quadrant gets a negative angle, the other two a
    // positive one. A major axis of (1, 1) gives minus a quarter of kPi.
    const double sameSign = (mx > 0) == (my >= 0) ? -rho0 : rho0;
    if (ez > 0) {
        if (mx > 0) return {s0, s1, sameSign};
        // The rotation cannot tell an axis from its opposite, so half a turn is added to the
        // parameters. For (-1, -1) the angle is the same as for (1, 1), and kPi makes up the
        // difference.
        return {s0 + kPi, s1 + kPi, sameSign};
    }
    // A negative extrusion mirrors the ellipse, so the parameters change sign. They also swap
    // places to keep start before end: 0 to 1 becomes -1 to 0.
    if (mx > 0) return {-s1, -s0, sameSign};
    return {kPi - s1, kPi - s0, sameSign};
}

namespace {

// Arc of an ellipse painter under a world transform rotating by rho about
// (px, py): selects the pen, saves and restores the context's state.
int ArcUnderRotation(dc::HDC context, const CadEntityHeader& header, double rho, float px,
                     float py, int left, int top, int right, int bottom, int xs, int ys, int xe,
                     int ye) {
    ScopedPen scoped(context, CadDcCreateLineTypePen(header));
    // Starts as the identity, so there is a valid matrix to put back even if the transform cannot
    // be read.
    CadXform saved{1, 0, 0, 1, 0, 0};
    dc::GetWorldTransform(context, &saved);
    const int savedMode = dc::GetGraphicsMode(context);
    CadXform rotation;
    CadXformIdentity(&rotation);
    CadXformRotateAt(&rotation, float(rho), px, py);
    // GDI accepts a world transform only in advanced mode, so the mode has to change first.
    dc::SetGraphicsMode(context, dc::GM_ADVANCED);
    dc::SetWorldTransform(context, &rotation);
    const int direction = dc::SetArcDirection(context, dc::AD_COUNTERCLOCKWISE);
    dc::Arc(context, left, top, right, bottom, xs, ys, xe, ye);
    if (direction) dc::SetArcDirection(context, direction);
    // The transform is restored before the mode, since GDI does not leave advanced mode while a
    // transform other than the identity is set.
    dc::SetWorldTransform(context, &saved);
    if (savedMode) dc::SetGraphicsMode(context, savedMode);
    return scoped.release();
}

}  // namespace

// Maps the unrotated ellipse's box and end points to pixels and leaves the turning to the world
// transform, about the mapped centre; this is why Map gets rotation 0. A major axis of (3, 4) with
// ratio 0.5 gives half-axes ra = 5 and rb = 2.5.
int CadDcPaintEllipse(const CadDrawing& d, dc::HDC context, const CadEntityHeader& header,
                      const CadEllipse& el, double a, double b, double c, double e) {
    const CadEllipseFrame f = CadDcEllipseFrame(el);
    const double ra = std::sqrt(el.majorX * el.majorX + el.majorY * el.majorY);
    const double rb = ra * el.ratio;
    const CadPixel centre = Map(d, a, b, c, e, 0, el.cx, el.cy);
    const CadPixel c1 = Map(d, a, b, c, e, 0, el.cx - ra, el.cy - rb);
    const CadPixel c2 = Map(d, a, b, c, e, 0, el.cx + ra, el.cy + rb);
    const CadPixel s =
        Map(d, a, b, c, e, 0, el.cx + ra * std::cos(f.start), el.cy + rb * std::sin(f.start));
    const CadPixel t =
        Map(d, a, b, c, e, 0, el.cx + ra * std::cos(f.end), el.cy + rb * std::sin(f.end));
    return ArcUnderRotation(context, header, f.rotation, float(centre.x), float(centre.y), c1.x,
                            c1.y, c2.x, c2.y, s.x, s.y, t.x, t.y);
}

int CadDcPaintEllipseDevice(const CadDrawing& d, dc::HDC context, const CadEntityHeader& header,
                            const CadEllipse& el, double a, double b, double c, double e) {
    const CadEllipseFrame f = CadDcEllipseFrame(el);
    const double ra = std::sqrt(el.majorX * el.majorX + el.majorY * el.majorY);
    const double rb = ra * el.ratio;
    CadXform turn;
    CadXformIdentity(&turn);
    CadXformRotateAt(&turn, float(f.rotation), float(el.cx), float(el.cy));
    // The four ends of the axes are turned and mapped so that the half-axes can be measured in
    // pixels. Opposite ends are 0 and 2, and 1 and 3; ends 200 pixels apart give da = 100.
    const double ends[4][2] = {{el.cx - ra, el.cy}, {el.cx, el.cy - rb}, {el.cx + ra, el.cy},
                               {el.cx, el.cy + rb}};
    CadPixel m[4];
    for (int i = 0; i < 4; ++i) {
        double x, y;
        CadXformApply(turn, ends[i][0], ends[i][1], &x, &y);
        m[i] = Map(d, a, b, c, e, 0, x, y);
    }
    const double da = CadDistance(m[0].x, m[0].y, m[2].x, m[2].y) / 2;
    const double db = CadDistance(m[1].x, m[1].y, m[3].x, m[3].y) / 2;
    const CadPixel centre = Map(d, a, b, c, e, 0, double(float(el.cx)), double(float(el.cy)));
    const double X = centre.x, Y = centre.y;
    return ArcUnderRotation(
        context, header, f.rotation, float(X), float(Y), CadTrunc(X - da), CadTrunc(Y - db),
        CadTrunc(X + da), CadTrunc(Y + db), CadTrunc(X + da * std::cos(f.start)),
        CadTrunc(Y + db * std::sin(f.start)), CadTrunc(X + da * std::cos(f.end)),
        CadTrunc(Y + db * std::sin(f.end)));
}

void CadPathAddEllipticArc(const CadDrawing& d, const CadEllipse& el, double a, double b,
                           double c, double e, QPainterPath* path) {
    if (!path) return;
    const CadEllipseFrame f = CadDcEllipseFrame(el);
    const double ra = std::sqrt(el.majorX * el.majorX + el.majorY * el.majorY);
    const double rb = ra * el.ratio;
    const CadPixel p1 = Map(d, a, b, c, e, 0, el.cx - ra, el.cy - rb);
    const CadPixel p2 = Map(d, a, b, c, e, 0, el.cx + ra, el.cy + rb);
    double start = f.start * 180 / kPi;
    double end = f.end * 180 / kPi;
    // An arc passing through zero gets a positive sweep this way: 350 to 10 degrees becomes 350 to
    // 370, a sweep of 20.
    if (start > end) end += 360;
    // Beyond one turn an arc draws the same; Qt's arc code counts quarter
    // turns in an int.
    const double sweep = std::fmax(-360.0, std::fmin(360.0, end - start));
    // Reduced only after the sweep has been taken, as the difference would otherwise change. A
    // start of 725 with an end of 815 gives start 5 and sweep 90.
    start = std::isfinite(start) ? std::fmod(start, 360.0) : 0.0;
    // The mapped corners span a rectangle of negative height (the device y
    // axis points down); the path is given it normalised, so that the arc
    // keeps the drawing's sense of rotation instead of being mirrored.
    const QRectF rect =
        QRectF(p1.x, p1.y, double(p2.x) - p1.x, double(p2.y) - p1.y).normalized();
    path->arcTo(rect, start, std::isfinite(sweep) ? sweep : 0.0);
}

// Records the outlines of model space entities as a path and fills it in grey. Kinds without a
// case add nothing. The result is 1 even when there is nothing to fill, and the last two
// parameters are not used.
int CadDcFill(const CadDrawing& d, dc::HDC context, const uint16_t*, int) {
    if (!d.valid || d.modelSpace.count == 0) return 1;
    dc::BeginPath(context);
    uint32_t offset = 0;
    CadEntityHeader h;
    CadEntityData data;
    while (CadReadStoreRecord(d.modelSpace, offset, &h, &data)) {
        // Advances before anything can skip the record; with the continue first, the loop would
        // read the same record again without end.
        offset = h.endOffset;
        if (h.color == 1 || h.color == 2) continue;
        switch (h.kind) {
        case kCadLine:
            CadDcPaintLine(d, context, float(data.line.x1), float(data.line.y1),
                           float(data.line.x2), float(data.line.y2), 0, 0, 1, 1);
            break;
        case kCadCircle: {
            const CadCircle& ci = data.circle;
            const CadPixel c1 = CadMapPoint(d.view, {}, ci.cx - ci.radius, ci.cy - ci.radius);
            const CadPixel c2 = CadMapPoint(d.view, {}, ci.cx + ci.radius, ci.cy + ci.radius);
            const CadPixel s = CadMapPoint(d.view, {}, ci.cx + ci.radius, ci.cy);
            // With the same point as start and end, GDI draws the whole ellipse.
            dc::Arc(context, c1.x, c1.y, c2.x, c2.y, s.x, s.y, s.x, s.y);
            break;
        }
        case kCadArc: {
            const CadArc& ar = data.arc;
            // Arc entities store degrees, while cos and sin need radians.
            const double s = ar.startAngle * kPi / 180, en = ar.endAngle * kPi / 180;
            const CadPixel c1 = CadMapPoint(d.view, {}, ar.cx - ar.radius, ar.cy - ar.radius);
            const CadPixel c2 = CadMapPoint(d.view, {}, ar.cx + ar.radius, ar.cy + ar.radius);
            const CadPixel p1 = CadMapPoint(d.view, {}, ar.cx + ar.radius * std::cos(s),
                                            ar.cy + ar.radius * std::sin(s));
            const CadPixel p2 = CadMapPoint(d.view, {}, ar.cx + ar.radius * std::cos(en),
                                            ar.cy + ar.radius * std::sin(en));
            const int previous = dc::SetArcDirection(context, dc::AD_COUNTERCLOCKWISE);
            dc::Arc(context, c1.x, c1.y, c2.x, c2.y, p1.x, p1.y, p2.x, p2.y);
            if (previous) dc::SetArcDirection(context, previous);
            break;
        }
        case kCadEllipse:
            CadDcPaintEllipse(d, context, h, data.ellipse, 0, 0, 1, 1);
            break;
        case kCadPolyline: {
            const CadPolyline& pl = data.polyline;
            CadDcPaintPolyline(d, context, pl.vertices, pl.vertexCount, 0, 0, 1, 1, 0);
            // Bit 1 of the flags marks a closed polyline, which gets a straight line back to its
            // first vertex.
            if ((pl.flags & 1) && pl.vertices && pl.vertexCount > 0) {
                const CadPixel p0 = CadMapPoint(d.view, {}, pl.vertices[0].x, pl.vertices[0].y);
                dc::LineTo(context, p0.x, p0.y);
            }
            break;
        }
        case kCadSpline:
            CadDcPaintSpline(d, context, h, data.spline, 0, 0, 1, 1, 0);
            break;
        default:
            break;
        }
    }
    dc::EndPath(context);
    // FillPath uses the selected brush, so the grey one is selected first and the old one put back
    // afterwards. A stock object does not have to be deleted.
    dc::HGDIOBJ previous = dc::SelectObject(context, dc::GetStockObject(dc::GRAY_BRUSH));
    dc::FillPath(context);
    if (previous) dc::SelectObject(context, previous);
    return 1;
}

// Gives the angle in radians, from 0 to pi. If either vector is close to zero length there is no
// direction to compare, and a right angle is returned instead of dividing by almost nothing.
float CadVectorAngle(const CadVector3f& a, const CadVector3f& b) {
    const float la = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    const float lb = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
    const float product = la * lb;
    if (product < 1e-6f) return 1.5707964f;
    const float cosine = (a.x * b.x + a.y * b.y + a.z * b.z) / product;
    // Rounding can push the cosine of parallel vectors slightly beyond 1 or -1, where acos gives
    // NaN.
    if (cosine > 1) return 0;
    if (cosine < -1) return 3.1415927f;
    return std::acos(cosine);
}

// Takes the centre, the full width and height, and angles in radians. Half sizes are cut to whole
// pixels, so a width of 5 gives 2, and negative sizes count as positive. The sine is subtracted
// because device y grows downwards, which makes increasing angles run counterclockwise.
int CadDcArc(dc::HDC context, int x, int y, int width, int height, float start, float end) {
    const int hw = int(std::fabs(width / 2.0f));
    const int hh = int(std::fabs(height / 2.0f));
    const int xs = int(float(x) + float(hw) * std::cos(start));
    const int ys = int(float(y) - float(hh) * std::sin(start));
    const int xe = int(float(x) + float(hw) * std::cos(end));
    const int ye = int(float(y) - float(hh) * std::sin(end));
    return dc::Arc(context, x - hw, y - hh, x + hw, y + hh, xs, ys, xe, ye) ? 1 : 0;
}

// Either output pointer may be null if only the other value is wanted.
void CadMinMax4(int a, int b, int c, int d, int* minimum, int* maximum) {
    int lo = a, hi = a;
    for (int v : {b, c, d}) {
        if (v < lo) lo = v;
        if (v > hi) hi = v;
    }
    if (minimum) *minimum = lo;
    if (maximum) *maximum = hi;
}

// Converts the points in place by the context's window and viewport settings; a world transform is
// not taken into account. If any of the four settings cannot be read, all points stay unchanged.
void CadDcLogicalToDevice(dc::HDC context, CadPoint* points, int count) {
    if (!points) return;
    dc::Point wo, vo;
    dc::Size we, ve;
    if (!dc::GetWindowOrgEx(context, &wo) || !dc::GetWindowExtEx(context, &we) ||
        !dc::GetViewportOrgEx(context, &vo) || !dc::GetViewportExtEx(context, &ve))
        return;
    auto convert = [](double v, int windowOrg, int windowExt, int viewportOrg, int viewportExt) {
        // With window origin 0 and extent 100, viewport origin 5 and extent 200, the value 10
        // gives u = 20 and a result of 25.5, and -10 gives -15.5. The half stays in the result,
        // which is not cut to an integer here.
        const double u = (v - windowOrg) * viewportExt / windowExt;
        return u > 0 ? viewportOrg + u + 0.5 : viewportOrg + u - 0.5;
    };
    for (int i = 0; i < count; ++i) {
        points[i].x = convert(points[i].x, wo.x, we.cx, vo.x, ve.cx);
        points[i].y = convert(points[i].y, wo.y, we.cy, vo.y, ve.cy);
    }
}

// Looks only at the two end points, with the rectangle's edges counted as inside. A false result
// therefore does not prove that the segment misses the rectangle.
bool CadSegmentVisible(const CadView& v, int x1, int y1, int x2, int y2) {
    auto in = [&](int x, int y) {
        return v.left <= x && x <= v.right && v.top <= y && y <= v.bottom;
    };
    return in(x1, y1) || in(x2, y2);
}

// Enough for comparing distances without a square root: (0, 0) and (3, 4) give 25, where
// CadDistance gives 5.
double CadSquaredDistance(double x1, double y1, double x2, double y2) {
    return (x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2);
}

double CadDistance(double x1, double y1, double x2, double y2) {
    return std::sqrt(CadSquaredDistance(x1, y1, x2, y2));
}
