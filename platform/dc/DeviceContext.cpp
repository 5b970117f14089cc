/*
 * Carries out GDI-style drawing calls on a QPainter. Each call maps its logical points to device
 * pixels itself and draws with the painter's transform reset, restoring the painter afterwards.
 * Lines and arcs are painted at once, or collected in device coordinates while a path is open; the
 * order is BeginPath, drawing, EndPath, FillPath. Pens and brushes count the contexts holding
 * them, and DeleteObject relies on that count.
 */
#include "platform/dc/DeviceContext.h"

#include <cmath>

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QTransform>

namespace dc {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Full logical-to-device transform of a context's state.
QTransform DeviceTransform(int graphicsMode, const Xform& w, Point windowOrg, Size windowExt,
                           Point viewportOrg, Size viewportExt) {
    // QTransform's *= appends a step, so the order here is the order a point goes through. With
    // window origin 10, extents 100 to 200 and viewport origin 5, x = 60 becomes (60 - 10) * 2 + 5
    // = 105.
    QTransform t;
    if (graphicsMode == GM_ADVANCED) t = QTransform(w.eM11, w.eM12, w.eM21, w.eM22, w.eDx, w.eDy);
    t *= QTransform::fromTranslate(-windowOrg.x, -windowOrg.y);
    // The casts avoid integer division. The window extent is never 0 because its setter refuses
    // that.
    t *= QTransform::fromScale(double(viewportExt.cx) / windowExt.cx,
                               double(viewportExt.cy) / windowExt.cy);
    t *= QTransform::fromTranslate(viewportOrg.x, viewportOrg.y);
    return t;
}

// Parametric angle (radians, counter-clockwise as seen, y pointing down) at
// which the radial from the centre through (dx, dy) meets the ellipse.
double RadialParameter(double dx, double dy, double hw, double hh) {
    // An ellipse point at parameter t is (hw cos t, hh sin t), so the radial's slope has to be
    // rescaled by the half axes. With hw = 2, hh = 1 and a 45 degree radial the result is atan2(2,
    // 1), about 63.4 degrees, which gives (0.89, 0.89), a point on that radial.
    const double up = -dy;
    // A flat rectangle would zero one of the scaled terms, so the plain angle is taken.
    if (hw <= 0 || hh <= 0) return std::atan2(up, dx);
    return std::atan2(up * hw, dx * hh);
}

QPen ToQPen(const Pen* pen, double deviceScale) {
    const uint32_t style = pen->style & PS_STYLE_MASK;
    if (style == PS_NULL) return QPen(Qt::NoPen);
    // Width 0 stays 0 at any scale, which Qt draws as a one-pixel cosmetic line.
    const double width = pen->width > 0 ? pen->width * deviceScale : 0.0;
    QPen q(ToQColor(pen->color), width);
    q.setCapStyle((pen->style & PS_ENDCAP_SQUARE) ? Qt::SquareCap : Qt::FlatCap);
    q.setJoinStyle((pen->style & PS_JOIN_MITER) ? Qt::MiterJoin : Qt::RoundJoin);
    // Qt measures dash patterns in pen widths, so device lengths are divided by the width, counted
    // as at least 1. A pen 3 wide at scale 2 is 6 pixels, and a dash of 6 becomes 6 * 2 / 6 = 2.
    const double unit = width > 1.0 ? width : 1.0;
    switch (style) {
    case PS_DASH: q.setStyle(Qt::DashLine); break;
    case PS_DOT: q.setStyle(Qt::DotLine); break;
    case PS_USERSTYLE: {
        QVector<qreal> pattern;
        // The floor keeps an entry of 0 from reaching Qt, which expects positive lengths.
        for (uint32_t v : pen->userStyle) pattern << qMax(v * deviceScale / unit, 0.01);
        // Qt needs an even number of entries, so 6, 3, 2 becomes 6, 3, 2, 2.
        if (pattern.size() % 2) pattern << pattern.back();
        q.setDashPattern(pattern);
        break;
    }
    default: q.setStyle(Qt::SolidLine); break;
    }
    return q;
}

}  // namespace

QColor ToQColor(ColorRef c) { return QColor(RedOf(c), GreenOf(c), BlueOf(c)); }

DeviceContext::DeviceContext(QPainter* painter)
    : m_painter(painter),
      m_pen(static_cast<HPEN>(GetStockObject(BLACK_PEN))),
      m_brush(static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))) {
    // The initial objects are counted like any selection, so the decrement in SelectObject or the
    // destructor balances.
    ++m_pen->m_selections;
    ++m_brush->m_selections;
}

