// Shape undo commands: merging and the flip table, each command's undo and
// redo, scripts of drawing, moving, resizing, erasing and re-colouring every
// kind undone to an empty page and redone to the end, and the ownership of
// shapes out of their scene through undo, redo and clear sequences (run
// under AddressSanitizer in the asan preset).

#include <QSignalSpy>
#include <QTemporaryDir>

#include "app/cad/CCadDrawing.h"
#include "app/whiteboard/GraphicsArrowItem.h"
#include "app/whiteboard/GraphicsBrushItem.h"
#include "app/whiteboard/GraphicsLinesItem.h"
#include "app/whiteboard/GraphicsWaveItem.h"
#include "app/whiteboard/GraphicsRectItem.h"
#include "app/whiteboard/MyTextEdit.h"
#include "app/whiteboard/ShapeUndoCommands.h"
#include "app/whiteboard/WhiteboardState.h"
#include "tests/whiteboard/WhiteboardTestUtil.h"

using namespace wbtest;

namespace {

class UndoTest : public WhiteboardTest {
protected:
    void SetUp() override {
        WhiteboardTest::SetUp();
        host = std::make_unique<TestHost>();
        scene = host->scene();
        stack = host->stack();
        mouse = std::make_unique<SceneMouse>(scene);
    }
    void TearDown() override {
        mouse.reset();
        host.reset();
        WhiteboardTest::TearDown();
    }

    GraphicsItem* Draw(int tool, const QPointF& from, const QPointF& to) {
        g_drawShape = tool;
        const int before = stack->index();
        mouse->Drag(from, to, 6);
        g_drawShape = kShapeSelect;
        EXPECT_EQ(stack->index(), before + 1) << tool;
        return Shapes(scene).isEmpty() ? nullptr : Shapes(scene).last();
    }
    void Select(const QPointF& at) {
        g_drawShape = kShapeSelect;
        scene->clearSelection();
        mouse->Click(at);
    }
    // Drags the handle of a selected shape by delta.
    void DragHandle(GraphicsItem* shape, int handle, const QPointF& delta, int steps = 4) {
        const QPointF at = shape->mapToScene(shape->HandlePosition(handle));
        mouse->Move(at);
        mouse->Press(at);
        for (int i = 1; i <= steps; ++i) mouse->Move(at + delta * (double(i) / steps));
        mouse->Release(at + delta);
    }
    QRectF Box(GraphicsItem* shape) { return shape->mapRectToScene(shape->LocalRect()); }

    std::unique_ptr<TestHost> host;
    DrawScene* scene = nullptr;
    QUndoStack* stack = nullptr;
    std::unique_ptr<SceneMouse> mouse;
};

void ExpectRectNear(const QRectF& a, const QRectF& b) {
    EXPECT_NEAR(a.x(), b.x(), 1e-6);
    EXPECT_NEAR(a.y(), b.y(), 1e-6);
    EXPECT_NEAR(a.width(), b.width(), 1e-6);
    EXPECT_NEAR(a.height(), b.height(), 1e-6);
}

}  // namespace

