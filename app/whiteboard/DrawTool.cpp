/*
 * Builds one tool object per drawing kind and holds the drag state they share across all scenes:
 * press position, last position, edit mode and active handle. A scene looks up its tool with
 * FindTool and calls the handlers. Tools that draw a framed shape begin it with StartFrameShape,
 * which sets up a resize drag, and end it with FinishFrameShape, which either announces or deletes
 * it.
 */
#include "app/whiteboard/DrawTool.h"

#include <QCoreApplication>
#include <QGraphicsSceneMouseEvent>
#include <QMouseEvent>

#include "app/whiteboard/ArrowTool.h"
#include "app/whiteboard/BrushTool.h"
#include "app/whiteboard/CADTool.h"
#include "app/whiteboard/DrawScene.h"
#include "app/whiteboard/GraphicsItem.h"
#include "app/whiteboard/LinesTool.h"
#include "app/whiteboard/MyTextEdit.h"
#include "app/whiteboard/RectTool.h"
#include "app/whiteboard/SelectTool.h"
#include "app/whiteboard/TextTool.h"
#include "app/whiteboard/WaveTool.h"
#include "app/whiteboard/WhiteboardState.h"

// Before the tools, which append themselves.
QList<DrawTool*> g_drawTools;
QPointF g_pressPos;
QPointF g_lastPos;
int g_editMode = kEditNone;
int g_activeHandle = 0;

namespace {
SelectTool s_selectTool(kShapeSelect);
LinesTool s_lineTool(kShapeLine);
LinesTool s_dashLineTool(kShapeDashLine);
ArrowTool s_arrowTool(kShapeArrow);
WaveTool s_waveTool(kShapeWave);
RectTool s_rectTool(kShapeRect);
RectTool s_ellipseTool(kShapeEllipse);
BrushTool s_penTool(kShapePen);
BrushTool s_highlighterTool(kShapeHighlighter);
TextTool s_textTool(kShapeText);
CADTool s_figureTool(kShapeFigure);
}  // namespace

DrawTool::DrawTool(int kind) : m_kind(kind) { g_drawTools.append(this); }

void DrawTool::OnPress(QGraphicsSceneMouseEvent* event, DrawScene*) { g_pressPos = g_lastPos = event->scenePos(); }

void DrawTool::OnMove(QGraphicsSceneMouseEvent* event, DrawScene*) { g_lastPos = event->scenePos(); }

void DrawTool::OnRelease(QGraphicsSceneMouseEvent*, DrawScene*) {}

void DrawTool::OnDoubleClick(QGraphicsSceneMouseEvent*, DrawScene*) {}

DrawTool* DrawTool::FindTool(int kind) {
    for (DrawTool* tool : g_drawTools)
        if (tool->m_kind == kind) return tool;
    return nullptr;
}

// Tests position and size only, not whether the editor is visible. An editor of 28 by 40 at (100,
// 50) covers x 100 to 128 and y 50 to 90.
bool DrawTool::InEditorRect(DrawScene* scene, const QPointF& scenePos) {
    const MyTextEdit* editor = scene->TextEditor();
    if (!editor) return false;
    const QPoint e = scene->EditorPos();
    return e.x() <= scenePos.x() && scenePos.x() <= e.x() + editor->width() && e.y() <= scenePos.y() &&
           scenePos.y() <= e.y() + editor->height();
}

void DrawTool::ForwardPressToEditor(DrawScene* scene, QGraphicsSceneMouseEvent* event) {
    MyTextEdit* editor = scene->TextEditor();
    if (!editor) return;
    const QPointF local = event->scenePos() - QPointF(scene->EditorPos());
    // A text edit takes mouse input on its viewport, which lies inside the border. With the editor
    // at (100, 50) and the viewport at (2, 2), a press at (130, 70) arrives as (28, 18).
    const QPointF inViewport = local - QPointF(editor->viewport()->pos());
    QMouseEvent press(QEvent::MouseButtonPress, inViewport, event->button(), event->buttons(), event->modifiers());
    QCoreApplication::sendEvent(editor->viewport(), &press);
}

// The base OnPress must have run first, since g_pressPos is shifted from the value it stored.
void DrawTool::StartFrameShape(GraphicsItem* shape, QGraphicsSceneMouseEvent* event, DrawScene* scene) {
    // The new shape's bottom-right handle, so that the first factors are 1.
    g_pressPos += QPointF(2, 2);
    shape->setPos(event->scenePos());
    scene->addItem(shape);
    shape->setSelected(true);
    g_editMode = kEditResize;
    g_activeHandle = 5;
}

void DrawTool::FinishFrameShape(QPointer<GraphicsItem>* held, QGraphicsSceneMouseEvent* event, DrawScene* scene) {
    // Null if the shape was deleted during the drag, for example by a clear of the scene.
    GraphicsItem* shape = held->data();
    *held = nullptr;
    if (!shape) return;
    shape->setSelected(false);
    // A click, or a drag that ended where the shape has neither width nor height.
    const bool click = event->scenePos() == g_pressPos - QPointF(2, 2);
    // Both sizes must be zero: a flat shape, 50 by 0, is kept.
    const bool empty = shape->width() == 0 && shape->height() == 0;
    if (click || empty) {
        // The shape has not been announced through itemAdded yet, so it can be deleted directly
        // without leaving an undo step.
        if (QGraphicsScene* own = shape->scene()) own->removeItem(shape);
        delete shape;
        return;
    }
    emit scene->itemAdded(shape);
}
