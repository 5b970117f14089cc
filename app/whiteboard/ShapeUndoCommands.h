#pragma once

// The undo commands of a drawing scene, pushed by the hosting canvas or board
// from the scene's notifications. Move, resize and size-and-colour commands
// are pushed after the change happened, so their first redo does nothing;
// a removal happens in its first redo; an addition finds its shape in the
// scene already.
//
// Ownership: a shape in a scene belongs to the scene. A shape that a command
// took out of its scene (a removal, or an undone addition) belongs to that
// command until the command puts it back, and is freed with the command.
// Undo on a stack runs in reverse order, so at most one command owns a shape
// at a time and no command on a stack can reach a freed one. GUI thread.

#include <QColor>
#include <QList>
#include <QPointF>
#include <QUndoCommand>

class QGraphicsItem;
class QGraphicsScene;

class MoveShapeUndoCommand : public QUndoCommand {
public:
    // One shape moved by displacement.
    MoveShapeUndoCommand(QGraphicsItem* shape, const QPointF& displacement, QUndoCommand* parent = nullptr);
    // The scene's selection moved by displacement.
    MoveShapeUndoCommand(QGraphicsScene* scene, const QPointF& displacement, QUndoCommand* parent = nullptr);

    void undo() override;
    void redo() override;

private:
    QGraphicsScene* m_scene = nullptr;
    QGraphicsItem* m_shape = nullptr;
    QList<QGraphicsItem*> m_shapes;
    QPointF m_displacement;
    bool m_firstRedo = true;
};

class ResizeShapeUndoCommand : public QUndoCommand {
public:
    enum { Id = 1234 };

    // scale: the factors of the drag relative to the geometry before it;
    // handle: the dragged frame handle (1 to 8).
    ResizeShapeUndoCommand(QGraphicsItem* shape, QGraphicsScene* scene, int handle, const QPointF& scale,
                           QUndoCommand* parent = nullptr);

    void undo() override;
    void redo() override;
    int id() const override { return Id; }
    // One drag's run of resizes of the same shape and handle becomes one
    // command with the last factors.
    bool mergeWith(const QUndoCommand* other) override;

    // The handle that the dragged corner or edge h became when a drag with
    // these factors turned the shape over; 0 when it did not.
    static int FlipHandle(int handle, const QPointF& scale);

    int Handle() const { return m_handle; }
    int MergedHandle() const { return m_mergedHandle; }
    QPointF Scale() const { return m_scale; }

private:
    void ScaleShape(int handle, double sx, double sy);

    QGraphicsItem* m_shape;
    QGraphicsScene* m_scene;
    int m_handle;
    int m_mergedHandle = 0;
    QPointF m_scale;
    bool m_firstRedo = true;
};

class RemoveShapeUndoCommand : public QUndoCommand {
public:
    // Takes the scene's selection.
    explicit RemoveShapeUndoCommand(QGraphicsScene* scene, QUndoCommand* parent = nullptr);
    ~RemoveShapeUndoCommand() override;

    void undo() override;
    void redo() override;

private:
    QList<QGraphicsItem*> m_shapes;
    QGraphicsScene* m_scene;
    // The shapes out of the scene through this command (not those in groups).
    QList<QGraphicsItem*> m_owned;
};

class AddShapeUndoCommand : public QUndoCommand {
public:
    AddShapeUndoCommand(QGraphicsItem* shape, QGraphicsScene* scene, QUndoCommand* parent = nullptr);
    ~AddShapeUndoCommand() override;

    void undo() override;
    void redo() override;

private:
    QGraphicsItem* m_shape;
    QGraphicsScene* m_scene;
    QPointF m_position;
    bool m_owns = false;
};

class SizeColorUndoCommand : public QUndoCommand {
public:
    // The pen width, colour and font size before the change; takes the
    // scene's selection. Undo gives every shape that pen (a highlighter at
    // alpha 153, an arrow half the width) and keeps each shape's own new pen,
    // which redo gives back to that shape.
    SizeColorUndoCommand(int oldWidth, const QColor& oldColor, int oldFontSize, QGraphicsScene* scene,
                         QUndoCommand* parent = nullptr);

    void undo() override;
    void redo() override;

private:
    QGraphicsScene* m_scene;
    QList<QGraphicsItem*> m_shapes;
    int m_oldWidth;
    QColor m_oldColor;
    int m_oldFontSize;
    bool m_firstRedo = true;
    struct NewPen {
        QGraphicsItem* shape;
        int width;
        QColor color;
        int fontSize;
    };
    QList<NewPen> m_newPens;
};