TEST_F(UndoTest, FlipHandleTable) {
    struct Row {
        int handle;
        double x, y;
        int flipped;
    };
    const std::vector<Row> rows = {
        {1, 2, 2, 0},    {5, 0, 0, 0},    {1, -1, -1, 5}, {1, 1, -1, 7},  {1, -1, 1, 3},  {1, 0, -1, 3},
        {3, -1, -1, 7},  {3, 1, -1, 5},   {3, -1, 1, 1},  {5, -1, -1, 1}, {5, 1, -1, 3},  {5, -1, 1, 7},
        {7, -1, -1, 3},  {7, 1, -1, 1},   {7, -1, 1, 5},  {2, 1, -1, 6},  {2, -1, 1, 0},  {4, -1, 1, 8},
        {4, 1, -1, 0},   {6, -1, -1, 2},  {6, -1, 1, 0},  {8, -1, -1, 4}, {8, 1, -1, 0},  {0, -1, -1, 0},
        {9, -1, -1, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ResizeShapeUndoCommand::FlipHandle(r.handle, QPointF(r.x, r.y)), r.flipped)
            << r.handle << " (" << r.x << ", " << r.y << ")";
}

TEST_F(UndoTest, MergeOnlySameShapeAndHandle) {
    g_drawShape = kShapeRect;
    GraphicsRectItem a(QRect(0, 0, 10, 10)), b(QRect(0, 0, 10, 10));
    ResizeShapeUndoCommand first(&a, scene, 5, QPointF(1.5, 1.5));
    EXPECT_EQ(first.id(), 1234);
    ResizeShapeUndoCommand sameHandle(&a, scene, 5, QPointF(-0.5, -0.5));
    ResizeShapeUndoCommand otherHandle(&a, scene, 4, QPointF(2, 1));
    ResizeShapeUndoCommand otherShape(&b, scene, 5, QPointF(2, 2));
    MoveShapeUndoCommand move(&a, QPointF(1, 1));
    EXPECT_FALSE(first.mergeWith(&otherHandle));
    EXPECT_FALSE(first.mergeWith(&otherShape));
    EXPECT_FALSE(first.mergeWith(&move));
    EXPECT_EQ(move.id(), -1);
    EXPECT_TRUE(first.mergeWith(&sameHandle));
    EXPECT_EQ(first.MergedHandle(), 1);
    EXPECT_EQ(first.Scale(), QPointF(-0.5, -0.5));
    EXPECT_EQ(first.Handle(), 5);
}

TEST_F(UndoTest, OneDragIsOneResizeStep) {
    GraphicsItem* rect = Draw(kShapeRect, QPointF(100, 100), QPointF(200, 150));
    ASSERT_NE(rect, nullptr);
    // The drawn box runs from the fixed corner (101, 101).
    const QRectF drawn = Box(rect);
    ASSERT_EQ(drawn.size(), QSizeF(99, 49));
    Select(drawn.center());
    ASSERT_TRUE(rect->isSelected());
    const int before = stack->count();
    DragHandle(rect, 5, QPointF(99, 49), 5);
    EXPECT_EQ(stack->count(), before + 1);  // five notices merged into one
    const auto* command = static_cast<const ResizeShapeUndoCommand*>(stack->command(stack->count() - 1));
    EXPECT_EQ(command->Handle(), 5);
    EXPECT_EQ(command->MergedHandle(), 0);
    EXPECT_NEAR(command->Scale().x(), 2, 1e-9);
    EXPECT_NEAR(command->Scale().y(), 2, 1e-9);
    const QRectF doubled = Box(rect);
    ExpectRectNear(doubled, QRectF(drawn.topLeft(), QSizeF(198, 98)));
    stack->undo();
    ExpectRectNear(Box(rect), drawn);
    stack->redo();
    ExpectRectNear(Box(rect), doubled);

    // Pulled past the opposite corner: factors (-0.5, -0.5) merge to handle 1.
    stack->undo();
    Select(drawn.center());
    DragHandle(rect, 5, QPointF(-148.5, -73.5), 1);
    const auto* flipped = static_cast<const ResizeShapeUndoCommand*>(stack->command(stack->count() - 1));
    EXPECT_NEAR(flipped->Scale().x(), -0.5, 1e-9);
    EXPECT_NEAR(flipped->Scale().y(), -0.5, 1e-9);
    const QRectF mirrored = Box(rect);
    ExpectRectNear(mirrored, QRectF(drawn.x() - 49.5, drawn.y() - 24.5, 49.5, 24.5));
    // A second notice of the same drag merges and remembers the flip.
    stack->push(new ResizeShapeUndoCommand(rect, scene, 5, QPointF(-0.5, -0.5)));
    const auto* merged = static_cast<const ResizeShapeUndoCommand*>(stack->command(stack->count() - 1));
    EXPECT_EQ(merged->MergedHandle(), 1);
    stack->undo();
    ExpectRectNear(Box(rect), drawn);
    stack->redo();
    ExpectRectNear(Box(rect), mirrored);
}

TEST_F(UndoTest, MoveIsPushedAfterTheFactAndReplayedAfterAnUndo) {
    GraphicsItem* rect = Draw(kShapeRect, QPointF(100, 100), QPointF(160, 140));
    const QPointF start = rect->pos();
    Select(QPointF(130, 120));
    mouse->Move(QPointF(130, 120));
    mouse->Press(QPointF(130, 120));
    mouse->Move(QPointF(160, 115));
    mouse->Release(QPointF(160, 115));
    EXPECT_EQ(rect->pos(), start + QPointF(30, -5));  // the push moved nothing more
    stack->undo();
    EXPECT_EQ(rect->pos(), start);
    stack->redo();
    EXPECT_EQ(rect->pos(), start + QPointF(30, -5));

    // Several shapes moved together: the command takes the selection.
    GraphicsItem* other = Draw(kShapeRect, QPointF(300, 100), QPointF(340, 140));
    const QPointF otherStart = other->pos();
    g_drawShape = kShapeRect;  // several may be selected while a tool draws
    rect->setSelected(true);
    other->setSelected(true);
    g_drawShape = kShapeSelect;
    stack->push(new MoveShapeUndoCommand(static_cast<QGraphicsScene*>(scene), QPointF(0, 20)));
    stack->undo();
    EXPECT_EQ(other->pos(), otherStart - QPointF(0, 20));
    stack->redo();
    EXPECT_EQ(other->pos(), otherStart);
}

TEST_F(UndoTest, PenChangeUndoRestoresEachKindsOwnPen) {
    g_penColor = QColor(0, 0, 255);
    g_penWidth = 6;
    GraphicsItem* marker = Draw(kShapeHighlighter, QPointF(50, 50), QPointF(150, 60));
    GraphicsItem* arrow = Draw(kShapeArrow, QPointF(50, 150), QPointF(200, 150));
    GraphicsItem* dashed = Draw(kShapeDashLine, QPointF(50, 250), QPointF(200, 250));
    ASSERT_EQ(arrow->pen().width(), 3);
    ASSERT_EQ(arrow->ArrowHeadLength(), 27);
    for (GraphicsItem* shape : {marker, arrow, dashed}) {
        g_drawShape = kShapeRect;  // several selected
        shape->setSelected(true);
    }
    g_drawShape = kShapeSelect;
    host->ApplyPen(QColor(255, 0, 0), 8);
    EXPECT_EQ(arrow->pen().width(), 4);
    EXPECT_EQ(arrow->ArrowHeadLength(), 36);
    EXPECT_EQ(marker->color(), QColor(255, 0, 0, 153));

    // One command for the mixed selection: each shape gets its own kind of
    // the old pen back, and later its own new pen.
    stack->undo();
    EXPECT_EQ(marker->color(), QColor(0, 0, 255, 153));
    EXPECT_EQ(marker->pen().width(), 6);
    EXPECT_EQ(arrow->pen().width(), 3);
    EXPECT_EQ(arrow->ArrowHeadLength(), 27);
    EXPECT_EQ(arrow->brushColor(), QColor(0, 0, 255));
    EXPECT_EQ(dashed->pen().style(), Qt::DashLine);
    EXPECT_EQ(dashed->color(), QColor(0, 0, 255));

    stack->redo();
    EXPECT_EQ(dashed->pen().style(), Qt::DashLine);
    EXPECT_EQ(dashed->color(), QColor(255, 0, 0));
    EXPECT_EQ(dashed->pen().width(), 8);
    EXPECT_EQ(arrow->pen().width(), 4);  // the arrow's own width is not halved again
    EXPECT_EQ(arrow->ArrowHeadLength(), 36);
    EXPECT_EQ(arrow->brushColor(), QColor(255, 0, 0));
    EXPECT_EQ(marker->color(), QColor(255, 0, 0, 153));
}

TEST_F(UndoTest, EraseTakesTheShapeOutAtOnceAndUndoPutsItBack) {
    GraphicsItem* rect = Draw(kShapeRect, QPointF(100, 100), QPointF(160, 140));
    g_drawMode = 2;
    Select(QPointF(130, 120));
    EXPECT_EQ(rect->scene(), nullptr);
    EXPECT_EQ(stack->count(), 2);
    EXPECT_EQ(ShapeCount(scene), 0);
    stack->undo();
    EXPECT_EQ(rect->scene(), scene);
    EXPECT_FALSE(rect->isSelected());
    stack->redo();
    EXPECT_EQ(rect->scene(), nullptr);
    // Erasing empty paper pushes nothing.
    Select(QPointF(500, 500));
    EXPECT_EQ(stack->count(), 2);
}

TEST_F(UndoTest, NullAndStrayShapesAreSkipped) {
    ResizeShapeUndoCommand resize(nullptr, scene, 5, QPointF(2, 2));
    resize.undo();
    resize.redo();
    GraphicsRectItem stray(QRect(0, 0, 5, 5));
    AddShapeUndoCommand add(&stray, nullptr);
    add.undo();  // no scene: nothing
    add.redo();  // adds nowhere
    EXPECT_EQ(stray.scene(), nullptr);
    // A plain item in a pen change is left alone.
    QGraphicsRectItem* plain = scene->addRect(0, 0, 10, 10);
    plain->setFlag(QGraphicsItem::ItemIsSelectable);
    plain->setSelected(true);
    SizeColorUndoCommand pen(2, Qt::red, 14, scene);
    pen.undo();
    pen.redo();
    EXPECT_TRUE(plain->isSelected());
}

namespace {

// A scene point on the shape's outline: the centre of a box, the middle of
// the recorded path of a point shape.
QPointF HitPoint(GraphicsItem* shape) {
    QPolygonF points;
    if (auto* b = dynamic_cast<GraphicsBrushItem*>(shape)) points = b->Points();
    if (auto* a = dynamic_cast<GraphicsArrowItem*>(shape)) points = a->Points();
    if (auto* l = dynamic_cast<GraphicsLinesItem*>(shape)) points = l->Points();
    if (auto* w = dynamic_cast<GraphicsWaveItem*>(shape)) points = w->Points();
    if (points.size() >= 3) return shape->mapToScene((points[1] + points[points.size() - 1]) / 2);
    return shape->mapToScene(shape->LocalRect().center());
}

struct Snapshot {
    QMap<const void*, QString> shapes;
    QImage image;
};

}  // namespace

TEST_F(UndoTest, ScriptsUndoToEmptyAndRedoToTheEnd) {
    QTemporaryDir dir;
    g_whiteBoardOn = true;
    g_whiteBoardSegPath = QString::fromStdString(
        WriteFigure(dir.path() + QStringLiteral("/figure.dxf"), 50, true, [](CCadDrawing& d) {
            d.SetColor(3);
            d.AddCircle(25, 25, 20);
        }));
    g_penColor = QColor(30, 30, 200);
    g_penWidth = 4;

    QList<Snapshot> states;
    auto snap = [&] {
        scene->clearSelection();
        states.append({Describe(scene), Render(scene, 800, 600)});
        EXPECT_EQ(stack->index(), states.size() - 1) << "one step per action";
    };
    snap();  // empty

    // Draw one of every kind, side by side.
    Draw(kShapeRect, {40, 40}, {140, 100});
    snap();
    Draw(kShapeEllipse, {180, 40}, {280, 100});
    snap();
    Draw(kShapeLine, {320, 40}, {420, 100});
    snap();
    Draw(kShapeDashLine, {460, 40}, {560, 100});
    snap();
    Draw(kShapeArrow, {600, 40}, {700, 100});
    snap();
    Draw(kShapeWave, {40, 180}, {160, 180});
    snap();
    Draw(kShapePen, {200, 160}, {300, 220});
    snap();
    Draw(kShapeHighlighter, {340, 160}, {440, 220});
    snap();
    GraphicsItem* figure = Draw(kShapeFigure, {480, 160}, {580, 240});
    snap();
    g_drawShape = kShapeText;
    mouse->Click({40, 480});
    scene->TextEditor()->setPlainText(QStringLiteral("Lumora"));
    mouse->Click({700, 500});  // commits
    snap();

    ASSERT_EQ(ShapeCount(scene), 10);
    const QList<GraphicsItem*> kinds = Shapes(scene);

    // Move every kind by a drag that starts on its outline.
    for (GraphicsItem* shape : kinds) {
        SCOPED_TRACE(shape->Kind());
        const QPointF at = HitPoint(shape);
        Select(at);
        ASSERT_EQ(scene->selectedItems().size(), 1);
        ASSERT_EQ(scene->selectedItems().first(), shape);
        mouse->Move(at);
        mouse->Press(at);
        mouse->Move(at + QPointF(3, 4));
        mouse->Move(at + QPointF(5, 8));
        mouse->Release(at + QPointF(5, 8));
        snap();
    }

    // Resize the kinds with frame handles.
    for (GraphicsItem* shape : kinds) {
        if (shape->Handles().size() < 8 || shape->Handles().front()->Direction() != 1) continue;
        SCOPED_TRACE(shape->Kind());
        Select(HitPoint(shape));
        ASSERT_TRUE(shape->isSelected());
        DragHandle(shape, 5, QPointF(15, 10));
        snap();
    }
    EXPECT_GT(figure->width(), 100);

    // Re-colour every kind, each with a pen of its own.
    const QColor colours[] = {QColor(220, 0, 0), QColor(0, 150, 0), QColor(200, 0, 200), QColor(0, 120, 220)};
    int n = 0;
    for (GraphicsItem* shape : kinds) {
        SCOPED_TRACE(shape->Kind());
        Select(HitPoint(shape));
        ASSERT_TRUE(shape->isSelected());
        host->ApplyPen(colours[n % 4], 2 + 2 * (n % 4));
        ++n;
        snap();
    }

    // Erase three kinds.
    g_drawMode = 2;
    for (GraphicsItem* shape : {kinds[1], kinds[5], kinds[7]}) {
        Select(HitPoint(shape));
        EXPECT_EQ(shape->scene(), nullptr) << shape->Kind();
        snap();
    }
    g_drawMode = 0;
    ASSERT_EQ(stack->count(), states.size() - 1);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (int i = states.size() - 2; i >= 0; --i) {
            stack->undo();
            scene->clearSelection();
            EXPECT_EQ(DescriptionDiff(states[i].shapes, Describe(scene)), "") << "after undoing step " << i + 1;
            EXPECT_TRUE(Render(scene, 800, 600) == states[i].image) << "render after undoing step " << i + 1;
        }
        EXPECT_EQ(ShapeCount(scene), 0);
        for (int i = 1; i < states.size(); ++i) {
            stack->redo();
            scene->clearSelection();
            EXPECT_EQ(DescriptionDiff(states[i].shapes, Describe(scene)), "") << "after redoing step " << i;
            EXPECT_TRUE(Render(scene, 800, 600) == states[i].image) << "render after redoing step " << i;
        }
    }
}

