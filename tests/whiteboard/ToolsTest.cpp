// The drawing scene and its tools under synthesised scene mouse events:
// dispatch, cursors and the pen offset, drawing every kind, moving and
// resizing with their limits, the text editor's states and sizes, and the
// recent-figure list.

#include <QGraphicsView>
#include <QSignalSpy>
#include <QTextDocument>

#include "app/whiteboard/CADTool.h"
#include "app/whiteboard/DrawTool.h"
#include "app/whiteboard/GraphicsArrowItem.h"
#include "app/whiteboard/GraphicsBrushItem.h"
#include "app/whiteboard/GraphicsLinesItem.h"
#include "app/whiteboard/GraphicsRectItem.h"
#include "app/whiteboard/GraphicsWaveItem.h"
#include "app/whiteboard/GraphicstTextItem.h"
#include "app/whiteboard/MyTextEdit.h"
#include "app/whiteboard/SelectTool.h"
#include "app/whiteboard/WhiteboardState.h"
#include "app/widgets/MyTableWidgetItem.h"
#include "tests/whiteboard/WhiteboardTestUtil.h"

using namespace wbtest;

namespace {

// Drives a DrawScene through synthesised mouse events and checks what its tools leave behind:
// shapes, signals, undo entries, cursors and global state. The tools take their input from globals
// such as g_drawShape, g_drawMode and g_penCursorOffset, so a test sets the tool first and then
// sends the gesture. A drawing gesture ends in itemAdded, a finished move in itemMoved and a
// resize step in itemResize, and the three spies record these from the start of the test. Shapes
// are read back from the scene or from a spy's first argument.
class ToolsTest : public WhiteboardTest {
protected:
    // The base fixture is prepared first, then the host, because the mouse and the spies need the
    // scene it provides. New spies for each test mean that their counts start at zero.
    void SetUp() override {
        WhiteboardTest::SetUp();
        host = std::make_unique<TestHost>();
        scene = host->scene();
        mouse = std::make_unique<SceneMouse>(scene);
        added = std::make_unique<QSignalSpy>(scene, &DrawScene::itemAdded);
        resized = std::make_unique<QSignalSpy>(scene, &DrawScene::itemResize);
        moved = std::make_unique<QSignalSpy>(scene, &DrawScene::itemMoved);
    }
    // Goes in the reverse direction: the spies and the mouse are dropped while the scene they were
    // built on still exists, then the host, and the base fixture last.
    void TearDown() override {
        added.reset();
        resized.reset();
        moved.reset();
        mouse.reset();
        host.reset();
        WhiteboardTest::TearDown();
    }

    // A committed rectangle whose box on the scene is `box`, selected with
    // the selection tool current.
    GraphicsRectItem* AddRect(const QRectF& box) {
        // The shape goes straight into the scene without a gesture, so the added spy does not
        // count it. The tool is switched back to selection before returning, so that the caller's
        // next press picks, moves or resizes instead of drawing.
        g_drawShape = kShapeRect;
        auto* rect = new GraphicsRectItem(QRect(0, 0, int(box.width()), int(box.height())));
        rect->setPos(box.topLeft());
        rect->CommitGeometry();
        scene->addItem(rect);
        g_drawShape = kShapeSelect;
        rect->setSelected(true);
        return rect;
    }
    // Comparing in scene coordinates keeps the expectations independent of where a shape has its
    // origin, which committing moves to the centre of the box.
    QRectF Box(GraphicsItem* shape) { return shape->mapRectToScene(shape->LocalRect()); }

    std::unique_ptr<TestHost> host;
    // Borrowed from the host and valid only until TearDown resets it.
    DrawScene* scene = nullptr;
    std::unique_ptr<SceneMouse> mouse;
    std::unique_ptr<QSignalSpy> added, resized, moved;
};

}  // namespace

TEST_F(ToolsTest, OneToolPerKindAndUnknownIdsOnlyCloseTheToolBar) {
    for (int kind = 0; kind <= 10; ++kind) {
        ASSERT_NE(DrawTool::FindTool(kind), nullptr) << kind;
        EXPECT_EQ(DrawTool::FindTool(kind)->Kind(), kind);
    }
    // 11 and -1 are the ids just outside the range 0 to 10; both must give null rather than a
    // neighbouring tool.
    EXPECT_EQ(DrawTool::FindTool(11), nullptr);
    EXPECT_EQ(DrawTool::FindTool(-1), nullptr);
    QSignalSpy closed(scene, &DrawScene::closeToolBar);
    const int items = scene->items().size();
    for (int id : {11, 42, -3}) {
        g_drawShape = id;
        mouse->Drag(QPointF(100, 100), QPointF(200, 200));
    }
    // Three drags give three signals: one per gesture, although each consists of several mouse
    // events.
    EXPECT_EQ(closed.size(), 3);
    EXPECT_EQ(scene->items().size(), items);
    EXPECT_EQ(added->size(), 0);
}

