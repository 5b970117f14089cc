#pragma once

// What every drawing surface (the doodle canvas, each whiteboard page) does
// with its scene and undo stack: the scene's notifications become undo
// commands and a clear empties both. The hosts keep their own slots and call these. GUI thread.

class DrawScene;
class QGraphicsItem;
class QPointF;
class QUndoStack;

namespace drawsurface {

// itemAdded: one command for the shape in its own scene (scene when it has none).
void PushAdded(QUndoStack* stack, DrawScene* scene, QGraphicsItem* item);
// itemMoved: one command for the shape, or for the scene's whole selection
// when item is null.
void PushMoved(QUndoStack* stack, DrawScene* scene, QGraphicsItem* item, const QPointF& oldPosition);
// itemResize: one command for the shape.
void PushResized(QUndoStack* stack, DrawScene* scene, QGraphicsItem* item, int handle, const QPointF& scale);
// itemChanged: a snapshot of the selection's pens under the current shared
// pen, before the tool bar changes it; nothing for an empty selection.
void PushPenSnapshot(QUndoStack* stack, DrawScene* scene);
// Eraser step: the selected shapes go through one undoable removal. False
// when nothing was selected.
bool PushEraseSelection(QUndoStack* stack, DrawScene* scene);
// Every shape deleted, the undo history emptied, the text editor made anew.
void Clear(DrawScene* scene, QUndoStack* stack);

}  // namespace drawsurface
