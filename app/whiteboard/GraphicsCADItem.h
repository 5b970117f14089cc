#pragma once

// A figure of the figure library (kind 10): the DXF drawing of the board
// shown, refitted into the item's rectangle on every paint, so that scaling
// the rectangle stretches the drawing. A figure that cannot be read, or whose
// drawing has no frame (colour-1 lines), paints no drawing and is logged
// once; it is selected, moved, resized and removed like any other shape.
// GUI thread.

#include <QRect>

#include "app/cad/CCadDrawing.h"
#include "app/whiteboard/GraphicsItem.h"

class GraphicsCADItem : public GraphicsItem {
    Q_OBJECT
public:
    GraphicsCADItem(const QRect& rect, QGraphicsItem* parent = nullptr);

    QRectF boundingRect() const override { return m_localRect; }
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    void ScaleFromHandle(int handle, double sx, double sy, const QPointF& origin) override;
    void CommitGeometry() override { RecentreRect(&m_baseRect); }
    void ShiftBy(const QPointF& delta) override { moveBy(delta.x(), delta.y()); }

    QRectF BaseRect() const { return m_baseRect; }
    // The drawing holds colour-1 lines to fit into the rectangle.
    bool HasFrame();

private:
    void ReportUnpaintable(const char* why);

    CCadDrawing m_drawing;
    QRectF m_baseRect;
    bool m_reported = false;
};