TEST_F(ToolsTest, CursorFollowsTheToolAndThePenPictureSetsTheOffset) {
    struct Row {
        int tool, mode;
        bool overEditor;
        Qt::CursorShape shape;
    };
    // With tool 0 the mode decides: 0 keeps the arrow, 1 and 2 show a picture. The same tool and
    // mode 1 give the cross once the pointer is over the editor. The remaining rows show the tool
    // deciding with mode 0.
    const std::vector<Row> rows = {
        {0, 0, false, Qt::ArrowCursor},    {0, 1, false, Qt::BitmapCursor}, {0, 2, false, Qt::BitmapCursor},
        {0, 1, true, Qt::CrossCursor},     {7, 0, false, Qt::BitmapCursor}, {8, 0, false, Qt::BitmapCursor},
        {1, 0, false, Qt::CrossCursor},    {5, 0, false, Qt::CrossCursor},  {9, 0, false, Qt::CrossCursor},
        {10, 0, false, Qt::CrossCursor},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.tool << "/" << row.mode << "/" << row.overEditor);
        g_drawShape = row.tool;
        g_drawMode = row.mode;
        g_pointerOverEditor = row.overEditor;
        // No row expects the wait cursor, so an UpdateCursor that left the view untouched would
        // fail here instead of passing on the previous row's cursor.
        host->view()->setCursor(Qt::WaitCursor);
        scene->UpdateCursor();
        const QCursor cursor = host->view()->cursor();
        EXPECT_EQ(cursor.shape(), row.shape);
        if (row.shape == Qt::BitmapCursor) {
            // Pictures of our own, 32 wide, hot spot at the centre.
            EXPECT_EQ(cursor.pixmap().width(), 32);
            EXPECT_EQ(cursor.hotSpot(), QPoint(16, 16));
        }
    }
    g_penCursorOffset = QPointF();
    g_drawShape = kShapeHighlighter;
    scene->UpdateCursor();
    EXPECT_EQ(g_penCursorOffset, QPointF(16, -16));

    // A stroke is recorded 16 left of and 16 below the pointer.
    g_penCursorOffset = QPointF();
    // UpdateCursor is not called by the test this time: the offset was just zeroed, so the shift
    // checked below has to come from the events of the drag itself.
    g_drawShape = kShapePen;
    mouse->Drag(QPointF(100, 100), QPointF(200, 150), 4);
    ASSERT_EQ(added->size(), 1);
    auto* stroke = static_cast<GraphicsBrushItem*>(AsShape(added->at(0).at(0).value<QGraphicsItem*>()));
    // The offset (16, -16) is subtracted: 100 - 16 = 84 and 100 + 16 = 116. The release at (200,
    // 150) becomes (184, 166) in the same way.
    EXPECT_EQ(stroke->pos(), QPointF(84, 116));
    EXPECT_EQ(stroke->mapToScene(stroke->Points().last()), QPointF(184, 166));

    // Without a view the rule does nothing.
    DrawScene bare;
    bare.UpdateCursor();
    EXPECT_EQ(bare.View(), nullptr);
}

TEST_F(ToolsTest, RectangleFromItsCornerToTheRelease) {
    g_drawShape = kShapeRect;
    mouse->Move(QPointF(100, 100));
    mouse->Press(QPointF(100, 100));
    // The stored press position lies 2 right of and 2 below the pointer, while the shape itself is
    // placed exactly at the press.
    EXPECT_EQ(g_pressPos, QPointF(102, 102));
    ASSERT_EQ(ShapeCount(scene), 1);
    GraphicsItem* rect = Shapes(scene).first();
    EXPECT_EQ(rect->pos(), QPointF(100, 100));
    // A new shape starts as a 1 by 1 box at local (1, 1), so the following drag has a size other
    // than zero to scale.
    EXPECT_EQ(rect->LocalRect(), QRectF(1, 1, 1, 1));
    EXPECT_TRUE(rect->isSelected());
    // Drawing a rectangle is a resize from the first moment: the press selects the new shape and
    // grabs handle 5, the corner opposite the fixed one.
    EXPECT_EQ(g_editMode, kEditResize);
    EXPECT_EQ(g_activeHandle, 5);
    mouse->Move(QPointF(130, 120));
    mouse->Move(QPointF(160, 140));
    // Factors (59, 39) from the fixed corner (1, 1).
    EXPECT_EQ(rect->LocalRect(), QRectF(1, 1, 59, 39));
    mouse->Release(QPointF(160, 140));
    // Local coordinates now run from -59/2 to 59/2 and from -39/2 to 39/2. The position moves
    // along with them, so the box on the scene still ends at the release point (160, 140).
    EXPECT_EQ(rect->LocalRect(), QRectF(-29.5, -19.5, 59, 39));  // recentred
    EXPECT_EQ(Box(rect), QRectF(101, 101, 59, 39));
    EXPECT_FALSE(rect->isSelected());
    EXPECT_EQ(added->size(), 1);
    // The resizing done while drawing is not reported as itemResize; a new shape yields itemAdded
    // and a single undo entry.
    EXPECT_EQ(resized->size(), 0);
    EXPECT_EQ(g_editMode, kEditNone);
    EXPECT_EQ(g_activeHandle, 0);
    EXPECT_EQ(host->stack()->count(), 1);

    // The ellipse tool draws the same way; dragging up-left mirrors it.
    g_drawShape = kShapeEllipse;
    mouse->Drag(QPointF(300, 300), QPointF(250, 260));
    ASSERT_EQ(added->size(), 2);
    GraphicsItem* ellipse = AsShape(added->at(1).at(0).value<QGraphicsItem*>());
    EXPECT_EQ(ellipse->Kind(), kShapeEllipse);
    // From the fixed corner (301, 301) to the release.
    EXPECT_EQ(Box(ellipse), QRectF(250, 260, 51, 41));
}