// Releases whatever is selected now without deleting it. Those objects must still exist at this
// point.
DeviceContext::~DeviceContext() {
    --m_pen->m_selections;
    --m_brush->m_selections;
}

// The transform is built from the current state on each call, so a mapping change takes effect
// with the next point.
QPointF DeviceContext::ToDevice(double x, double y) const {
    return DeviceTransform(m_graphicsMode, m_world, m_windowOrg, m_windowExt, m_viewportOrg,
                           m_viewportExt)
        .map(QPointF(x, y));
}

QPointF DeviceContext::AddArc(QPainterPath* path, int left, int top, int right, int bottom,
                              int xs, int ys, int xe, int ye, bool connect) const {
    // Normalizing lets the corners come in any order.
    const QRectF rect = QRectF(QPointF(left, top), QPointF(right, bottom)).normalized();
    const QPointF c = rect.center();
    const double hw = rect.width() / 2, hh = rect.height() / 2;
    const double ts = RadialParameter(xs - c.x(), ys - c.y(), hw, hh);
    const double te = RadialParameter(xe - c.x(), ye - c.y(), hw, hh);
    // The difference can have the wrong sign for the arc direction, so a full turn is added or
    // taken away. From 170 to -170 degrees it is -340: counter-clockwise that becomes 20,
    // clockwise it stays -340. A difference of about 0 becomes a whole turn, and the tolerance
    // absorbs rounding there.
    double sweep = std::fmod(te - ts, kTwoPi);
    if (m_arcDirection == AD_COUNTERCLOCKWISE) {
        if (sweep <= 1e-12) sweep += kTwoPi;
    } else {
        if (sweep >= -1e-12) sweep -= kTwoPi;
    }
    QPainterPath logical;
    // Qt also measures these angles counter-clockwise, in degrees, so no sign change is needed.
    logical.arcMoveTo(rect, ts * 180 / M_PI);
    logical.arcTo(rect, ts * 180 / M_PI, sweep * 180 / M_PI);
    const QTransform t = DeviceTransform(m_graphicsMode, m_world, m_windowOrg, m_windowExt,
                                         m_viewportOrg, m_viewportExt);
    // Mapping the finished curve, rather than its rectangle, lets a world transform rotate or skew
    // the arc.
    const QPainterPath device = t.map(logical);
    // connectPath adds a line from the path's end to the arc's start; addPath starts a separate
    // figure.
    if (connect)
        path->connectPath(device);
    else
        path->addPath(device);
    // Returned in logical units because ArcTo stores it as the current position.
    return logical.currentPosition();
}

void DeviceContext::Stroke(const QPainterPath& devicePath) {
    // Pen width follows the horizontal ratio alone. The absolute value keeps it positive when an
    // extent is negative and mirrors the drawing.
    const double scale = std::fabs(double(m_viewportExt.cx) / m_windowExt.cx);
    m_painter->save();
    // The path is already in device pixels, so a transform left on the painter would be applied on
    // top.
    m_painter->resetTransform();
    m_painter->setPen(ToQPen(m_pen, scale));
    // drawPath also fills, so a brush left on the painter would fill the arc.
    m_painter->setBrush(Qt::NoBrush);
    m_painter->drawPath(devicePath);
    m_painter->restore();
}

HPEN CreatePen(uint32_t style, int width, ColorRef color) {
    const uint32_t s = style & PS_STYLE_MASK;
    // A user style needs its dash lengths, which only ExtCreatePen takes.
    if (s == PS_USERSTYLE || s > PS_NULL) return nullptr;
    return new Pen(style, width < 0 ? 0 : width, color, {});
}

HPEN ExtCreatePen(uint32_t style, int width, const LogBrush* brush, uint32_t styleCount,
                  const uint32_t* styles) {
    if (!brush || brush->style != BS_SOLID) return nullptr;
    const bool user = (style & PS_STYLE_MASK) == PS_USERSTYLE;
    // The user style and a non-empty array must come together: a user style with 0 entries fails,
    // and so does a solid pen with 2.
    if (user != (styleCount > 0) || styleCount > 16 || (styleCount && !styles)) return nullptr;
    std::vector<uint32_t> pattern(styles, styles + styleCount);
    return new Pen(style, width < 0 ? 0 : width, brush->color, std::move(pattern));
}

HBRUSH CreateSolidBrush(ColorRef color) { return new Brush(BS_SOLID, color); }

