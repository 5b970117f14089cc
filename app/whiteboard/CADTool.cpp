/*
 * Creates a figure item on a left press and lets the selection tool size it during the drag. On
 * release the selection tool ends its own work first, and only then is the new shape finished.
 */
#include "app/whiteboard/CADTool.h"

#include <QGraphicsSceneMouseEvent>

#include "app/whiteboard/DrawScene.h"
#include "app/whiteboard/GraphicsCADItem.h"
#include "app/whiteboard/SelectTool.h"
#include "app/whiteboard/WhiteboardState.h"
#include "app/widgets/MyTableWidgetItem.h"

void CADTool::TakePendingFigure() {
    // Points at the global itself, so that it can be set to null below; a second press then finds
    // nothing to take.
    MyTableWidgetItem** pending = g_whiteBoardPendingSeg ? &g_whiteBoardPendingSeg
                                  : g_doodlePendingSeg   ? &g_doodlePendingSeg
                                                         : nullptr;
    if (!pending) return;
    auto* record = new MyTableWidgetItem;
    record->setSymbolId((*pending)->symbolId());
    record->setImagePath((*pending)->imagePath());
    record->setDxfPath((*pending)->dxfPath());
    g_recentSegList.prepend(record);
    // Starts at 1, past the record just added, and stops after one older record of the same
    // symbol.
    for (int i = 1; i < g_recentSegList.size(); ++i) {
        if (g_recentSegList[i]->symbolId() == record->symbolId()) {
            delete g_recentSegList.takeAt(i);
            break;
        }
    }
    // With 8 other symbols listed, a new one makes 9 and the oldest is deleted.
    if (g_recentSegList.size() > kRecentSegLimit) delete g_recentSegList.takeLast();
    delete *pending;
    *pending = nullptr;
}

void CADTool::OnPress(QGraphicsSceneMouseEvent* event, DrawScene* scene) {
    g_creatingText = false;
    if (event->button() != Qt::LeftButton) return;
    TakePendingFigure();
    scene->clearSelection();
    DrawTool::OnPress(event, scene);
    m_shape = new GraphicsCADItem(QRect(1, 1, 1, 1));
    StartFrameShape(m_shape, event, scene);
}

void CADTool::OnMove(QGraphicsSceneMouseEvent* event, DrawScene* scene) { SelectTool::Instance()->OnMove(event, scene); }

void CADTool::OnRelease(QGraphicsSceneMouseEvent* event, DrawScene* scene) {
    SelectTool::Instance()->OnRelease(event, scene);
    if (event->button() != Qt::LeftButton) return;
    FinishFrameShape(&m_shape, event, scene);
}
