/*
 * Creates the shape on a left press and hands the drag to the shared selection tool, which scales
 * the shape as a resize; the release then finishes it.
 */
#include "app/whiteboard/RectTool.h"

#include <QGraphicsSceneMouseEvent>

#include "app/whiteboard/DrawScene.h"
#include "app/whiteboard/GraphicsEllipseItem.h"
#include "app/whiteboard/GraphicsRectItem.h"
#include "app/whiteboard/SelectTool.h"
#include "app/whiteboard/WhiteboardState.h"

void RectTool::OnPress(QGraphicsSceneMouseEvent* event, DrawScene* scene) {
    g_creatingText = false;
    if (event->button() != Qt::LeftButton) return;
    // Cleared first, since the selection tool resizes only when exactly one item is selected.
    scene->clearSelection();
    DrawTool::OnPress(event, scene);
    const QRect start(1, 1, 1, 1);
    if (m_kind == kShapeRect)
        m_shape = new GraphicsRectItem(start);
    else if (m_kind == kShapeEllipse)
        m_shape = new GraphicsEllipseItem(start);
    else
        return;
    StartFrameShape(m_shape, event, scene);
}

void RectTool::OnMove(QGraphicsSceneMouseEvent* event, DrawScene* scene) { SelectTool::Instance()->OnMove(event, scene); }

void RectTool::OnRelease(QGraphicsSceneMouseEvent* event, DrawScene* scene) {
    // Runs first: it commits a dragged shape's geometry and resets the edit state before the shape
    // is finished.
    SelectTool::Instance()->OnRelease(event, scene);
    if (event->button() != Qt::LeftButton) return;
    FinishFrameShape(&m_shape, event, scene);
}
