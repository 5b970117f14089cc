#include "app/whiteboard/SizeHandleRect.h"

#include <QPainter>

#include "app/whiteboard/WhiteboardState.h"

SizeHandleRect::SizeHandleRect(QGraphicsItem* parent, int direction)
    : QGraphicsRectItem(-3, -3, 6, 6, parent), m_direction(direction) {
    // The item's pen only widens the bounding box to the painted circle.
    setPen(QPen(QColor(0, 163, 255), 2));
    setAcceptHoverEvents(true);
    hide();
}

SizeHandleRect::~SizeHandleRect() = default;

void SizeHandleRect::SetState(int state) {
    if (state == m_state) return;
    // Keeps its size on screen when the view zooms. Only while shown: the
    // scene checks every item that ignores transformations on each paint,
    // and a pen stroke holds a hidden handle per point.
    setFlag(QGraphicsItem::ItemIgnoresTransformations, state != kHidden);
    if (state == kHidden) {
        hide();
    } else {
        // Shown, it may reach past the shape, and the scene must find it.
        if (QGraphicsItem* shape = parentItem()) shape->setFlag(QGraphicsItem::ItemContainsChildrenInShape, false);
        show();
    }
    m_state = state;
}

void SizeHandleRect::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    // The line tools show no handles.
    if (g_drawShape >= kShapeLine && g_drawShape <= kShapeWave) return;
    painter->save();
    painter->setPen(QPen(QColor(0, 163, 255), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(rect().center(), 3, 3);
    painter->restore();
}

void SizeHandleRect::hoverEnterEvent(QGraphicsSceneHoverEvent* event) {
    update();
    QGraphicsRectItem::hoverEnterEvent(event);
}

void SizeHandleRect::hoverLeaveEvent(QGraphicsSceneHoverEvent* event) {
    update();
    QGraphicsRectItem::hoverLeaveEvent(event);
}