TEST_F(ToolsTest, ClicksAndDegenerateDragsLeaveNoShape) {
    struct Row {
        int tool;
        QPointF from, to;
        int steps;
    };
    // The fixed corner lies 1 beyond the press, so the second row's release at (101, 101) falls
    // exactly on it and gives 0 by 0. Rows with steps wander off and come back, which shows that
    // it is the final extent that counts for the box shapes.
    const std::vector<Row> rows = {
        {kShapeRect, {100, 100}, {100, 100}, 0},    // click
        {kShapeRect, {100, 100}, {101, 101}, 3},    // no width, no height
        {kShapeEllipse, {100, 100}, {100, 100}, 2}, // moved, back at the press
        {kShapeFigure, {100, 100}, {100, 100}, 0},
        {kShapeLine, {100, 100}, {100, 100}, 0},
        {kShapeDashLine, {100, 100}, {100, 100}, 4},
        {kShapeArrow, {100, 100}, {100, 100}, 0},
        {kShapeWave, {100, 100}, {100, 100}, 0},
        {kShapePen, {100, 100}, {100, 100}, 0},
        {kShapeHighlighter, {100, 100}, {100, 100}, 3},
        // Released elsewhere without a move between: nothing to paint.
        {kShapeLine, {100, 100}, {150, 150}, 0},
        {kShapePen, {100, 100}, {150, 150}, 0},
        {kShapeArrow, {100, 100}, {150, 150}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.tool << " to " << row.to.x());
        g_drawShape = row.tool;
        mouse->Move(row.from);
        mouse->Press(row.from);
        for (int i = 1; i <= row.steps; ++i) mouse->Move(row.from + QPointF(7 * i, 5 * i));
        // Brings the pointer to the end point before the release. Rows with 0 steps skip it on
        // purpose, so their release is the first event at that place.
        if (row.steps) mouse->Move(row.to);
        mouse->Release(row.to);
        EXPECT_EQ(ShapeCount(scene), 0);
        EXPECT_EQ(added->size(), 0);
    }
    // Buttons other than the left one draw nothing.
    for (int tool : {kShapeRect, kShapeLine, kShapePen, kShapeArrow, kShapeText, kShapeFigure}) {
        g_drawShape = tool;
        mouse->Press(QPointF(50, 50), Qt::RightButton);
        mouse->Move(QPointF(90, 90));
        mouse->Release(QPointF(90, 90), Qt::RightButton);
    }
    EXPECT_EQ(ShapeCount(scene), 0);
    // The text tool was among those tried, and the right button must not open its editor either.
    EXPECT_TRUE(scene->TextEditor()->isHidden());
}

