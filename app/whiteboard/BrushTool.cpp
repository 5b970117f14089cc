/*
 * Records a freehand stroke through the shared point tool steps: a press starts the item, moves
 * extend it and the release finishes it. The base handler runs before g_pressPos or g_lastPos is
 * read.
 */
#include "app/whiteboard/BrushTool.h"

#include "app/whiteboard/GraphicsBrushItem.h"
#include "app/whiteboard/PointToolSteps.h"
#include "app/whiteboard/WhiteboardState.h"

void BrushTool::OnPress(QGraphicsSceneMouseEvent* event, DrawScene* scene) {
    g_creatingText = false;
    DrawTool::OnPress(event, scene);
    scene->clearSelection();
    // Pressing another button still clears the selection, but starts no stroke.
    if (event->button() != Qt::LeftButton) return;
    const QPointF p = g_pressPos - g_penCursorOffset;
    m_startPoint = p;
    pointtool::Start<GraphicsBrushItem>(&m_shape, scene, p, p);
}

void BrushTool::OnMove(QGraphicsSceneMouseEvent* event, DrawScene* scene) {
    DrawTool::OnMove(event, scene);
    pointtool::Extend<GraphicsBrushItem>(&m_shape, g_lastPos - g_penCursorOffset);
}

void BrushTool::OnRelease(QGraphicsSceneMouseEvent* event, DrawScene* scene) {
    if (event->button() != Qt::LeftButton) return;
    pointtool::Finish<GraphicsBrushItem, true>(&m_shape, event, scene);
}
