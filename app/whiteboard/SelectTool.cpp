/*
 * Selects, moves and resizes shapes with the mouse, and passes presses to the open text editor. A
 * press settles the edit mode and the active handle in the shared globals, moves act on them, and
 * the release commits the geometry or emits itemMoved, then resets both. Rectangles and ellipses
 * are drawn through the same OnMove and OnRelease without this OnPress, so a resize can begin
 * before its fixed point is set. A handle found while hovering makes the next press skip the
 * scene's default handling.
 */
#include "app/whiteboard/SelectTool.h"

#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>

#include "app/whiteboard/DrawScene.h"
#include "app/whiteboard/GraphicsItem.h"
#include "app/whiteboard/MyTextEdit.h"
#include "app/whiteboard/WhiteboardState.h"

namespace {

// The handle opposite the dragged one, never on an axis of the item, so that
// the press offset from it divides.
QPointF FixedPointOf(GraphicsItem* shape, int handle) {
    QPointF p = shape->OppositeHandlePosition(handle);
    // An opposite handle at (0, 40) becomes (1, 40). As neither coordinate is ever 0, the result
    // can't read as a null point, which OnMove takes for not set.
    if (p.x() == 0) p.setX(1);
    if (p.y() == 0) p.setY(1);
    return p;
}

// a / b, or 1 when the press lay on the fixed point's line (no scaling
// along that axis rather than a division by zero).
double Factor(double a, double b) { return b == 0 ? 1.0 : a / b; }

GraphicsItem* SingleSelectedShape(DrawScene* scene, int* count) {
    const QList<QGraphicsItem*> selected = scene->selectedItems();
    *count = selected.size();
    // The count lets callers tell several selected items from none, as both give null here.
    return *count == 1 ? AsShape(selected.first()) : nullptr;
}

}  // namespace

// The cast holds only as long as the tool found for kShapeSelect is a SelectTool.
SelectTool* SelectTool::Instance() { return static_cast<SelectTool*>(FindTool(kShapeSelect)); }

void SelectTool::SetHandleCursor(DrawScene* scene, int direction) {
    QGraphicsView* view = scene->View();
    if (!view) return;
    // Opposite handles share a cursor; 0 and the vertex handles (9 and up) leave it as it is.
    switch (direction) {
    case 1:
    case 5: view->setCursor(Qt::SizeFDiagCursor); break;
    case 2:
    case 6: view->setCursor(Qt::SizeVerCursor); break;
    case 3:
    case 7: view->setCursor(Qt::SizeBDiagCursor); break;
    case 4:
    case 8: view->setCursor(Qt::SizeHorCursor); break;
    default: break;
    }
}

void SelectTool::OnPress(QGraphicsSceneMouseEvent* event, DrawScene* scene) {
    g_creatingText = false;
    DrawTool::OnPress(event, scene);
    if (event->button() != Qt::LeftButton) return;

    // In text state 1 a press outside the editor ends the editing, one inside reopens a hidden
    // editor or is forwarded to it. Otherwise the default press may change the selection; it is
    // skipped over a handle so that the shape to resize stays selected.
    if (scene->TextEditState() == 1) {
        if (!InEditorRect(scene, event->scenePos())) {
            scene->on_textLoseFocus();
            scene->clearSelection();
        } else if (scene->TextEditor() && scene->TextEditor()->isHidden()) {
            scene->OpenTextEditor();
        } else {
            ForwardPressToEditor(scene, event);
        }
    } else if (!m_hoverHandle) {
        // Selects the shape under the pointer and starts its move.
        scene->DefaultMouseEvent(event);
    }

    g_activeHandle = 0;
    g_editMode = kEditNone;
    int count = 0;
    // Read after the default press, so a shape just selected by it can be dragged at once.
    GraphicsItem* shape = SingleSelectedShape(scene, &count);
    if (shape) {
        shape->SetPressed(true);
        g_activeHandle = shape->HandleAt(event->scenePos());
        // Handles 1 to 8 resize, 9 and up are vertices, 0 moves the whole shape.
        if (g_activeHandle >= 1 && g_activeHandle <= 8) {
            g_editMode = kEditResize;
            m_oppositePoint = FixedPointOf(shape, g_activeHandle);
        } else {
            g_editMode = g_activeHandle >= 9 ? kEditVertex : kEditMove;
        }
        SetHandleCursor(scene, g_activeHandle);
    } else if (count > 1) {
        g_editMode = kEditMove;
    }
    if (g_editMode == kEditNone) {
        g_editMode = kEditRubberBand;
        if (QGraphicsView* view = scene->View()) view->setDragMode(QGraphicsView::RubberBandDrag);
    }
    if (g_editMode == kEditMove && shape) m_initialPos = shape->pos();
}

