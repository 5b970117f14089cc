#pragma once

// Tools 7 and 8: freehand strokes of the pen and the highlighter, recorded at
// the lower-left corner of the cursor picture (g_penCursorOffset). GUI thread.

#include <QPointF>
#include <QPointer>

#include "app/whiteboard/DrawTool.h"

class BrushTool : public DrawTool {
public:
    explicit BrushTool(int kind) : DrawTool(kind) {}

    void OnPress(QGraphicsSceneMouseEvent* event, DrawScene* scene) override;
    void OnMove(QGraphicsSceneMouseEvent* event, DrawScene* scene) override;
    void OnRelease(QGraphicsSceneMouseEvent* event, DrawScene* scene) override;

private:
    QPointer<GraphicsItem> m_shape;
    QPointF m_startPoint;
};
