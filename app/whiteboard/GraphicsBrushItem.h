#pragma once

// Freehand stroke of the pen (kind 7) or the highlighter (kind 8: colour at
// alpha 153, painted 6 units wider, one path from the item origin). Point 0
// holds the newest pointer position; points 1 to n - 1 are the recorded path.
// GUI thread.

#include <QPolygonF>

#include "app/whiteboard/GraphicsItem.h"

class GraphicsBrushItem : public GraphicsItem {
    Q_OBJECT
public:
    explicit GraphicsBrushItem(QGraphicsItem* parent = nullptr);

    QRectF boundingRect() const override { return shape().controlPointRect(); }
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    void MoveVertex(int handle, const QPointF& scenePos) override;
    void ScaleFromHandle(int handle, double sx, double sy, const QPointF& origin) override;
    void CommitGeometry() override { m_basePoints = m_points; }
    int HandleCount() const override { return int(m_handles.size()) + 8; }

    void AppendPoint(const QPointF& scenePos);
    void DropRepeatedLastPoint() { DropRepeatedLastPointOf(&m_points, &m_basePoints); }

    const QPolygonF& Points() const { return m_points; }
    bool IsHighlighter() const { return m_highlighter; }

private:
    QPolygonF m_points;
    QPolygonF m_basePoints;
    bool m_highlighter = false;
};
