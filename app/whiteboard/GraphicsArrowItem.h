#pragma once

// Arrow (kind 3) from point 1 to point n - 1 with a filled head; its pen is
// half the chosen width and the head 9 times that (45 past 40). Only the
// shaft is hit. GUI thread.

#include <QPolygonF>

#include "app/whiteboard/GraphicsItem.h"

class GraphicsArrowItem : public GraphicsItem {
    Q_OBJECT
public:
    explicit GraphicsArrowItem(QGraphicsItem* parent = nullptr);

    // The head included, so that a repaint of the box covers it; hits take
    // the shaft's line only (shape).
    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    void MoveVertex(int handle, const QPointF& scenePos) override { MoveVertexOf(&m_points, handle, scenePos); }
    void CommitGeometry() override { m_basePoints = m_points; }
    int HandleCount() const override { return int(m_handles.size()) + 8; }

    void AppendPoint(const QPointF& scenePos) { AppendPointTo(&m_points, scenePos); }
    const QPolygonF& Points() const { return m_points; }

    // The head (tip, left, right) and the shaft (start, left, right) as
    // painted, in whole units.
    static void ArrowPolygons(const QPointF& start, const QPointF& tip, double headLength, QPolygon* head,
                              QPolygon* shaft);

private:
    QPolygonF m_points;
    QPolygonF m_basePoints;
    mutable QRectF m_paintBounds;
};