TEST_F(ToolsTest, PointToolsRecordThePathFromTheFirstMove) {
    g_penColor = QColor(10, 120, 30);
    const std::vector<std::pair<int, int>> tools = {
        {kShapeLine, 1}, {kShapeDashLine, 2}, {kShapeArrow, 3}, {kShapeWave, 4}, {kShapePen, 7}, {kShapeHighlighter, 8}};
    double y = 40;
    for (const auto& [tool, kind] : tools) {
        SCOPED_TRACE(tool);
        g_drawShape = tool;
        g_penCursorOffset = QPointF();
        mouse->Move(QPointF(50, y));
        // The move above has set the offset for the pen tools. Zeroing it makes the shape start
        // exactly at (50, y) for every tool; the later moves set it again, which is why the
        // recorded points of the pens are shifted and the position is not.
        g_penCursorOffset = QPointF();  // the press without the pen offset
        mouse->Press(QPointF(50, y));
        // Eight moves, x = 60, 80 up to 200, with y rising by a tenth of the distance: the last
        // one is (150, 15) from the start.
        for (int x = 60; x <= 200; x += 20) mouse->Move(QPointF(x, y + (x - 50) / 10.0));
        mouse->Release(QPointF(200, y + 15));
        GraphicsItem* shape = AsShape(added->last().at(0).value<QGraphicsItem*>());
        EXPECT_EQ(shape->Kind(), kind);
        EXPECT_EQ(shape->pos(), QPointF(50, y));
        EXPECT_FALSE(shape->isSelected());
        QPolygonF points;
        if (auto* l = dynamic_cast<GraphicsLinesItem*>(shape)) points = l->Points();
        if (auto* a = dynamic_cast<GraphicsArrowItem*>(shape)) points = a->Points();
        if (auto* w = dynamic_cast<GraphicsWaveItem*>(shape)) points = w->Points();
        if (auto* b = dynamic_cast<GraphicsBrushItem*>(shape)) points = b->Points();
        // The pen tools record the moves at the pen picture's corner.
        const QPointF offset = kind >= kShapePen ? QPointF(16, -16) : QPointF();
        // Eight moves and the leading point make nine. The first entry does not keep the press
        // position: it follows the pointer, so it ends up equal to the last one.
        ASSERT_EQ(points.size(), 9);
        EXPECT_EQ(points[0], QPointF(150, 15) - offset);  // the newest pointer position
        EXPECT_EQ(points[1], QPointF(10, 1) - offset);    // the first move
        EXPECT_EQ(points[8], QPointF(150, 15) - offset);
        // Eight resize handles and one for each of the nine points.
        EXPECT_EQ(shape->HandleCount(), 17);
        // Each shape gets its own strip of the page, so a press does not start on the previous
        // shape.
        y += 40;
    }
    EXPECT_EQ(added->size(), int(tools.size()));
    EXPECT_EQ(g_editMode, kEditNone);
}

TEST_F(ToolsTest, MovingEmitsTheDisplacementOnceAndOnlyWhenMoved) {
    GraphicsRectItem* rect = AddRect(QRectF(100, 100, 80, 60));
    const QPointF start = rect->pos();
    mouse->Move(QPointF(140, 130));
    mouse->Press(QPointF(140, 130));
    EXPECT_EQ(g_editMode, kEditMove);
    mouse->Move(QPointF(150, 128));
    mouse->Move(QPointF(170, 125));
    // The shape follows during the drag, from (140, 130) to (170, 125), but itemMoved comes only
    // with the release and carries the whole displacement, not the last step of (20, -3).
    EXPECT_EQ(rect->pos(), start + QPointF(30, -5));
    mouse->Release(QPointF(170, 125));
    ASSERT_EQ(moved->size(), 1);
    EXPECT_EQ(moved->at(0).at(0).value<QGraphicsItem*>(), rect);
    EXPECT_EQ(moved->at(0).at(1).toPointF(), QPointF(30, -5));
    EXPECT_EQ(rect->pos(), start + QPointF(30, -5));

    // The moved box covers x 130 to 210 and y 95 to 155, so this click hits the shape. Without a
    // displacement there is no signal, and the selection stays.
    mouse->Click(QPointF(160, 140));
    EXPECT_EQ(moved->size(), 1);
    EXPECT_TRUE(rect->isSelected());
    EXPECT_EQ(rect->pos(), start + QPointF(30, -5));

    // A press on empty paper starts a rubber band and selects nothing.
    mouse->Move(QPointF(400, 400));
    mouse->Press(QPointF(400, 400));
    EXPECT_EQ(g_editMode, kEditRubberBand);
    EXPECT_EQ(host->view()->dragMode(), QGraphicsView::RubberBandDrag);
    mouse->Release(QPointF(400, 400));
    EXPECT_EQ(host->view()->dragMode(), QGraphicsView::NoDrag);
    EXPECT_TRUE(scene->selectedItems().isEmpty());
    // Presses outside the scene rectangle do no harm.
    mouse->Drag(QPointF(-50, -80), QPointF(-10, -10));
    g_drawShape = kShapeRect;
    mouse->Drag(QPointF(-50, -80), QPointF(-10, -10));
    // The first of the two drags ran with the selection tool and added nothing; the one rectangle
    // comes from the second.
    EXPECT_EQ(added->size(), 1);
}

