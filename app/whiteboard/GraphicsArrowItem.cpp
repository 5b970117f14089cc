/*
 * Draws an arrow as two filled polygons, a triangular head and a tapering shaft, while hits test
 * the straight line only. shape() builds the cached outline and, in the same step, the painted
 * bounds that boundingRect() returns, so the two are refreshed together. ArrowPolygons serves both
 * the bounds and paint(), which keeps the box in line with what is drawn.
 */
#include "app/whiteboard/GraphicsArrowItem.h"

#include <QPainter>

#include <cmath>


GraphicsArrowItem::GraphicsArrowItem(QGraphicsItem* parent) : GraphicsItem(parent) {
    m_pen = StandardShapePen();
    m_kind = kShapeArrow;
    m_arrowPenWidth = g_penWidth / 2;
    m_pen.setWidth(m_arrowPenWidth);
    m_arrowHeadLength = 9 * m_arrowPenWidth;
    // Whole pen widths up to 4 keep the factor 9 (a chosen width of 8 gives pen 4, head 36); from
    // 5 on the head stays at 45.
    if (m_arrowHeadLength > 40) m_arrowHeadLength = 45;
    m_brush = QBrush(g_penColor, Qt::SolidPattern);
    DeleteHandles();
}

QPainterPath GraphicsArrowItem::shape() const {
    return CachedOutline([this] {
        const QPainterPath stroke = StraightLineOutline(m_points);
        m_paintBounds = QRectF();
        if (stroke.isEmpty()) return stroke;
        QPolygon head, shaft;
        ArrowPolygons(m_points[1], m_points[m_points.size() - 1], m_arrowHeadLength, &head, &shaft);
        m_paintBounds = PaddedByPen(stroke.controlPointRect() | QRectF(head.boundingRect()) | QRectF(shaft.boundingRect()));
        return stroke;
    });
}

QRectF GraphicsArrowItem::boundingRect() const {
    // Called for its side effect: a stale outline is rebuilt and m_paintBounds with it.
    shape();
    return m_paintBounds;
}

void GraphicsArrowItem::ArrowPolygons(const QPointF& start, const QPointF& tip, double headLength, QPolygon* head,
                                      QPolygon* shaft) {
    const double L = headLength;
    const double a = std::atan2(tip.y() - start.y(), tip.x() - start.x());
    const double C = std::cos(a);
    const double S = std::sin(a);
    auto t = [](double v) { return std::trunc(v); };
    auto point = [](double x, double y) { return QPoint(int(std::trunc(x)), int(std::trunc(y))); };
    const double ex = tip.x(), ey = tip.y();
    const QPoint e = point(ex, ey);
    const QPoint p1 = point(ex + t(-L * C - (L / 2) * S), ey + t(-L * S + (L / 2) * C));
    const QPoint p2 = point(ex + t(-L * C + (L / 2) * S), ey - t((L / 2) * C + L * S));
    *head = QPolygon({e, p1, p2});
    // Moves the two rear corners L/3 towards the axis, leaving the shaft L/6 on each side. From
    // (0, 0) to (100, 0) with L = 36 the head is (100, 0), (64, 18), (64, -18) and the shaft (0,
    // 0), (64, 6), (64, -6).
    const double u = t(L * S / 3), v = t(L * C / 3);
    const QPoint p3 = point(ex + t(-L * C - (L / 2) * S) + u, ey + t(-L * S + (L / 2) * C) - v);
    const QPoint p4 = point(ex + t(-L * C + (L / 2) * S - u), ey - t((L / 2) * C + L * S) + v);
    *shaft = QPolygon({point(start.x(), start.y()), p3, p4});
}

void GraphicsArrowItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    painter->setPen(m_pen);
    painter->setBrush(m_brush);
    painter->setRenderHint(QPainter::Antialiasing);
    if (m_points.size() < 2) return;
    QPolygon head, shaft;
    ArrowPolygons(m_points[1], m_points[m_points.size() - 1], m_arrowHeadLength, &head, &shaft);
    painter->drawPolygon(head, Qt::OddEvenFill);
    painter->drawPolygon(shaft, Qt::OddEvenFill);
}
