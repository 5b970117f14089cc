#pragma once

// Tool 10: places the figure of the board shown, drawn out from its top-left
// corner through the selection tool's move and release. Its press also moves
// the board's pending figure to the front of the recent list. GUI thread.

#include <QPointer>

#include "app/whiteboard/DrawTool.h"

class CADTool : public DrawTool {
public:
    explicit CADTool(int kind) : DrawTool(kind) {}

    void OnPress(QGraphicsSceneMouseEvent* event, DrawScene* scene) override;
    void OnMove(QGraphicsSceneMouseEvent* event, DrawScene* scene) override;
    void OnRelease(QGraphicsSceneMouseEvent* event, DrawScene* scene) override;

    // The pending figure of the whiteboard, else of the doodle layer, goes
    // to the front of g_recentSegList (once, at most 8 kept) and is deleted.
    static void TakePendingFigure();

private:
    QPointer<GraphicsItem> m_shape;
};
