// A page holding every shape kind, shown in a view under Xvfb and saved as a
// screenshot, with a selected shape and with the text editor open.

#include <QGraphicsView>
#include <QWindow>

#include <cmath>
#include <QTemporaryDir>

#include "app/cad/CCadDrawing.h"
#include "app/whiteboard/MyTextEdit.h"
#include "app/whiteboard/WhiteboardState.h"
#include "tests/support/Screens.h"
#include "tests/support/Waits.h"
#include "tests/whiteboard/WhiteboardTestUtil.h"

using namespace wbtest;

namespace {

// Drives the whiteboard scene with simulated mouse input, one tool after another, and checks the
// outcome on saved screenshots. Tool, pen and font size are globals that a shape takes up when it
// is made, so they are set before the press that starts it. Shape counts confirm that ten gestures
// left ten items, and colour counts confirm that the selection marks and the editor's frame
// reached the screen.
class PageTest : public WhiteboardTest {};

// A house in blue with a green window, in a frame of 60 x 60.
std::string WriteHouse(const QString& dir) {
    return WriteFigure(dir + QStringLiteral("/house.dxf"), 60, true, [](CCadDrawing& d) {
        d.SetColor(5);
        d.AddLine(5, 5, 55, 5);
        d.AddLine(55, 5, 55, 35);
        d.AddLine(55, 35, 5, 35);
        d.AddLine(5, 35, 5, 5);
        d.AddLine(5, 35, 30, 55);
        d.AddLine(30, 55, 55, 35);
        d.SetColor(3);
        d.AddCircle(30, 20, 8);
    });
}

}  // namespace

TEST_F(PageTest, EveryShapeKindOnOnePage) {
    QTemporaryDir dir;
    // Flag and path are set before the figure is drawn, because a figure item takes its path from
    // them when it is constructed. The temporary folder is declared ahead of the scene and so
    // outlives it.
    g_whiteBoardOn = true;
    g_whiteBoardSegPath = QString::fromStdString(WriteHouse(dir.path()));

    DrawScene scene;
    QGraphicsView view(&scene);
    scene.SetView(&view);
    view.setWindowTitle(QStringLiteral("Whiteboard page"));
    view.setFrameShape(QFrame::NoFrame);
    view.setBackgroundBrush(Qt::white);
    view.resize(760, 420);
    // The frameless view and the scene rectangle are both 760 x 420, so a scene coordinate is also
    // a screenshot pixel. The editor rectangle checked at the end depends on this.
    scene.setSceneRect(0, 0, 760, 420);
    view.show();
    ASSERT_TRUE(testsupport::WaitFor([&] { return view.isVisible() && view.windowHandle()->isExposed(); }, 10000));

    SceneMouse mouse(&scene);
    auto draw = [&](int tool, QColor color, int width, QPointF from, QPointF to) {
        g_drawShape = tool;
        g_penColor = color;
        g_penWidth = width;
        // Width 2 gives font size 14, width 4 gives 18 and width 8 gives 26.
        g_fontSize = 2 * width + 10;
        mouse.Drag(from, to, 12);
    };
    draw(kShapeRect, QColor(220, 40, 40), 4, {30, 30}, {170, 120});
    draw(kShapeEllipse, QColor(40, 120, 220), 4, {210, 30}, {350, 120});
    draw(kShapeLine, QColor(20, 20, 20), 2, {390, 40}, {520, 110});
    draw(kShapeDashLine, QColor(20, 140, 60), 4, {560, 40}, {720, 110});
    draw(kShapeArrow, QColor(200, 60, 160), 8, {30, 190}, {180, 250});
    draw(kShapeWave, QColor(240, 130, 0), 2, {220, 220}, {360, 220});
    g_drawShape = kShapePen;
    g_penColor = QColor(60, 60, 200);
    g_penWidth = 4;
    mouse.Move({420, 180});
    mouse.Press({420, 180});
    // The last step, i = 40, reaches x = 420 + 140 = 560 at the sine of 10, which is exactly the
    // release point, so the stroke ends without a jump.
    for (int i = 1; i <= 40; ++i) mouse.Move({420.0 + i * 3.5, 200 + 25 * std::sin(i / 4.0)});
    mouse.Release({560, 200 + 25 * std::sin(10.0)});
    g_drawShape = kShapeHighlighter;
    g_penColor = QColor(250, 220, 0);
    g_penWidth = 8;
    mouse.Move({600, 210});
    mouse.Press({600, 210});
    for (int i = 1; i <= 20; ++i) mouse.Move({600.0 + i * 6, 210});
    mouse.Release({720, 210});
    draw(kShapeFigure, QColor(0, 0, 0), 4, {40, 290}, {200, 400});
    g_drawShape = kShapeText;
    g_penColor = QColor(30, 30, 30);
    g_penWidth = 4;
    g_fontSize = 18;
    mouse.Click({240, 300});
    scene.TextEditor()->setPlainText(QString::fromUtf8("Lumora 白板"));
    // A click away from the editor ends the edit and keeps the text as the tenth shape; it adds no
    // further one.
    mouse.Click({700, 400});
    ASSERT_EQ(ShapeCount(&scene), 10);

    // The ellipse selected with the selection tool: handles and frame.
    g_drawShape = kShapeSelect;
    g_penColor = QColor(0, 0, 0);
    g_penWidth = 4;
    // The centre of the ellipse drawn from (210, 30) to (350, 120), well away from its outline.
    mouse.Click({280, 75});
    ASSERT_EQ(scene.selectedItems().size(), 1);
    testsupport::WaitShown(&view);
    const QImage page = testsupport::SaveScreen(&view, QStringLiteral("whiteboard_page"));
    EXPECT_GT(CountColor(page, QColor(0, 163, 255), 50), 50);
    EXPECT_GT(CountColor(page, QColor(255, 125, 0), 40), 100);
    EXPECT_GT(CountColor(page, QColor(220, 40, 40), 60), 200);

    // The editor open on a new text, in its orange frame.
    scene.clearSelection();
    g_drawShape = kShapeText;
    mouse.Click({480, 300});
    scene.TextEditor()->setPlainText(QString::fromUtf8("输入文字"));
    testsupport::WaitShown(&view);
    const QImage typing = testsupport::SaveScreen(&view, QStringLiteral("whiteboard_text_editor"));
    const QRect editorRect(scene.EditorPos(), scene.TextEditor()->size());
    // The count is confined to the editor because the wave's (240, 130, 0) lies close to the
    // frame's orange and would be counted too.
    EXPECT_GT(CountColor(typing, QColor(255, 125, 0), 40, editorRect), 40);
    scene.FinishTextEdit();
    EXPECT_EQ(ShapeCount(&scene), 11);
}
