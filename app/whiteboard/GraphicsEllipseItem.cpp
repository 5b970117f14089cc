/*
 * Paints the outline of an ellipse in the local rectangle, while shape() gives the closed ellipse,
 * so its whole inside takes hits.
 */
#include "app/whiteboard/GraphicsEllipseItem.h"

#include <QPainter>
#include <QStyleOptionGraphicsItem>

GraphicsEllipseItem::GraphicsEllipseItem(const QRect& rect) : GraphicsRectItem(rect) {
    m_kind = kShapeEllipse;
    // Here boundingRect() already resolves to the ellipse's own version, which it would not inside
    // the base constructor.
    PlaceHandles();
}

QPainterPath GraphicsEllipseItem::shape() const {
    QPainterPath path;
    if (m_localRect.isNull()) return path;
    path.addEllipse(m_localRect);
    path.closeSubpath();
    return path;
}

void GraphicsEllipseItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*) {
    painter->setPen(m_pen);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(m_localRect);
    if ((option->state & QStyle::State_Selected) && g_drawShape == kShapeSelect) PaintHighlightFrame(painter, option);
}
