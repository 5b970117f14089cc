/*
 * Turns scene notifications into commands on the caller's undo stack. The stack owns each pushed
 * command and runs its redo during the push, so a removal takes effect before the call returns.
 */
#include "app/whiteboard/DrawSurface.h"

#include <QGraphicsItem>
#include <QUndoStack>

#include "app/whiteboard/DrawScene.h"
#include "app/whiteboard/ShapeUndoCommands.h"
#include "app/whiteboard/WhiteboardState.h"

namespace drawsurface {

void PushAdded(QUndoStack* stack, DrawScene* scene, QGraphicsItem* item) {
    if (!item) return;
    stack->push(new AddShapeUndoCommand(item, item->scene() ? item->scene() : scene));
}

void PushMoved(QUndoStack* stack, DrawScene* scene, QGraphicsItem* item, const QPointF& oldPosition) {
    if (item) {
        stack->push(new MoveShapeUndoCommand(item, oldPosition));
    } else {
        stack->push(new MoveShapeUndoCommand(scene, oldPosition));
    }
}

void PushResized(QUndoStack* stack, DrawScene* scene, QGraphicsItem* item, int handle, const QPointF& scale) {
    if (item) stack->push(new ResizeShapeUndoCommand(item, scene, handle, scale));
}

void PushPenSnapshot(QUndoStack* stack, DrawScene* scene) {
    // Without this check an empty selection would add an undo step that changes nothing.
    if (scene->selectedItems().isEmpty()) return;
    stack->push(new SizeColorUndoCommand(g_penWidth, g_penColor, g_fontSize, scene));
}

bool PushEraseSelection(QUndoStack* stack, DrawScene* scene) {
    if (scene->selectedItems().isEmpty()) return false;
    stack->push(new RemoveShapeUndoCommand(scene));
    return true;
}

void Clear(DrawScene* scene, QUndoStack* stack) {
    scene->clear();
    scene->update();
    stack->clear();
    // Must follow scene->clear(), which deletes the old editor along with the shapes; an editor
    // made earlier would be deleted too.
    scene->RecreateTextEditor();
}

}  // namespace drawsurface
