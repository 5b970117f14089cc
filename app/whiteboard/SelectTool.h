#pragma once

// Tool 0: selects, moves and resizes shapes, erases in eraser mode (through
// the shapes' selection rules) and reopens text shapes on a double click.
// The rectangle and figure tools draw their new shapes through its move and
// release. GUI thread.

#include <QPointF>

#include "app/whiteboard/DrawTool.h"

class SelectTool : public DrawTool {
public:
    explicit SelectTool(int kind) : DrawTool(kind) {}

    void OnPress(QGraphicsSceneMouseEvent* event, DrawScene* scene) override;
    void OnMove(QGraphicsSceneMouseEvent* event, DrawScene* scene) override;
    void OnRelease(QGraphicsSceneMouseEvent* event, DrawScene* scene) override;
    void OnDoubleClick(QGraphicsSceneMouseEvent* event, DrawScene* scene) override;

    // The view's resize cursor of a frame handle; other directions leave it.
    static void SetHandleCursor(DrawScene* scene, int direction);
    // The tool instance of kind 0.
    static SelectTool* Instance();

    // The fixed point of the resize in progress (item coordinates), null.
    QPointF OppositePoint() const { return m_oppositePoint; }

private:
    QPointF m_initialPos;
    QPointF m_oppositePoint;
};
