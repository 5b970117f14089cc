#pragma once

// The drawing tools: plain objects with four mouse handlers that turn the
// events of a drawing scene into shapes. One instance per tool id, built
// before main runs and shared by every scene; the scene picks the tool whose
// kind equals g_drawShape on every event. GUI thread.

#include <QList>
#include <QPointF>
#include <QPointer>

class DrawScene;
class GraphicsItem;
class QGraphicsSceneMouseEvent;

class DrawTool {
public:
    explicit DrawTool(int kind);

    // Base: g_pressPos and g_lastPos become the event's scene position.
    virtual void OnPress(QGraphicsSceneMouseEvent* event, DrawScene* scene);
    // Base: g_lastPos becomes the event's scene position.
    virtual void OnMove(QGraphicsSceneMouseEvent* event, DrawScene* scene);
    virtual void OnRelease(QGraphicsSceneMouseEvent* event, DrawScene* scene);
    virtual void OnDoubleClick(QGraphicsSceneMouseEvent* event, DrawScene* scene);

    int Kind() const { return m_kind; }
    // The first tool of that kind, null for none.
    static DrawTool* FindTool(int kind);

protected:
    // The tools live as long as the process and are never deleted by base.
    ~DrawTool() = default;

    // Inside the editor's rectangle, its edges included.
    static bool InEditorRect(DrawScene* scene, const QPointF& scenePos);
    // The press, relative to the editor, to the editor (it places the caret).
    static void ForwardPressToEditor(DrawScene* scene, QGraphicsSceneMouseEvent* event);

    // Rectangle and figure tools: the new shape goes to the press position,
    // joins the scene selected and is scaled from its bottom-right handle.
    static void StartFrameShape(GraphicsItem* shape, QGraphicsSceneMouseEvent* event, DrawScene* scene);
    // After the selection tool's release: a shape released at its press
    // position (or come out without size) is deleted, another is announced.
    static void FinishFrameShape(QPointer<GraphicsItem>* held, QGraphicsSceneMouseEvent* event, DrawScene* scene);

    int m_kind;
    bool m_hoverHandle = false;
};

// Every tool, in the order of construction.
extern QList<DrawTool*> g_drawTools;
// Scene position of the last press (moved by the rectangle and figure tools)
// and of the last press or move.
extern QPointF g_pressPos;
extern QPointF g_lastPos;
// What a drag does.
enum EditMode { kEditNone = 0, kEditRubberBand = 1, kEditMove = 2, kEditResize = 3, kEditVertex = 5 };
extern int g_editMode;
// Direction of the handle being dragged (1 to 8 frame, 9 and up vertex), 0.
extern int g_activeHandle;
