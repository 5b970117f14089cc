/*
 * Paints a straight solid or dashed line from point 1 to the last point, and hits follow the
 * cached stroke of that same line.
 */
#include "app/whiteboard/GraphicsLinesItem.h"

#include <QPainter>

GraphicsLinesItem::GraphicsLinesItem(QGraphicsItem* parent) : GraphicsItem(parent) {
    m_pen = StandardShapePen();
    m_kind = kShapeLine;
    // With some other tool current the item falls back to a solid line of kind kShapeLine.
    if (g_drawShape == kShapeLine || g_drawShape == kShapeDashLine) {
        m_pen.setStyle(g_drawShape == kShapeLine ? Qt::SolidLine : Qt::DashLine);
        m_kind = g_drawShape;
    }
    DeleteHandles();
}

QPainterPath GraphicsLinesItem::shape() const {
    return CachedOutline([this] { return StraightLineOutline(m_points); });
}

void GraphicsLinesItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    painter->setPen(m_pen);
    painter->setRenderHint(QPainter::Antialiasing);
    if (m_points.size() >= 2) painter->drawLine(m_points[1], m_points[m_points.size() - 1]);
}

void GraphicsLinesItem::MoveVertex(int handle, const QPointF& scenePos) {
    if (MoveVertexOf(&m_points, handle, scenePos)) PlaceHandles();
}