TEST_F(ToolsTest, HandlesSetTheResizeCursorAndVertexHandlesDoNothing) {
    GraphicsRectItem* rect = AddRect(QRectF(100, 100, 80, 60));
    // Handles are numbered from 1, so entry 0 is only a filler. Handles d and d + 4 lie opposite
    // each other and share a cursor shape.
    const Qt::CursorShape expected[9] = {Qt::ArrowCursor,   Qt::SizeFDiagCursor, Qt::SizeVerCursor,
                                         Qt::SizeBDiagCursor, Qt::SizeHorCursor,  Qt::SizeFDiagCursor,
                                         Qt::SizeVerCursor,   Qt::SizeBDiagCursor, Qt::SizeHorCursor};
    for (int d = 1; d <= 8; ++d) {
        const QPointF at = rect->mapToScene(rect->HandlePosition(d));
        // Resets the cursor so that the shape checked next is set by this handle and not left over
        // from the one before.
        host->view()->setCursor(Qt::ArrowCursor);
        mouse->Move(at);
        EXPECT_EQ(host->view()->cursor().shape(), expected[d]) << d;
        mouse->Press(at);
        EXPECT_EQ(g_activeHandle, d);
        EXPECT_EQ(g_editMode, kEditResize);
        EXPECT_EQ(host->view()->cursor().shape(), expected[d]);
        // Released where it was pressed, so the rectangle keeps its size and its selection, and
        // the next handle can be grabbed.
        mouse->Release(at);
        EXPECT_TRUE(rect->isSelected());
    }
    mouse->Move(QPointF(140, 130));
    EXPECT_EQ(host->view()->cursor().shape(), Qt::ArrowCursor);

    // The start of a selected line is a vertex handle: the drag does nothing.
    g_drawShape = kShapeLine;
    // The line has to be drawn and then clicked with the selection tool, because a finished
    // drawing is left unselected and the handle is grabbed on a selected shape.
    mouse->Drag(QPointF(300, 300), QPointF(400, 300));
    GraphicsItem* line = AsShape(added->last().at(0).value<QGraphicsItem*>());
    g_drawShape = kShapeSelect;
    mouse->Click(QPointF(350, 300));
    ASSERT_TRUE(line->isSelected());
    const QString before = Describe(line);
    mouse->Move(QPointF(301, 300));
    mouse->Press(QPointF(301, 300));
    EXPECT_EQ(g_editMode, kEditVertex);
    // Numbers 1 to 8 are the resize handles; those of the points follow from 9.
    EXPECT_GE(g_activeHandle, 9);
    mouse->Move(QPointF(330, 340));
    mouse->Release(QPointF(330, 340));
    EXPECT_EQ(Describe(line), before);
    EXPECT_EQ(moved->size(), 0);
}

TEST_F(ToolsTest, ResizeStopsAtTheMinimumAndReportsEachStep) {
    GraphicsRectItem* rect = AddRect(QRectF(100, 100, 10, 40));
    const QPointF right = rect->mapToScene(rect->HandlePosition(4));
    mouse->Move(right);
    mouse->Press(right);
    ASSERT_EQ(g_editMode, kEditResize);
    mouse->Move(right - QPointF(4, 0));
    mouse->Move(right - QPointF(8, 0));
    mouse->Release(right - QPointF(8, 0));
    // The moves ask for widths of 6 and 2, starting from 10. Both are refused outright, so the box
    // is unchanged and no notice goes out.
    EXPECT_EQ(Box(rect), QRectF(100, 100, 10, 40));
    EXPECT_EQ(resized->size(), 0);

    // To the right it grows, one notice per move with the factors of the drag.
    mouse->Move(right);
    mouse->Press(right);
    mouse->Move(right + QPointF(10, 0));
    mouse->Move(right + QPointF(20, 0));
    // The widths are now 20 and 30. The notice names the handle, and its factor is measured from
    // the start of the drag: 30 / 10 = 3, not 30 / 20 for the last step.
    EXPECT_EQ(resized->size(), 2);
    EXPECT_EQ(resized->last().at(1).toInt(), 4);
    // 30 / 10 from the fixed left edge.
    EXPECT_DOUBLE_EQ(resized->last().at(2).toPointF().x(), 3.0);
    mouse->Release(right + QPointF(20, 0));
    EXPECT_EQ(Box(rect), QRectF(100, 100, 30, 40));

    // A drag that lands on the fixed edge would collapse the shape: skipped.
    const QPointF edge = rect->mapToScene(rect->HandlePosition(4));
    const QPointF fixed = rect->mapToScene(rect->HandlePosition(8));
    mouse->Move(edge);
    mouse->Press(edge);
    // Counted after the press, so only the move onto the fixed edge can add a notice.
    const int notices = resized->size();
    mouse->Move(QPointF(fixed.x(), edge.y()));
    EXPECT_EQ(resized->size(), notices);
    mouse->Release(QPointF(fixed.x(), edge.y()));
    EXPECT_GT(rect->width(), 0);
}

