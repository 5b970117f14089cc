/*
 * Each command holds raw pointers to shapes and reverts or repeats one change on them. Pushing a
 * command on a QUndoStack calls its redo at once, so the commands for changes already made skip
 * that call, and undo clears m_firstRedo to arm the later ones. Removal and addition instead carry
 * shapes across the scene's border and record when they hold them, which tells their destructors
 * what to free. The selection is read once, at construction, so later selecting does not alter a
 * command.
 */
#include "app/whiteboard/ShapeUndoCommands.h"

#include <QGraphicsItemGroup>
#include <QGraphicsScene>

#include "app/whiteboard/DrawScene.h"
#include "app/whiteboard/GraphicsItem.h"
#include "app/whiteboard/WhiteboardState.h"

namespace {

void Repaint(QGraphicsScene* scene) {
    if (scene) scene->update();
}

// Tells whether a group carries the item; RemoveShapeUndoCommand leaves such items to their group.
bool InGroup(const QGraphicsItem* item) {
    return item->parentItem() && item->parentItem()->type() == QGraphicsItemGroup::Type;
}

// The pen of a re-coloured shape: dashed for a dashed line.
QPen RecolouredPen(const GraphicsItem* shape, const QColor& color, int width) {
    QPen pen = GraphicsItem::StandardShapePen(color, width);
    if (shape->Kind() == kShapeDashLine) pen.setStyle(Qt::DashLine);
    return pen;
}

// Shared by both directions of SizeColorUndoCommand. The font is set before the text is fitted,
// and the fit is left out for a shape that is in no DrawScene at the moment.
void ApplyPenAndFont(GraphicsItem* shape, const QPen& pen, int fontSize) {
    shape->CommitGeometry();
    shape->setPen(pen);
    shape->setFont(QFont(ShapeFontFamily(), fontSize));
    if (shape->IsText()) {
        if (auto* scene = qobject_cast<DrawScene*>(shape->scene())) scene->FitTextItem(shape);
    }
    shape->update();
}

}  // namespace

// ---- move ----

MoveShapeUndoCommand::MoveShapeUndoCommand(QGraphicsItem* shape, const QPointF& displacement, QUndoCommand* parent)
    : QUndoCommand(parent), m_shape(shape), m_displacement(displacement) {}

// This form leaves m_shape null, and undo and redo take that as the sign to work on the list.
MoveShapeUndoCommand::MoveShapeUndoCommand(QGraphicsScene* scene, const QPointF& displacement, QUndoCommand* parent)
    : QUndoCommand(parent), m_scene(scene), m_shapes(scene->selectedItems()), m_displacement(displacement) {}

void MoveShapeUndoCommand::undo() {
    if (m_shape) {
        m_shape->moveBy(-m_displacement.x(), -m_displacement.y());
        Repaint(m_shape->scene());
    } else {
        for (QGraphicsItem* item : m_shapes) item->moveBy(-m_displacement.x(), -m_displacement.y());
    }
    m_firstRedo = false;
}

void MoveShapeUndoCommand::redo() {
    // The push itself lands here, when the shapes already stand at their new place; moving them
    // now would apply the displacement twice.
    if (m_firstRedo) return;
    if (m_shape) {
        m_shape->moveBy(m_displacement.x(), m_displacement.y());
        Repaint(m_shape->scene());
    } else if (!m_shapes.isEmpty()) {
        for (QGraphicsItem* item : m_shapes) item->moveBy(m_displacement.x(), m_displacement.y());
        Repaint(m_scene);
    }
}

// ---- resize ----

ResizeShapeUndoCommand::ResizeShapeUndoCommand(QGraphicsItem* shape, QGraphicsScene* scene, int handle,
                                               const QPointF& scale, QUndoCommand* parent)
    : QUndoCommand(parent), m_shape(shape), m_scene(scene), m_handle(handle), m_scale(scale) {}

// The fixed point is the handle opposite the given one, asked from the shape as it is now. That is
// why undo must name the handle where the dragged corner lies after a flip.
void ResizeShapeUndoCommand::ScaleShape(int handle, double sx, double sy) {
    GraphicsItem* shape = AsShape(m_shape);
    if (!shape) return;
    shape->ScaleFromHandle(handle, sx, sy, shape->OppositeHandlePosition(handle));
    shape->CommitGeometry();
    shape->update();
}

void ResizeShapeUndoCommand::undo() {
    // Example: handle 5 dragged with factors (-2, 1) ends up as handle 7, so a merged command
    // undoes from 7 with (-0.5, 1). Without a flip the merged handle is 0 and the original one
    // serves.
    const int handle = m_mergedHandle != 0 ? m_mergedHandle : m_handle;
    ScaleShape(handle, 1 / m_scale.x(), 1 / m_scale.y());
    m_firstRedo = false;
    Repaint(m_scene);
}

void ResizeShapeUndoCommand::redo() {
    if (!m_firstRedo) ScaleShape(m_handle, m_scale.x(), m_scale.y());
    Repaint(m_scene);
}

bool ResizeShapeUndoCommand::mergeWith(const QUndoCommand* other) {
    if (other->id() != Id) return false;
    const auto* resize = static_cast<const ResizeShapeUndoCommand*>(other);
    if (resize->m_shape != m_shape || resize->m_handle != m_handle) return false;
    m_mergedHandle = FlipHandle(m_handle, resize->m_scale);
    m_scale = resize->m_scale;
    return true;
}

