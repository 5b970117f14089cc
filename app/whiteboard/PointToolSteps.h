#pragma once

// The steps that the point tools (pen, line, arrow, wave) share. Each move
// overwrites point 0 (the handle of g_activeHandle) with the pointer position
// and appends the same position, so points 1 to n - 1 are the recorded path.
// GUI thread.

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QPointer>

#include "app/whiteboard/DrawScene.h"
#include "app/whiteboard/DrawTool.h"
#include "app/whiteboard/GraphicsItem.h"
#include "app/whiteboard/WhiteboardState.h"

namespace pointtool {

// A new shape when none is held (a held one is reused), placed at position
// with its first point; into the scene, selected; the drag moves point 0.
template <typename Shape>
Shape* Start(QPointer<GraphicsItem>* held, DrawScene* scene, const QPointF& position, const QPointF& firstPoint) {
    if (!*held) *held = new Shape(nullptr);
    auto* shape = static_cast<Shape*>(held->data());
    shape->setPos(position);
    shape->AppendPoint(firstPoint);
    if (shape->scene() != scene) scene->addItem(shape);
    shape->setSelected(true);
    g_editMode = kEditResize;
    g_activeHandle = shape->HandleCount();
    return shape;
}

// The pointer at p (scene): point 0 follows it and the path grows by it.
template <typename Shape>
bool Extend(QPointer<GraphicsItem>* held, const QPointF& p) {
    if (!*held || g_activeHandle == 0 || g_editMode != kEditResize) return false;
    auto* shape = static_cast<Shape*>(held->data());
    shape->MoveVertex(g_activeHandle, p);
    shape->AppendPoint(p);
    return true;
}

// Deletes the shape of a click, or of a press without any move (nothing to
// paint); otherwise commits it (the pen and the line first drop a repeated
// last point) and announces it. The tool holds none after.
template <typename Shape, bool kDropRepeated>
void Finish(QPointer<GraphicsItem>* held, QGraphicsSceneMouseEvent* event, DrawScene* scene) {
    auto* shape = static_cast<Shape*>(held->data());
    *held = nullptr;
    g_activeHandle = 0;
    g_editMode = kEditNone;
    if (!shape) return;
    shape->setSelected(false);
    if (event->scenePos() == g_pressPos || shape->Points().size() < 2) {
        if (QGraphicsScene* own = shape->scene()) own->removeItem(shape);
        delete shape;
        return;
    }
    if constexpr (kDropRepeated) shape->DropRepeatedLastPoint();
    shape->CommitGeometry();
    emit scene->itemAdded(shape);
}

// The arrow and wave tools: drawn from the press position, the whole scene
// repainted on every move.
template <typename Shape>
class StraightTool : public DrawTool {
public:
    explicit StraightTool(int kind) : DrawTool(kind) {}

    void OnPress(QGraphicsSceneMouseEvent* event, DrawScene* scene) override {
        g_creatingText = false;
        DrawTool::OnPress(event, scene);
        scene->clearSelection();
        if (event->button() != Qt::LeftButton) return;
        Start<Shape>(&m_shape, scene, event->scenePos(), g_pressPos);
    }
    void OnMove(QGraphicsSceneMouseEvent* event, DrawScene* scene) override {
        DrawTool::OnMove(event, scene);
        if (Extend<Shape>(&m_shape, g_lastPos)) scene->update();
    }
    void OnRelease(QGraphicsSceneMouseEvent* event, DrawScene* scene) override {
        if (event->button() != Qt::LeftButton) return;
        Finish<Shape, false>(&m_shape, event, scene);
    }

private:
    QPointer<GraphicsItem> m_shape;
};

}  // namespace pointtool
