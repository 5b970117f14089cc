#pragma once

// Tools 5 and 6: draw a rectangle or an ellipse from its top-left corner,
// through the selection tool's move and release. GUI thread.

#include <QPointer>

#include "app/whiteboard/DrawTool.h"

class RectTool : public DrawTool {
public:
    explicit RectTool(int kind) : DrawTool(kind) {}

    void OnPress(QGraphicsSceneMouseEvent* event, DrawScene* scene) override;
    void OnMove(QGraphicsSceneMouseEvent* event, DrawScene* scene) override;
    void OnRelease(QGraphicsSceneMouseEvent* event, DrawScene* scene) override;

private:
    QPointer<GraphicsItem> m_shape;
};
