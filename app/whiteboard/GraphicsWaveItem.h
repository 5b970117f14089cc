#pragma once

// Wave line (kind 4): alternating half-arcs 15 long and 8 high laid from point
// 1 towards point n - 1, ending at the last whole half-arc. Only the straight
// line between the points is hit. GUI thread.

#include <QPolygonF>

#include "app/whiteboard/GraphicsItem.h"

class GraphicsWaveItem : public GraphicsItem {
    Q_OBJECT
public:
    explicit GraphicsWaveItem(QGraphicsItem* parent = nullptr);

    // The swings included, so that a repaint of the box covers them; hits
    // take the straight line only (shape).
    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    void MoveVertex(int handle, const QPointF& scenePos) override { MoveVertexOf(&m_points, handle, scenePos); }
    void CommitGeometry() override { m_basePoints = m_points; }
    int HandleCount() const override { return int(m_handles.size()) + 8; }

    void AppendPoint(const QPointF& scenePos) { AppendPointTo(&m_points, scenePos); }
    const QPolygonF& Points() const { return m_points; }
    // Direction from point 1 to point n - 1 in degrees, as of the last paint.
    double Angle() const { return m_angle; }

    // Direction from s to e in degrees, 0 for equal points.
    static double DirectionDegrees(const QPointF& s, const QPointF& e);
    // The half-arcs from s towards e, each a move and a quadratic curve,
    // rotated about the item origin by the direction.
    static QList<QPainterPath> HalfArcs(const QPointF& s, const QPointF& e, int halfWave, int amplitude);

private:
    QPolygonF m_points;
    QPolygonF m_basePoints;
    int m_halfWave = 15;
    int m_amplitude = 8;
    double m_angle = 0;
    mutable QRectF m_paintBounds;
};
