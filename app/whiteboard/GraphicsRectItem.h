#pragma once

// Rectangle outline (kind 5). Its rectangle geometry (a base rectangle that
// scaling starts from, recentred on the item origin when committed) is reused
// by the ellipse and the text shape. GUI thread.

#include <QRect>

#include "app/whiteboard/GraphicsItem.h"

class GraphicsRectItem : public GraphicsItem {
    Q_OBJECT
public:
    GraphicsRectItem(const QRect& rect, QGraphicsItem* parent = nullptr);

    QRectF boundingRect() const override { return m_localRect; }
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    void ScaleFromHandle(int handle, double sx, double sy, const QPointF& origin) override;
    void CommitGeometry() override;
    void ShiftBy(const QPointF& delta) override;

    QRectF BaseRect() const { return m_baseRect; }

protected:
    QRectF m_baseRect;
};