// A negative factor means the shape was turned over on that axis. From corner 1 (top-left), (-1,
// -1) gives 5, (1, -1) gives 7 and (-1, 1) gives 3. The edge handles look at their own axis alone:
// 2 and 6 swap on a negative y, 4 and 8 on a negative x.
int ResizeShapeUndoCommand::FlipHandle(int handle, const QPointF& scale) {
    const double x = scale.x(), y = scale.y();
    if (x >= 0 && y >= 0) return 0;
    // Corners: both axes turned, only the vertical one, or only the horizontal one.
    auto corner = [x, y](int both, int vertical, int horizontal) {
        if (x < 0 && y < 0) return both;
        if (x > 0 && y < 0) return vertical;
        return horizontal;
    };
    switch (handle) {
    case 1: return corner(5, 7, 3);
    case 3: return corner(7, 5, 1);
    case 5: return corner(1, 3, 7);
    case 7: return corner(3, 1, 5);
    case 2: return y < 0 ? 6 : 0;
    case 4: return x < 0 ? 8 : 0;
    case 6: return y < 0 ? 2 : 0;
    case 8: return x < 0 ? 4 : 0;
    default: return 0;
    }
}

// ---- remove ----

RemoveShapeUndoCommand::RemoveShapeUndoCommand(QGraphicsScene* scene, QUndoCommand* parent)
    : QUndoCommand(parent), m_shapes(scene->selectedItems()), m_scene(scene) {}

// The list is empty unless the removal is in effect; a shape that has found its way into a scene
// again is left to that scene.
RemoveShapeUndoCommand::~RemoveShapeUndoCommand() {
    for (QGraphicsItem* item : m_owned)
        if (!item->scene()) delete item;
}

void RemoveShapeUndoCommand::redo() {
    for (QGraphicsItem* item : m_shapes) {
        // A grouped shape is skipped, as is one that has left this scene; neither enters m_owned,
        // so undo will not add it and the destructor will not free it.
        if (InGroup(item) || item->scene() != m_scene) continue;
        m_scene->removeItem(item);
        m_owned.append(item);
    }
    Repaint(m_scene);
}

void RemoveShapeUndoCommand::undo() {
    // addItem hands ownership back to the scene, so the list must be emptied or a later undo would
    // add the same shapes again.
    for (QGraphicsItem* item : m_owned) m_scene->addItem(item);
    m_owned.clear();
    m_scene->clearSelection();
    Repaint(m_scene);
}

// ---- add ----

AddShapeUndoCommand::AddShapeUndoCommand(QGraphicsItem* shape, QGraphicsScene* scene, QUndoCommand* parent)
    : QUndoCommand(parent), m_shape(shape), m_scene(scene), m_position(shape->pos()) {}

// Frees the shape only while its addition is undone; otherwise the scene owns it.
AddShapeUndoCommand::~AddShapeUndoCommand() {
    if (m_owns && !m_shape->scene()) delete m_shape;
}

void AddShapeUndoCommand::undo() {
    if (!m_scene) return;
    if (m_shape->scene() == m_scene) {
        m_scene->removeItem(m_shape);
        m_owns = true;
    }
    Repaint(m_scene);
}

// On the first call the shape is in its scene already, so only the position is set, to the one
// read at construction. After an undo the shape is added again and m_owns drops with it.
void AddShapeUndoCommand::redo() {
    if (!m_shape->scene() && m_scene) {
        m_scene->addItem(m_shape);
        m_owns = false;
    }
    m_shape->setPos(m_position);
    Repaint(m_scene);
}

// ---- pen size and colour ----

SizeColorUndoCommand::SizeColorUndoCommand(int oldWidth, const QColor& oldColor, int oldFontSize,
                                           QGraphicsScene* scene, QUndoCommand* parent)
    : QUndoCommand(parent),
      m_scene(scene),
      m_shapes(scene->selectedItems()),
      m_oldWidth(oldWidth),
      m_oldColor(oldColor),
      m_oldFontSize(oldFontSize) {}

void SizeColorUndoCommand::undo() {
    // The present looks are captured anew on each undo, before they are overwritten; without the
    // clear, a second undo would leave two entries per shape.
    m_newPens.clear();
    for (QGraphicsItem* item : m_shapes) {
        GraphicsItem* shape = AsShape(item);
        if (!shape) continue;
        m_newPens.append({shape, shape->pen().width(), shape->color(), shape->font().pointSize()});
        QColor oldColor = m_oldColor;
        if (shape->Kind() == kShapeHighlighter) oldColor.setAlpha(153);
        QPen pen = RecolouredPen(shape, oldColor, m_oldWidth);
        // For an old width of 8 the arrow gets a pen of 4 and a head of 36.
        if (shape->Kind() == kShapeArrow) {
            // The arrow's pen is half the chosen width.
            pen.setWidth(m_oldWidth / 2);
            shape->SetArrowHeadLength(9 * (m_oldWidth / 2));
            shape->setBrushColor(oldColor);
        }
        ApplyPenAndFont(shape, pen, m_oldFontSize);
    }
    Repaint(m_scene);
    m_firstRedo = false;
}

void SizeColorUndoCommand::redo() {
    if (m_firstRedo) return;
    for (const NewPen& newPen : m_newPens) {
        GraphicsItem* shape = AsShape(newPen.shape);
        // The captured width came from the shape's pen, so an arrow chosen at 6 was stored as 3
        // and gets its head of 27 back without a second halving.
        if (shape->Kind() == kShapeArrow) {
            // Already the arrow's own (halved) width.
            shape->SetArrowHeadLength(9 * newPen.width);
            shape->setBrushColor(newPen.color);
        }
        ApplyPenAndFont(shape, RecolouredPen(shape, newPen.color, newPen.width), newPen.fontSize);
    }
    Repaint(m_scene);
}
