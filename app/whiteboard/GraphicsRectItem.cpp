/*
 * Draws an unfilled rectangle and reports its full area as the shape, so a hit inside the outline
 * counts too. The constructor sets up both rectangles; ScaleFromHandle works from m_baseRect, and
 * CommitGeometry recentres that base.
 */
#include "app/whiteboard/GraphicsRectItem.h"

#include <QPainter>

GraphicsRectItem::GraphicsRectItem(const QRect& rect, QGraphicsItem* parent) : GraphicsItem(parent) {
    m_pen = StandardShapePen();
    m_kind = kShapeRect;
    m_width = rect.width();
    m_height = rect.height();
    // Both rectangles start equal, so the first scale already has a base to work from.
    m_baseRect = m_localRect = QRectF(rect);
    PlaceHandles();
}

QPainterPath GraphicsRectItem::shape() const {
    QPainterPath path;
    path.addRect(m_localRect);
    return path;
}

void GraphicsRectItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    painter->setPen(m_pen);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(m_localRect.toRect());
}

void GraphicsRectItem::ScaleFromHandle(int handle, double sx, double sy, const QPointF& origin) {
    ScaleRectFrom(m_baseRect, handle, sx, sy, origin);
}

void GraphicsRectItem::CommitGeometry() { RecentreRect(&m_baseRect); }

void GraphicsRectItem::ShiftBy(const QPointF& delta) { moveBy(delta.x(), delta.y()); }
