#pragma once

// Ellipse outline (kind 6) in the rectangle geometry of GraphicsRectItem.
// GUI thread.

#include "app/whiteboard/GraphicsRectItem.h"

class GraphicsEllipseItem : public GraphicsRectItem {
    Q_OBJECT
public:
    explicit GraphicsEllipseItem(const QRect& rect);

    QRectF boundingRect() const override { return shape().controlPointRect(); }
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
};