HGDIOBJ GetStockObject(int which) {
    // The order must match the stock constants, which are used as indexes: BLACK_PEN is 7 and
    // picks the eighth entry. The objects are made on the first call and shared by all contexts.
    static GdiObject* const kStock[] = {
        new Brush(BS_SOLID, Rgb(255, 255, 255)), new Brush(BS_SOLID, Rgb(192, 192, 192)),
        new Brush(BS_SOLID, Rgb(128, 128, 128)), new Brush(BS_SOLID, Rgb(64, 64, 64)),
        new Brush(BS_SOLID, Rgb(0, 0, 0)),       new Brush(BS_NULL, 0),
        new Pen(PS_SOLID, 0, Rgb(255, 255, 255), {}), new Pen(PS_SOLID, 0, 0, {}),
        new Pen(PS_NULL, 0, 0, {}),
    };
    // The initializer of a static runs once, so the marks are set before the first object is
    // handed out.
    static const bool marked = [] {
        for (GdiObject* o : kStock) o->m_stock = true;
        return true;
    }();
    (void)marked;
    if (which < 0 || which >= int(sizeof kStock / sizeof kStock[0])) return nullptr;
    return kStock[which];
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    if (!dc || !object) return nullptr;
    GdiObject* previous;
    // The kind decides which slot is replaced, so selecting a brush returns the earlier brush and
    // leaves the pen alone.
    if (object->kind() == GdiObject::kPen) {
        previous = dc->m_pen;
        dc->m_pen = static_cast<HPEN>(object);
    } else {
        previous = dc->m_brush;
        dc->m_brush = static_cast<HBRUSH>(object);
    }
    // Selecting the object already in place takes its count from 1 to 2 and back to 1. The
    // replaced object stays alive for the caller to reselect or delete.
    ++object->m_selections;
    --previous->m_selections;
    return previous;
}

bool DeleteObject(HGDIOBJ object) {
    if (!object) return false;
    // Tested before the count, so a stock object reports success even while selected.
    if (object->m_stock) return true;
    if (object->m_selections > 0) return false;
    delete object;
    return true;
}

bool MoveToEx(HDC dc, int x, int y, Point* previous) {
    if (!dc) return false;
    // ArcTo can leave a fractional position, so it is rounded for the caller: 70.7 is reported as
    // 71.
    if (previous) *previous = {int(std::lround(dc->m_position.x())), int(std::lround(dc->m_position.y()))};
    dc->m_position = QPointF(x, y);
    return true;
}

bool LineTo(HDC dc, int x, int y) {
    if (!dc) return false;
    // The start must be mapped before the position is overwritten below.
    const QPointF a = dc->ToDevice(dc->m_position.x(), dc->m_position.y());
    const QPointF b = dc->ToDevice(x, y);
    dc->m_position = QPointF(x, y);
    if (dc->m_pathOpen) {
        // MoveToEx adds nothing to the path, so a new figure starts here when the position is not
        // where the path ends. Consecutive lines stay joined.
        if (dc->m_path.elementCount() == 0 || dc->m_path.currentPosition() != a)
            dc->m_path.moveTo(a);
        dc->m_path.lineTo(b);
        return true;
    }
    const double scale = std::fabs(double(dc->m_viewportExt.cx) / dc->m_windowExt.cx);
    dc->m_painter->save();
    dc->m_painter->resetTransform();
    dc->m_painter->setPen(ToQPen(dc->m_pen, scale));
    dc->m_painter->drawLine(QLineF(a, b));
    dc->m_painter->restore();
    return true;
}

bool Arc(HDC dc, int left, int top, int right, int bottom, int xs, int ys, int xe, int ye) {
    if (!dc) return false;
    if (dc->m_pathOpen) {
        // The returned end point is dropped on purpose: Arc does not move the position.
        dc->AddArc(&dc->m_path, left, top, right, bottom, xs, ys, xe, ye, false);
        return true;
    }
    QPainterPath path;
    dc->AddArc(&path, left, top, right, bottom, xs, ys, xe, ye, false);
    dc->Stroke(path);
    return true;
}

bool ArcTo(HDC dc, int left, int top, int right, int bottom, int xs, int ys, int xe, int ye) {
    if (!dc) return false;
    const QPointF from = dc->ToDevice(dc->m_position.x(), dc->m_position.y());
    QPainterPath local;
    QPainterPath* path = dc->m_pathOpen ? &dc->m_path : &local;
    // The path must end at the current position, since AddArc's connecting line starts from the
    // path's last point.
    if (path->elementCount() == 0 || path->currentPosition() != from) path->moveTo(from);
    dc->m_position = dc->AddArc(path, left, top, right, bottom, xs, ys, xe, ye, true);
    // An open path is only extended; a local one is painted now.
    if (!dc->m_pathOpen) dc->Stroke(local);
    return true;
}

