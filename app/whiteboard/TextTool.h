#pragma once

// Tool 9: opens the scene's text editor where a new text is to be typed; a
// press outside the open editor commits the text (or drops an empty one).
// GUI thread.

#include <QPointF>

#include "app/whiteboard/DrawTool.h"

class TextTool : public DrawTool {
public:
    explicit TextTool(int kind) : DrawTool(kind) {}

    void OnPress(QGraphicsSceneMouseEvent* event, DrawScene* scene) override;
    void OnMove(QGraphicsSceneMouseEvent* event, DrawScene* scene) override;
    void OnRelease(QGraphicsSceneMouseEvent* event, DrawScene* scene) override { DrawTool::OnRelease(event, scene); }

private:
    QPointF m_textPos;
};