TEST_F(ToolsTest, EditorSizesFollowTheFontSize) {
    // Font size, least width, least height. The width is the font size plus 10 in each row, but
    // the height follows no such rule: 20 gives 50 while 22 gives 46.
    const int table[][3] = {{14, 24, 35}, {18, 28, 40}, {22, 32, 46}, {26, 36, 53}, {20, 30, 50}, {30, 40, 50}};
    for (const auto& row : table) {
        g_fontSize = row[0];
        EXPECT_EQ(DrawScene::MinEditorSize(), QSize(row[1], row[2])) << row[0];
    }
    g_fontSize = 18;
    EXPECT_EQ(scene->TextEditor()->size(), QSize(28, 40));
    EXPECT_TRUE(scene->TextEditor()->isHidden());
    // -1 means that no text is being edited; 0 stands for a new text and 1 for an existing shape
    // opened again.
    EXPECT_EQ(scene->TextEditState(), -1);
}

TEST_F(ToolsTest, TextToolOpensTheEditorWhereTheTextGoes) {
    // A view 1000 wide puts the middle at 500, the number from which the text widths below are
    // worked out.
    host->view()->resize(1000, 600);
    g_whiteBoardOn = true;
    g_doodleOn = true;  // the whiteboard wins
    g_drawShape = kShapeText;
    mouse->Press(QPointF(540, 100));
    mouse->Release(QPointF(540, 100));
    // 500 - 540 + 47 = 7 < 28: moved left by 21.
    EXPECT_EQ(scene->MaxTextWidth(), 7);
    EXPECT_EQ(scene->EditorPos(), QPoint(519, 100));
    EXPECT_EQ(g_whiteBoardTextPos, QPointF(519, 100));
    EXPECT_EQ(g_doodleTextPos, QPointF(0, 0));
    EXPECT_EQ(scene->TextEditState(), 0);
    EXPECT_TRUE(g_creatingText);
    EXPECT_FALSE(scene->TextEditor()->isHidden());
    EXPECT_EQ(scene->TextEditor()->pos(), QPoint(519, 100));
    EXPECT_EQ(host->view()->cursor().shape(), Qt::IBeamCursor);

    // A press outside the empty editor drops it: no text shape.
    mouse->Press(QPointF(100, 400));
    mouse->Release(QPointF(100, 400));
    EXPECT_EQ(scene->TextEditState(), -1);
    EXPECT_TRUE(scene->TextEditor()->isHidden());
    EXPECT_EQ(ShapeCount(scene), 0);

    // Left of the middle the editor stays at the press.
    g_whiteBoardOn = false;
    mouse->Press(QPointF(120, 80.6));
    EXPECT_EQ(scene->MaxTextWidth(), 500 - 120 + 47);
    // The layer's text position keeps the fraction, while the editor sits on whole pixels: 80.6 is
    // cut to 80, not rounded to 81.
    EXPECT_EQ(g_doodleTextPos, QPointF(120, 80.6));
    EXPECT_EQ(scene->EditorPos(), QPoint(120, 80));
}

TEST_F(ToolsTest, TypedTextBecomesATextShapeAtTheBoardsPosition) {
    g_whiteBoardOn = true;
    g_penColor = QColor(0, 0, 180);
    g_drawShape = kShapeText;
    mouse->Press(QPointF(200, 150));
    MyTextEdit* editor = scene->TextEditor();
    editor->setPlainText(QStringLiteral("abc"));
    // The editor grows with its text: document width + 10, height + 5.
    editor->document()->adjustSize();
    const QSizeF doc = editor->document()->size();
    // Up to a document width of 28 the editor keeps its least width; above that 10 is added, so 29
    // gives 39.
    const int w = int(doc.width()) > 28 ? int(doc.width()) + 10 : 28;
    EXPECT_EQ(editor->width(), w);
    EXPECT_EQ(editor->height(), int(doc.height() + 5));
    // Has to be read now: committing puts the editor back to 28 by 40, and the shape takes the
    // size it had before.
    const QSize editorSize = editor->size();

    // Clicking elsewhere commits it.
    mouse->Press(QPointF(600, 500));
    ASSERT_EQ(added->size(), 1);
    GraphicsItem* text = AsShape(added->at(0).at(0).value<QGraphicsItem*>());
    ASSERT_TRUE(text->IsText());
    EXPECT_EQ(text->Text(), QStringLiteral("abc"));
    EXPECT_EQ(text->pos(), QPointF(200, 150));
    EXPECT_EQ(text->LocalRect(), QRectF(1, 1, editorSize.width(), editorSize.height()));
    EXPECT_TRUE(text->Handles().empty());  // made while the text tool was current
    EXPECT_EQ(text->color(), QColor(0, 0, 180));
    EXPECT_EQ(text->font().pointSize(), 18);
    EXPECT_FALSE(text->IsEditing());
    EXPECT_EQ(scene->TextEditState(), -1);
    EXPECT_TRUE(editor->isHidden());
    // The same editor serves the next text, so it must be left empty, hidden and at its least
    // size.
    EXPECT_TRUE(editor->toPlainText().isEmpty());
    EXPECT_EQ(editor->size(), QSize(28, 40));
    EXPECT_EQ(host->stack()->count(), 1);
}