void SelectTool::OnMove(QGraphicsSceneMouseEvent* event, DrawScene* scene) {
    DrawTool::OnMove(event, scene);
    g_pointerOverEditor = false;
    const MyTextEdit* editor = scene->TextEditor();
    if (editor && editor->isVisible() && scene->TextEditState() != -1 && InEditorRect(scene, event->scenePos())) {
        g_pointerOverEditor = true;
        if (QGraphicsView* view = scene->View()) view->setCursor(Qt::IBeamCursor);
    }

    int count = 0;
    GraphicsItem* shape = SingleSelectedShape(scene, &count);
    if (shape) {
        if (g_activeHandle != 0 && g_editMode == kEditResize) {
            // Unset when a drawing tool started the resize; taken on the first move and kept until
            // the release.
            if (m_oppositePoint.isNull()) m_oppositePoint = FixedPointOf(shape, g_activeHandle);
            // Factors relative to the geometry at the press.
            const QPointF a = shape->mapFromScene(g_lastPos) - m_oppositePoint;
            // Fixed point at x 1, press at 101, pointer now at 151: 150 / 100 gives sx 1.5.
            const QPointF b = shape->mapFromScene(g_pressPos) - m_oppositePoint;
            const double sx = Factor(a.x(), b.x());
            const double sy = Factor(a.y(), b.y());
            // For an existing shape 8 wide, sx 0.9 is refused and 1.2 accepted; a refusal on one
            // axis skips the step for both.
            if (g_drawShape != kShapeSelect) {
                // A new shape being drawn: no size limit, nothing to undo.
                shape->ScaleFromHandle(g_activeHandle, sx, sy, m_oppositePoint);
                scene->update();
            } else if ((shape->width() > 10 || sx >= 1) && (shape->height() > 10 || sy >= 1) && sx != 0 &&
                       sy != 0) {
                // A shape 10 units wide or less is not made narrower, nor
                // collapsed (its undo would divide by the factor).
                shape->ScaleFromHandle(g_activeHandle, sx, sy, m_oppositePoint);
                scene->update();
                // Sent on each accepted move, with factors measured from the press and not from
                // the previous move.
                emit scene->itemResize(shape, g_activeHandle, QPointF(sx, sy));
            }
        } else if (g_activeHandle == 0) {
            const int handle = shape->HandleAt(event->scenePos());
            if (handle != 0) {
                SetHandleCursor(scene, handle);
                m_hoverHandle = true;
            } else {
                if (!g_pointerOverEditor && scene->View()) scene->View()->setCursor(Qt::ArrowCursor);
                m_hoverHandle = false;
            }
        }
    } else if (g_editMode == kEditNone) {
        // No selected shape has a handle under the pointer any more.
        m_hoverHandle = false;
    }

    if (g_editMode == kEditMove && shape) {
        // Computed from the start position, so moves don't add up: a shape at (10, 10), pressed at
        // (50, 50), goes to (30, 15) when the pointer is at (70, 55).
        shape->setPos(m_initialPos + g_lastPos - g_pressPos);
        scene->update();
    }
    // Several selected items are dragged by the scene's own handling, not by m_initialPos, which
    // holds one position only.
    if (g_editMode != kEditResize && count > 1) {
        scene->DefaultMouseEvent(event);
        scene->update();
    }
}

void SelectTool::OnRelease(QGraphicsSceneMouseEvent* event, DrawScene* scene) {
    if (event->button() != Qt::LeftButton) return;
    // A press and release on the same spot neither commits geometry nor announces a move.
    const bool moved = !(g_lastPos == g_pressPos);  // fuzzy
    const QPointF delta = g_lastPos - g_pressPos;
    int count = 0;
    GraphicsItem* shape = SingleSelectedShape(scene, &count);
    if (shape) {
        if (g_editMode == kEditMove && moved) {
            shape->setPos(m_initialPos + delta);
            emit scene->itemMoved(shape, delta);
        } else if ((g_editMode == kEditResize || g_editMode == kEditVertex) && moved) {
            shape->CommitGeometry();
        }
    } else if (count > 1 && g_editMode == kEditMove && moved) {
        // A null shape stands for the whole selection, moved by delta.
        emit scene->itemMoved(nullptr, delta);
    }
    if (g_editMode == kEditRubberBand) {
        if (QGraphicsView* view = scene->View()) view->setDragMode(QGraphicsView::NoDrag);
    }
    g_editMode = kEditNone;
    g_activeHandle = 0;
    m_hoverHandle = false;
    // Null again, so that the next resize takes its own fixed point.
    m_oppositePoint = QPointF();
    scene->update();
    scene->DefaultMouseEvent(event);
}

// Sets state 1 before opening the editor; while it lasts, OnPress routes presses by the editor's
// rectangle instead of selecting.
void SelectTool::OnDoubleClick(QGraphicsSceneMouseEvent*, DrawScene* scene) {
    scene->SetTextEditState(1);
    // Opens the editor on a selected text shape, else back to -1.
    scene->OpenTextEditor();
    scene->on_textAreaChanged();
}