int SetArcDirection(HDC dc, int direction) {
    if (!dc || (direction != AD_COUNTERCLOCKWISE && direction != AD_CLOCKWISE)) return 0;
    const int previous = dc->m_arcDirection;
    dc->m_arcDirection = direction;
    return previous;
}

int GetArcDirection(HDC dc) { return dc ? dc->m_arcDirection : 0; }

int SetGraphicsMode(HDC dc, int mode) {
    if (!dc || (mode != GM_COMPATIBLE && mode != GM_ADVANCED)) return 0;
    const int previous = dc->m_graphicsMode;
    // The world transform is kept when leaving the advanced mode and applies again on return.
    dc->m_graphicsMode = mode;
    return previous;
}

int GetGraphicsMode(HDC dc) { return dc ? dc->m_graphicsMode : 0; }

bool SetWorldTransform(HDC dc, const Xform* xform) {
    if (!dc || !xform || dc->m_graphicsMode != GM_ADVANCED) return false;
    dc->m_world = *xform;
    return true;
}

bool GetWorldTransform(HDC dc, Xform* xform) {
    if (!dc || !xform) return false;
    *xform = dc->m_world;
    return true;
}

bool SetWindowOrgEx(HDC dc, int x, int y, Point* previous) {
    if (!dc) return false;
    if (previous) *previous = dc->m_windowOrg;
    // The current position is logical, so it lands elsewhere on the device after this, while
    // points already in the path stay put.
    dc->m_windowOrg = {x, y};
    return true;
}

bool SetWindowExtEx(HDC dc, int cx, int cy, Size* previous) {
    // The window extent is a divisor in the mapping and in the pen scale. Negative extents are
    // accepted and mirror the axis.
    if (!dc || cx == 0 || cy == 0) return false;
    if (previous) *previous = dc->m_windowExt;
    dc->m_windowExt = {cx, cy};
    return true;
}

bool SetViewportOrgEx(HDC dc, int x, int y, Point* previous) {
    if (!dc) return false;
    if (previous) *previous = dc->m_viewportOrg;
    dc->m_viewportOrg = {x, y};
    return true;
}

bool SetViewportExtEx(HDC dc, int cx, int cy, Size* previous) {
    // A viewport extent of 0 would flatten all drawing onto one line.
    if (!dc || cx == 0 || cy == 0) return false;
    if (previous) *previous = dc->m_viewportExt;
    dc->m_viewportExt = {cx, cy};
    return true;
}

bool GetWindowOrgEx(HDC dc, Point* origin) {
    if (!dc || !origin) return false;
    *origin = dc->m_windowOrg;
    return true;
}

bool GetWindowExtEx(HDC dc, Size* extent) {
    if (!dc || !extent) return false;
    *extent = dc->m_windowExt;
    return true;
}

bool GetViewportOrgEx(HDC dc, Point* origin) {
    if (!dc || !origin) return false;
    *origin = dc->m_viewportOrg;
    return true;
}

bool GetViewportExtEx(HDC dc, Size* extent) {
    if (!dc || !extent) return false;
    *extent = dc->m_viewportExt;
    return true;
}

bool BeginPath(HDC dc) {
    if (!dc) return false;
    // An earlier path is dropped whether it was still open or already closed, and FillPath fails
    // until the next EndPath.
    dc->m_path = QPainterPath();
    dc->m_pathOpen = true;
    dc->m_pathReady = false;
    return true;
}

bool EndPath(HDC dc) {
    if (!dc || !dc->m_pathOpen) return false;
    // From here on drawing calls paint again, while the collected path waits for FillPath.
    dc->m_pathOpen = false;
    dc->m_pathReady = true;
    return true;
}

bool FillPath(HDC dc) {
    if (!dc || !dc->m_pathReady) return false;
    QPainterPath path = dc->m_path;
    // Under the odd-even rule a figure nested inside another leaves a hole.
    path.setFillRule(Qt::OddEvenFill);
    dc->m_painter->save();
    dc->m_painter->resetTransform();
    dc->m_painter->setPen(Qt::NoPen);
    // A null brush paints nothing, yet the path is still used up below.
    if (dc->m_brush->style == BS_SOLID)
        dc->m_painter->setBrush(ToQColor(dc->m_brush->color));
    else
        dc->m_painter->setBrush(Qt::NoBrush);
    dc->m_painter->drawPath(path);
    dc->m_painter->restore();
    // A second FillPath fails until another path has been begun and ended.
    dc->m_path = QPainterPath();
    dc->m_pathReady = false;
    return true;
}

}  // namespace dc