TEST_F(ToolsTest, DoubleClickReopensATextShapeAndEmptyingItRemovesIt) {
    g_doodleOn = true;
    g_drawShape = kShapeText;
    mouse->Press(QPointF(100, 100));
    scene->TextEditor()->setPlainText(QStringLiteral("hello"));
    scene->FinishTextEdit();
    ASSERT_EQ(added->size(), 1);
    GraphicsItem* text = AsShape(added->at(0).at(0).value<QGraphicsItem*>());

    g_drawShape = kShapeSelect;
    // Starts without a selection, so the click has to select the text by itself before the double
    // click opens it.
    scene->clearSelection();
    mouse->Click(QPointF(110, 110));
    ASSERT_TRUE(text->isSelected());
    mouse->DoubleClick(QPointF(110, 110));
    EXPECT_EQ(scene->TextEditState(), 1);
    EXPECT_TRUE(text->IsEditing());
    EXPECT_EQ(scene->TextEditor()->toPlainText(), QStringLiteral("hello"));
    EXPECT_EQ(scene->EditorPos(), QPoint(100, 100));
    EXPECT_EQ(g_doodleTextPos, QPointF(100, 100));
    // Nothing is painted for the shape while the editor shows its text.
    EXPECT_EQ(CountColor(RenderItem(text, QRectF(0, 0, 300, 200), false), Qt::black, 60), 0);

    // Editing: the shape takes the new text and the editor's size.
    scene->TextEditor()->setPlainText(QStringLiteral("hello world"));
    // Taken before the press outside, which commits the text and shrinks the editor again.
    const QSize size = scene->TextEditor()->size();
    mouse->Press(QPointF(600, 500));  // outside: commits
    mouse->Release(QPointF(600, 500));
    EXPECT_EQ(text->Text(), QStringLiteral("hello world"));
    EXPECT_EQ(text->LocalRect(), QRectF(1, 1, size.width(), size.height()));
    EXPECT_FALSE(text->IsEditing());
    EXPECT_EQ(scene->TextEditState(), -1);

    // A double click on another shape opens nothing.
    g_drawShape = kShapeRect;
    mouse->Drag(QPointF(300, 300), QPointF(360, 340));
    g_drawShape = kShapeSelect;
    mouse->Click(QPointF(330, 302));
    mouse->DoubleClick(QPointF(330, 302));
    EXPECT_EQ(scene->TextEditState(), -1);
    EXPECT_TRUE(scene->TextEditor()->isHidden());

    // Emptying the text removes the shape through the host's undoable removal.
    scene->clearSelection();
    // OpenTextEditor is called without a mouse position here, so the text is made the only
    // selected shape and the state is set to 1 by hand beforehand.
    text->setSelected(true);
    scene->SetTextEditState(1);
    scene->OpenTextEditor();
    ASSERT_TRUE(text->IsEditing());
    QSignalSpy removed(scene, &DrawScene::itemRemove);
    scene->TextEditor()->clear();
    scene->on_textLoseFocus();
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed.at(0).at(0).value<QGraphicsItem*>(), text);
    // Removal takes the shape out of the scene without deleting it: the undo entry can put the
    // same object back, and the pointer stays valid for the check after the undo.
    EXPECT_EQ(text->scene(), nullptr);
    EXPECT_EQ(ShapeCount(scene), 1);  // the rectangle
    host->stack()->undo();
    EXPECT_EQ(text->scene(), scene);
}

