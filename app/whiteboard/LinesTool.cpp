/*
 * Carries one line item through a left-button drag: press starts it in m_shape, move extends it to
 * g_lastPos and release finishes it. Press and move run the base handler before they read the
 * shared positions.
 */
#include "app/whiteboard/LinesTool.h"

#include "app/whiteboard/GraphicsLinesItem.h"
#include "app/whiteboard/PointToolSteps.h"
#include "app/whiteboard/WhiteboardState.h"

void LinesTool::OnPress(QGraphicsSceneMouseEvent* event, DrawScene* scene) {
    // Cleared for a press of any button, before the left-button test.
    g_creatingText = false;
    if (event->button() != Qt::LeftButton) return;
    scene->clearSelection();
    DrawTool::OnPress(event, scene);
    m_startPoint = g_pressPos;
    pointtool::Start<GraphicsLinesItem>(&m_shape, scene, event->scenePos(), g_pressPos);
}

void LinesTool::OnMove(QGraphicsSceneMouseEvent* event, DrawScene* scene) {
    DrawTool::OnMove(event, scene);
    pointtool::Extend<GraphicsLinesItem>(&m_shape, g_lastPos);
}

void LinesTool::OnRelease(QGraphicsSceneMouseEvent* event, DrawScene* scene) {
    if (event->button() != Qt::LeftButton) return;
    pointtool::Finish<GraphicsLinesItem, true>(&m_shape, event, scene);
}
