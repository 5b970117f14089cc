#pragma once

// Shared fixture of the whiteboard tests: the shared drawing state reset per
// test, synthesised scene mouse events, a host that turns the scene's
// notifications into undo commands as the drawing layers do, offscreen
// renders and an item-by-item description of a scene.

#include <QColor>
#include <QEvent>
#include <QImage>
#include <QMap>
#include <QPointF>
#include <QString>
#include <QUndoStack>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "app/whiteboard/DrawLayers.h"
#include "app/whiteboard/DrawScene.h"
#include "app/whiteboard/GraphicsItem.h"

class CCadDrawing;
class QGraphicsView;

// Readable failures for Qt values.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QColor& color, std::ostream* os) { *os << color.name(QColor::HexArgb).toStdString(); }

namespace wbtest {

// The entries that differ between two descriptions of a scene, empty when
// they agree.
std::string DescriptionDiff(const QMap<const void*, QString>& expected, const QMap<const void*, QString>& actual);

// The start values of the shared state.
void ResetSharedState();

// Scene mouse events as a view delivers them: the press position and the
// last position travel with each event.
class SceneMouse {
public:
    explicit SceneMouse(QGraphicsScene* scene) : m_scene(scene) {}
    void Press(const QPointF& p, Qt::MouseButton button = Qt::LeftButton);
    void Move(const QPointF& p);
    void Release(const QPointF& p, Qt::MouseButton button = Qt::LeftButton);
    void DoubleClick(const QPointF& p);
    // Press, moves in steps straight to `to`, release there.
    void Drag(const QPointF& from, const QPointF& to, int steps = 8);
    void Click(const QPointF& p);

private:
    void Send(QEvent::Type type, const QPointF& p, Qt::MouseButton button, Qt::MouseButtons buttons);

    QGraphicsScene* m_scene;
    QPointF m_down;
    QPointF m_last;
    Qt::MouseButtons m_held = Qt::NoButton;
};

// A drawing surface as the doodle canvas builds it: scene, undo stack and the
// notification-to-command table; registered as the process's doodle layer
// so that eraser clicks reach it.
class TestHost : public DoodleWidget {
public:
    TestHost();
    ~TestHost() override;
    DrawScene* scene() { return m_scene; }
    QUndoStack* stack() { return &m_stack; }
    QGraphicsView* view() { return m_view; }
    void EraseSelected() override;
    // Pen change on the selection as a tool bar makes it: the command takes
    // the old pen, then the new one is applied.
    void ApplyPen(const QColor& color, int width);
    // Clears as the hosts do: scene, stack, then a new editor.
    void Clear();

    int erasures = 0;

private:
    QUndoStack m_stack;
    QGraphicsView* m_view;
    DrawScene* m_scene;
};

// The scene's shapes, each described by kind, position, geometry, pen, font,
// text and selection.
QMap<const void*, QString> Describe(QGraphicsScene* scene);
QString Describe(GraphicsItem* shape);
int ShapeCount(QGraphicsScene* scene);
QList<GraphicsItem*> Shapes(QGraphicsScene* scene);

// The scene rectangle (0, 0, w, h) rendered on white.
QImage Render(QGraphicsScene* scene, int w = 400, int h = 300);
// One item rendered alone on white through its own painter transform.
QImage RenderItem(QGraphicsItem* item, const QRectF& source, bool selected);
// Pixels of the colour within tolerance.
int CountColor(const QImage& image, const QColor& color, int tolerance = 40, const QRect& area = QRect());
bool NearColor(QRgb pixel, const QColor& color, int tolerance = 40);

// Saves a DXF figure at path: a colour-1 frame of size x size when framed,
// and what draw adds. The path as the CAD engine takes it.
std::string WriteFigure(const QString& path, double size, bool framed, const std::function<void(CCadDrawing&)>& draw);

class WhiteboardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override { ResetSharedState(); }
    void TearDown() override { ResetSharedState(); }
};

}  // namespace wbtest