TEST_F(ToolsTest, WrapCountsBytesInTheLocalCodePage) {
    scene->SetTextEditState(0);
    MyTextEdit* editor = scene->TextEditor();
    editor->show();
    // A narrow maximum: the editor soon reaches it and wrapping turns on.
    scene->SetMaxTextWidth(60);
    editor->setPlainText(QStringLiteral("abcdefghijklmnop"));
    ASSERT_TRUE(scene->Wrap());
    // Nine Chinese characters are 18 bytes in GBK (27 in UTF-8):
    // 300 > 18 * 12.06 + 10, so wrapping turns off again.
    scene->SetMaxTextWidth(300);
    // 18 * 12.06 + 10 is about 227, below 300. Counted as 27 bytes it would be about 336 and
    // wrapping would stay on, so the check tells the two encodings apart and needs a local code
    // page with two bytes per character.
    editor->setPlainText(QString::fromUtf8("一二三四五六七八九"));
    EXPECT_FALSE(scene->Wrap());
    // Thirteen are 26 bytes: 300 < 323.6, the flag stays as it was.
    scene->SetMaxTextWidth(60);
    editor->setPlainText(QStringLiteral("abcdefghijklmnop"));
    // The flag is switched on again first; only then does "stays as it was" mean on in the check
    // that follows.
    ASSERT_TRUE(scene->Wrap());
    scene->SetMaxTextWidth(300);
    // Undoes the growth left by the previous text, so the final width check concerns the new text
    // alone.
    scene->TextEditor()->setFixedWidth(28);
    editor->setPlainText(QString::fromUtf8("一二三四五六七八九十一二三"));
    EXPECT_TRUE(scene->Wrap());
    EXPECT_LE(editor->width(), 300 + 10);
}

TEST_F(ToolsTest, FigureToolKeepsEightRecentFiguresNewestFirst) {
    // The list is global and owns its records, so it is emptied here and again at the end;
    // otherwise the expected orders would depend on earlier tests.
    qDeleteAll(g_recentSegList);
    g_recentSegList.clear();
    auto pend = [](int id) {
        auto* record = new MyTableWidgetItem;
        record->setSymbolId(id);
        record->setDxfPath(QStringLiteral("/seg/%1.dxf").arg(id));
        record->setImagePath(QStringLiteral(":/seg/%1.png").arg(id));
        g_whiteBoardPendingSeg = record;
    };
    auto ids = [] {
        QList<int> list;
        for (MyTableWidgetItem* r : g_recentSegList) list << r->symbolId();
        return list;
    };
    g_whiteBoardOn = true;
    g_drawShape = kShapeFigure;
    for (int id = 1; id <= 9; ++id) {
        pend(id);
        mouse->Drag(QPointF(50 * id, 50), QPointF(50 * id + 40, 90), 2);
        // Drawing the figure takes the pending record and clears the pointer, so each figure needs
        // a new pend call.
        EXPECT_EQ(g_whiteBoardPendingSeg, nullptr);
    }
    // The ninth figure pushes out the oldest, id 1.
    EXPECT_EQ(ids(), QList<int>({9, 8, 7, 6, 5, 4, 3, 2}));
    EXPECT_EQ(g_recentSegList.first()->dxfPath(), QStringLiteral("/seg/9.dxf"));
    EXPECT_EQ(g_recentSegList.first()->imagePath(), QStringLiteral(":/seg/9.png"));
    pend(5);
    CADTool::TakePendingFigure();
    // Id 5 is already listed: it moves to the front instead of appearing twice, and nothing drops
    // off the end.
    EXPECT_EQ(ids(), QList<int>({5, 9, 8, 7, 6, 4, 3, 2}));
    // The doodle layer's pending figure when the whiteboard has none.
    auto* doodle = new MyTableWidgetItem;
    doodle->setSymbolId(77);
    g_doodlePendingSeg = doodle;
    // The whiteboard is still switched on, yet the doodle layer's record is taken, because it is
    // the only one pending.
    CADTool::TakePendingFigure();
    EXPECT_EQ(ids().first(), 77);
    EXPECT_EQ(g_doodlePendingSeg, nullptr);
    // One for each of the nine drags; taking a pending figure directly adds no shape.
    EXPECT_EQ(added->size(), 9);
    qDeleteAll(g_recentSegList);
    g_recentSegList.clear();
}

TEST_F(ToolsTest, AHeldShapeDeletedWithItsSceneIsNotReused) {
    // A press without its release, then the page is cleared.
    g_drawShape = kShapePen;
    mouse->Press(QPointF(100, 100));
    mouse->Move(QPointF(120, 120));
    // Deletes the stroke the pen tool is still holding. The next drag must start a new one rather
    // than go on with the deleted shape.
    host->Clear();
    EXPECT_EQ(ShapeCount(scene), 0);
    mouse->Drag(QPointF(200, 200), QPointF(260, 240));
    EXPECT_EQ(ShapeCount(scene), 1);
    // The interrupted stroke was never reported; only the completed one counts.
    EXPECT_EQ(added->size(), 1);
    g_drawShape = kShapeRect;
    mouse->Press(QPointF(100, 100));
    mouse->Move(QPointF(150, 150));
    host->Clear();
    // Unlike the pen case, the same gesture goes on after the clearing: the move and the release
    // find their rectangle gone and must neither touch it nor create or report another.
    mouse->Move(QPointF(170, 170));
    mouse->Release(QPointF(170, 170));
    EXPECT_EQ(ShapeCount(scene), 0);
    EXPECT_EQ(added->size(), 1);
}
