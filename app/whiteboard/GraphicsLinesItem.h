#pragma once

// Straight line, solid (kind 1) or dashed (kind 2), from point 1 to point
// n - 1; point 0 holds the newest pointer position. GUI thread.

#include <QPolygonF>

#include "app/whiteboard/GraphicsItem.h"

class GraphicsLinesItem : public GraphicsItem {
    Q_OBJECT
public:
    explicit GraphicsLinesItem(QGraphicsItem* parent = nullptr);

    QRectF boundingRect() const override { return shape().controlPointRect(); }
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    void MoveVertex(int handle, const QPointF& scenePos) override;
    void CommitGeometry() override { m_basePoints = m_points; }
    int HandleCount() const override { return int(m_handles.size()) + 8; }
    // Lines have no frame handles to place.
    void PlaceHandles() override {}

    void AppendPoint(const QPointF& scenePos) { AppendPointTo(&m_points, scenePos); }
    void DropRepeatedLastPoint() { DropRepeatedLastPointOf(&m_points, &m_basePoints); }

    const QPolygonF& Points() const { return m_points; }

private:
    QPolygonF m_points;
    QPolygonF m_basePoints;
};
