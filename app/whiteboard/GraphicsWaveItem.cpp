/*
 * Builds the wave as a run of quadratic half-arcs between point 1 and the last point, while the
 * shape stays the straight stroke between them. The painted bounds are a by-product of building
 * that shape, and paint goes through the same HalfArcs, so the box and the drawing follow one
 * calculation.
 */
#include "app/whiteboard/GraphicsWaveItem.h"

#include <QPainter>

#include <cmath>


namespace {
constexpr double kPi = 3.1415926535;
}

GraphicsWaveItem::GraphicsWaveItem(QGraphicsItem* parent) : GraphicsItem(parent) {
    m_pen = StandardShapePen();
    m_kind = kShapeWave;
    DeleteHandles();
}

QPainterPath GraphicsWaveItem::shape() const {
    return CachedOutline([this] {
        const QPainterPath stroke = StraightLineOutline(m_points);
        // Reset first, so that an empty stroke leaves empty bounds and not those of earlier
        // points.
        m_paintBounds = QRectF();
        if (stroke.isEmpty()) return stroke;
        QRectF bounds = stroke.controlPointRect();
        for (const QPainterPath& arc : HalfArcs(m_points[1], m_points[m_points.size() - 1], m_halfWave, m_amplitude))
            bounds |= arc.controlPointRect();
        m_paintBounds = PaddedByPen(bounds);
        return stroke;
    });
}

QRectF GraphicsWaveItem::boundingRect() const {
    // Called for its side effect: a rebuild of the outline also refreshes m_paintBounds.
    shape();
    return m_paintBounds;
}

// The angle grows from +x towards +y, which is clockwise on a y-down scene. From (0, 0) to (-10,
// 10) the arctangent is 45, and 180 - 45 gives 135.
double GraphicsWaveItem::DirectionDegrees(const QPointF& s, const QPointF& e) {
    if (s == e) return 0;  // fuzzy
    if (s.x() == e.x()) return e.y() > s.y() ? 90 : 270;
    if (s.y() == e.y()) return e.x() > s.x() ? 0 : 180;
    const double t = std::atan(std::fabs(e.y() - s.y()) / std::fabs(e.x() - s.x())) * 180 / kPi;
    if (e.y() > s.y()) return e.x() > s.x() ? t : 180 - t;
    return e.x() < s.x() ? 180 + t : 360 - t;
}

QList<QPainterPath> GraphicsWaveItem::HalfArcs(const QPointF& s, const QPointF& e, int halfWave, int amplitude) {
    const double length = std::sqrt(std::pow(std::fabs(e.x() - s.x()), 2) + std::pow(std::fabs(e.y() - s.y()), 2));
    const double radians = DirectionDegrees(s, e) / 180 * kPi;
    const double c = std::cos(radians), sn = std::sin(radians);
    auto rotate = [c, sn](const QPointF& p) { return QPointF(p.x() * c - p.y() * sn, p.x() * sn + p.y() * c); };
    const double lambda = halfWave;
    // A short wave starts one half-wave early, so that it still gets arcs.
    double q = s.x() + lambda >= length ? std::trunc(s.x() - lambda) : std::trunc(s.x());
    int sign = 1;
    QList<QPainterPath> arcs;
    // From x 0 with length 50, q runs 0, 15, 30 and gives three arcs ending at 45. With length 10,
    // q starts at -15 and gives one arc.
    for (int k = 0; length >= q + lambda; ++k, sign = -sign, q += lambda) {
        const QPointF p0(s.x() + lambda * k, s.y());
        // The integer halfWave / 2 puts the control point at 7 for 15. A quadratic curve reaches
        // half its control offset, so amplitude 8 swings 4 to each side.
        const QPointF control(s.x() + lambda * k + halfWave / 2, s.y() + amplitude * sign);
        const QPointF p1(s.x() + lambda * (k + 1), s.y());
        QPainterPath arc(rotate(p0));
        arc.quadTo(rotate(control), rotate(p1));
        arcs.append(arc);
    }
    return arcs;
}

void GraphicsWaveItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    painter->setPen(m_pen);
    painter->setBrush(Qt::NoBrush);
    painter->setRenderHint(QPainter::Antialiasing);
    if (m_points.size() < 2) return;
    const QPointF s = m_points[1];
    const QPointF e = m_points[m_points.size() - 1];
    m_angle = DirectionDegrees(s, e);
    for (const QPainterPath& arc : HalfArcs(s, e, m_halfWave, m_amplitude)) painter->drawPath(arc);
}