TEST_F(UndoTest, ShapesOutOfTheSceneBelongToTheirCommand) {
    // Every sequence below runs under AddressSanitizer in the asan preset:
    // no shape is freed while a stack can reach it, and none leaks.
    auto drawThree = [this] {
        Draw(kShapeRect, {40, 40}, {140, 100});
        Draw(kShapePen, {200, 40}, {300, 100});
        Draw(kShapeArrow, {340, 40}, {440, 100});
    };
    drawThree();
    g_drawMode = 2;
    Select({60, 70});  // erased: owned by its command
    g_drawMode = 0;
    stack->undo();
    stack->undo();  // the erased shape back, then the arrow's addition undone
    host->Clear();  // scene first, then the stack with the arrow it owns
    EXPECT_EQ(stack->count(), 0);
    EXPECT_EQ(ShapeCount(scene), 0);

    drawThree();
    stack->undo();
    stack->undo();
    // A new step drops the undone additions, and their shapes with them.
    Draw(kShapeEllipse, {40, 200}, {140, 260});
    EXPECT_EQ(stack->count(), 2);
    EXPECT_EQ(ShapeCount(scene), 2);

    g_drawMode = 2;
    Select({90, 230});
    Select({60, 70});
    g_drawMode = 0;
    EXPECT_EQ(ShapeCount(scene), 0);
    while (stack->canUndo()) stack->undo();
    while (stack->canRedo()) stack->redo();
    while (stack->canUndo()) stack->undo();
    stack->clear();  // everything undone: the additions own their shapes
    EXPECT_EQ(ShapeCount(scene), 0);

    // Erased shapes in the stack when the host goes.
    drawThree();
    g_drawMode = 2;
    Select({60, 70});
    g_drawMode = 0;
    // A text emptied in the editor goes through the host's removal.
    g_drawShape = kShapeText;
    mouse->Click({500, 300});
    scene->TextEditor()->setPlainText(QStringLiteral("x"));
    mouse->Click({700, 500});
    GraphicsItem* text = Shapes(scene).last();
    ASSERT_TRUE(text->IsText());
    g_drawShape = kShapeSelect;
    scene->clearSelection();
    text->setSelected(true);
    scene->SetTextEditState(1);
    scene->OpenTextEditor();
    scene->TextEditor()->clear();
    scene->FinishTextEdit();
    EXPECT_EQ(text->scene(), nullptr);
    host.reset();
}

TEST_F(UndoTest, EmptiedTextWithoutAHostLeavesThePage) {
    DrawScene bare;
    g_drawShape = kShapeText;
    SceneMouse m(&bare);
    m.Click({100, 100});
    bare.TextEditor()->setPlainText(QStringLiteral("gone"));
    bare.FinishTextEdit();
    ASSERT_EQ(ShapeCount(&bare), 1);
    Shapes(&bare).first()->setSelected(true);
    bare.SetTextEditState(1);
    bare.OpenTextEditor();
    bare.TextEditor()->clear();
    bare.FinishTextEdit();
    EXPECT_EQ(ShapeCount(&bare), 0);  // and freed: nobody holds it
}
