// The doodle canvas and its tool bar: where the tool bar goes, what each tool
// button writes into the shared drawing state, the colour and size tables,
// the scene's notifications turned into undo commands, the eraser, clear and
// the pen given to selected shapes.

#include <QAction>
#include <QGraphicsView>
#include <QIcon>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QUndoStack>

#include <memory>

#include "app/whiteboard/DoodleToolWidget.h"
#include "app/whiteboard/DoodleWidget.h"
#include "app/whiteboard/DxfSegWidget.h"
#include "app/whiteboard/GraphicsArrowItem.h"
#include "app/whiteboard/GraphicsRectItem.h"
#include "app/whiteboard/LinesChoosedWidget.h"
#include "app/whiteboard/PaintSizeColorWidget.h"
#include "app/whiteboard/ToolBarLooks.h"
#include "app/whiteboard/Ui_DoodleToolBarWidget.h"
#include "app/whiteboard/WhiteboardState.h"
#include "app/widgets/PrimaryScreen.h"
#include "tests/support/Waits.h"
#include "tests/whiteboard/WhiteboardTestUtil.h"

using namespace wbtest;

namespace {

// Each test starts with a canvas whose tool bar has already been shown once. The raw pointers are
// borrowed from that canvas, so they are valid only while doodle lives; a test that resets doodle
// must not use them afterwards.
class DoodleTest : public WhiteboardTest {
protected:
    void SetUp() override {
        WhiteboardTest::SetUp();
        doodle = std::make_unique<DoodleWidget>();
        // The x of 300 leaves room on the left for the bar, which is placed at 300 - 63 = 237
        // without touching a limit.
        doodle->setGeometry(300, 200, 800, 600);
        doodle->ShowToolBar();
        bar = doodle->toolBar();
        ui = bar->form();
        scene = doodle->scene();
        stack = doodle->undoStack();
        mouse = std::make_unique<SceneMouse>(scene);
    }
    void TearDown() override {
        // The mouse helper was built on the canvas's scene, so it goes before the canvas.
        mouse.reset();
        doodle.reset();
        WhiteboardTest::TearDown();
    }

    // Drags with the given tool and then puts the tool back to select, not to what it was before.
    // The result is the last shape in the scene: null if there is none, but an older shape if the
    // drag added nothing, so check the count where that matters.
    GraphicsItem* Draw(int tool, const QPointF& from, const QPointF& to) {
        g_drawShape = tool;
        mouse->Drag(from, to, 6);
        g_drawShape = kShapeSelect;
        return Shapes(scene).isEmpty() ? nullptr : Shapes(scene).last();
    }
    // Makes the shape the only selected one. The mode is left alone: with g_drawMode at 2,
    // selecting a shape erases it.
    void Select(GraphicsItem* shape) {
        g_drawShape = kShapeSelect;
        scene->clearSelection();
        shape->setSelected(true);
    }

    std::unique_ptr<DoodleWidget> doodle;
    DoodleToolWidget* bar = nullptr;
    Ui::DoodleToolBarWidget* ui = nullptr;
    DrawScene* scene = nullptr;
    QUndoStack* stack = nullptr;
    std::unique_ptr<SceneMouse> mouse;
};

// QIcon has no equality operator, so both icons are rendered at the same size and compared pixel
// by pixel.
bool SameIcon(const QIcon& icon, const char* picture) {
    return icon.pixmap(16, 16).toImage() == QIcon(ToolBarPicture(picture)).pixmap(16, 16).toImage();
}

// Both functions start from x = canvas x - 63 and y = canvas middle - half the bar height, and
// differ only in how they limit x. For the first row, x = 500 - 63 = 437 and y = 200 + 300 - 316 =
// 184, with 633 / 2 cut to 316.
TEST(DoodleLayout, ToolBarPlacementWhenShownAndWhenMoved) {
    const QSize bar(58, 633);
    // The bar fits down to y = 1040 - 633 = 407 and across to x = 1920 - 58 = 1862; these are the
    // limits expected in the last two rows.
    const QRect available(0, 0, 1920, 1040);
    struct Case {
        QRect canvas;
        QPoint shown;
        QPoint moved;
    };
    // The third row is the one that tells the two rules apart: 63 - 63 is exactly 0, which showing
    // turns into 5 and moving keeps. In the fourth row y would be 10 + 150 - 316 = -156.
    const Case cases[] = {
        // Centred beside the left edge, 63 px to its left.
        {QRect(500, 200, 800, 600), QPoint(437, 184), QPoint(437, 184)},
        // Showing turns x <= 0 into 5; moving only x < 0.
        {QRect(40, 200, 800, 600), QPoint(5, 184), QPoint(5, 184)},
        {QRect(63, 200, 800, 600), QPoint(5, 184), QPoint(0, 184)},
        // A short canvas near the top: y stops at 0.
        {QRect(500, 10, 400, 300), QPoint(437, 0), QPoint(437, 0)},
        // So low that the bar would pass the available height: it ends there.
        {QRect(500, 800, 400, 600), QPoint(437, 407), QPoint(437, 407)},
        // Right of the screen: only the move clamps at the right edge.
        {QRect(2000, 200, 400, 600), QPoint(1937, 184), QPoint(1862, 184)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DoodleWidget::ShownToolBarPos(c.canvas, bar, available), c.shown) << c.canvas.x() << ","
                                                                                     << c.canvas.y();
        EXPECT_EQ(DoodleWidget::MovedToolBarPos(c.canvas, bar, available), c.moved) << c.canvas.x() << ","
                                                                                     << c.canvas.y();
    }
}

// The tables are read in both directions: id to colour, colour to id, and colour to style sheet
// text and back.
TEST(DoodleLayout, ColourAndSizeTables) {
    struct ColorCase {
        int id;
        int r, g, b;
    };
    const ColorCase colors[] = {{11, 255, 0, 9},   {12, 255, 125, 0}, {13, 255, 218, 0}, {14, 0, 155, 64},
                                {15, 0, 200, 246}, {16, 186, 0, 255}, {17, 0, 0, 0},     {18, 255, 255, 255}};
    for (const ColorCase& c : colors) {
        QColor color;
        ASSERT_TRUE(PenColorForId(c.id, &color)) << c.id;
        EXPECT_EQ(color, QColor(c.r, c.g, c.b, 255)) << c.id;
        // The lookup is given alpha 90 while the table colours have 255, so only red, green and
        // blue may count.
        EXPECT_EQ(PenColorId(QColor(c.r, c.g, c.b, 90)), c.id) << "alpha is ignored";
        EXPECT_EQ(SwatchColor(SwatchStyle(color)), color);
    }
    // A refused id must leave the output colour as it was, so callers can pass their current
    // colour. Ids 10 and 19 lie just outside the range 11 to 18.
    QColor untouched(1, 2, 3);
    EXPECT_FALSE(PenColorForId(10, &untouched));
    EXPECT_FALSE(PenColorForId(19, &untouched));
    EXPECT_EQ(untouched, QColor(1, 2, 3));
    // One step of blue away from colour 11 already gives 0, the answer for no match: the
    // comparison is exact, not nearest.
    EXPECT_EQ(PenColorId(QColor(255, 0, 10)), 0);
    EXPECT_EQ(SwatchStyle(QColor(0, 0, 0)), QStringLiteral("border-radius:2px;\nbackground-color: rgb(0, 0, 0);"));

    struct SizeCase {
        int width, side, radius;
    };
    // The dot's side is the pen width plus 2 and its radius half the side, which makes it round:
    // width 8 gives side 10 and radius 5.
    for (const SizeCase& c : {SizeCase{2, 4, 2}, SizeCase{4, 6, 3}, SizeCase{6, 8, 4}, SizeCase{8, 10, 5}}) {
        int side = 0, radius = 0;
        ASSERT_TRUE(SizeDotLook(c.width, &side, &radius)) << c.width;
        EXPECT_EQ(side, c.side);
        EXPECT_EQ(radius, c.radius);
    }
    // There is no rounding to a neighbour: 3 and 5 lie between table widths and are refused just
    // like 0 and 10.
    for (int other : {0, 3, 5, 10}) {
        int side = -1, radius = -1;
        EXPECT_FALSE(SizeDotLook(other, &side, &radius)) << other;
    }
    EXPECT_TRUE(LinesButtonStyle(1).contains(QStringLiteral("icon_xux.png")));
    EXPECT_TRUE(LinesButtonStyle(3).contains(QStringLiteral("icon_zk_bolx_sel.png")));
    EXPECT_TRUE(LinesButtonStyle(4).isEmpty());
}

TEST_F(DoodleTest, CanvasIsTheProcessLayerOverAFixedScene) {
    EXPECT_EQ(GetDoodleWidget(), doodle.get());
    EXPECT_TRUE(doodle->windowFlags() & Qt::Tool);
    EXPECT_TRUE(doodle->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(doodle->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(doodle->styleSheet(), QStringLiteral("background-color: rgba(255, 255, 255,1);"));
    EXPECT_EQ(doodle->view()->styleSheet(), QStringLiteral("background-color: rgba(255, 255, 255,2);"));
    // Taken before the resize, so the later comparison shows that neither resizing nor showing the
    // canvas changed it.
    const QRectF sceneRect = scene->sceneRect();
    doodle->resize(1200, 900);
    doodle->show();
    testsupport::Settle();
    EXPECT_EQ(scene->sceneRect(), sceneRect) << "the scene does not follow the canvas";
    EXPECT_FALSE(doodle->IsActive());
    doodle->SetActive(true);
    EXPECT_TRUE(doodle->IsActive());
    // Destroying the canvas must also clear the pointer that GetDoodleWidget returns, or later
    // callers would get a dead object.
    doodle.reset();
    EXPECT_EQ(GetDoodleWidget(), nullptr);
}

// SetUp has already shown the bar, so this is a second show with no button clicked in between. The
// expected values therefore come from the bar's own initial choices, not from the shared state.
TEST_F(DoodleTest, FirstShowMakesSelectBlackAndWidthFour) {
    // Each shared value is first set to something other than its expected result, so a show that
    // skipped one of them would fail.
    g_drawShape = kShapePen;
    g_drawMode = 1;
    g_penColor = QColor(255, 0, 9);
    g_penWidth = 8;
    g_fontSize = 26;
    doodle->ShowToolBar();
    EXPECT_EQ(g_drawShape, kShapeSelect);
    EXPECT_EQ(g_drawMode, 0);
    EXPECT_EQ(g_penColor, QColor(0, 0, 0, 255));
    EXPECT_EQ(g_penWidth, 4);
    EXPECT_EQ(g_fontSize, 18);
    EXPECT_EQ(bar->pos(), DoodleWidget::ShownToolBarPos(doodle->geometry(), bar->size(), PrimaryAvailableGeometry()));
    // The literal value backs up the line above, which would also pass if the placement function
    // itself were wrong: 300 - 63 = 237.
    EXPECT_EQ(bar->x(), 237);
    EXPECT_EQ(bar->width(), 58);
    ASSERT_NE(bar->UndoAction(), nullptr);
    EXPECT_FALSE(bar->UndoAction()->isEnabled());
    EXPECT_TRUE(SameIcon(bar->UndoAction()->icon(), "icon_chex_dis.png"));
    EXPECT_EQ(bar->UndoAction()->toolTip(), QString::fromUtf8("撤销"));
    EXPECT_EQ(bar->RedoAction()->toolTip(), QString::fromUtf8("重做"));
}

TEST_F(DoodleTest, ToolButtonsWriteTheSharedState) {
    QSignalSpy sections(bar, &DoodleToolWidget::ClearSection);
    struct Case {
        QAbstractButton* button;
        int shape;
        int mode;
        int sections;
    };
    // No row expects the wave tool, so the first click has to write the shape itself.
    g_drawShape = kShapeWave;
    // The eraser is the odd row: it keeps the select tool, sets mode 2 and does not send
    // ClearSection. The other rows set mode 0 and send it once.
    const Case cases[] = {
        {ui->RectRadioButton_2, kShapeRect, 0, 1},       {ui->CircualRadioButton_2, kShapeEllipse, 0, 1},
        {ui->PaintRadioButton_2, kShapePen, 0, 1},       {ui->NitePenRadioButton_2, kShapeHighlighter, 0, 1},
        {ui->TextRadioButton_2, kShapeText, 0, 1},       {ui->EraserPushButton_2, kShapeSelect, 2, 0},
        {ui->ChoosedRadioButton_2, kShapeSelect, 0, 1},
    };
    for (const Case& c : cases) {
        sections.clear();
        // Mode 1 is expected by no row, so both 0 and 2 must have been written by the click.
        g_drawMode = 1;
        c.button->click();
        EXPECT_EQ(g_drawShape, c.shape) << c.button->objectName().toStdString();
        EXPECT_EQ(g_drawMode, c.mode) << c.button->objectName().toStdString();
        EXPECT_EQ(sections.count(), c.sections) << c.button->objectName().toStdString();
        EXPECT_TRUE(c.button->isChecked());
    }

    // The checked button is made current again on the next show.
    ui->NitePenRadioButton_2->click();
    // The shared tool is changed behind the bar's back; the next show must take the tool from the
    // checked button and overwrite it.
    g_drawShape = kShapeRect;
    doodle->ShowToolBar();
    EXPECT_EQ(g_drawShape, kShapeHighlighter);
    ui->EraserPushButton_2->click();
    g_drawMode = 1;
    doodle->ShowToolBar();
    EXPECT_EQ(g_drawMode, 2);
    EXPECT_EQ(g_drawShape, kShapeSelect);

    // The line button: with no line checked the solid line; the chooser opens.
    sections.clear();
    // Starting from eraser mode shows that the line button leaves it, as the other drawing tools
    // do.
    g_drawMode = 2;
    ui->LinesPushButton_2->click();
    EXPECT_EQ(g_drawShape, kShapeLine);
    EXPECT_EQ(g_drawMode, 0);
    EXPECT_EQ(sections.count(), 1);
    ASSERT_NE(bar->LinesPopup(), nullptr);
    EXPECT_TRUE(bar->LinesPopup()->isVisible());
    // The line button takes part in the restore on show as well, although it also opens a chooser.
    g_drawShape = kShapeRect;
    doodle->ShowToolBar();
    EXPECT_EQ(g_drawShape, kShapeLine);
    // Picking another tool closes it.
    ui->RectRadioButton_2->click();
    EXPECT_FALSE(bar->LinesPopup()->isVisible());
}

TEST_F(DoodleTest, ColoursChosenInThePopup) {
    ui->OpenWidgetButton_2->click();
    // The popup is fetched after the click that opens it, and checked for null before use.
    PaintSizeColorWidget* popup = bar->SizeColorPopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    for (int id = 11; id <= 18; ++id) {
        // The signal is emitted directly in place of a click on a swatch, so this tests what the
        // bar does with an id, not the popup's own buttons.
        emit popup->ColorChanged(id);
        QColor expected;
        ASSERT_TRUE(PenColorForId(id, &expected));
        EXPECT_EQ(g_penColor, expected) << id;
        EXPECT_EQ(ui->OpenWidgetButton_2->styleSheet(), SwatchStyle(expected)) << id;
    }
    emit popup->ColorChanged(17);
    EXPECT_EQ(ui->OpenWidgetButton_2->styleSheet(),
              QStringLiteral("border-radius:2px;\nbackground-color: rgb(0, 0, 0);"));
    // Outside the table nothing changes.
    emit popup->ColorChanged(12);
    // Id 20 has no colour, so the pen and the swatch must both keep colour 12 from the line
    // before.
    emit popup->ColorChanged(20);
    EXPECT_EQ(g_penColor, QColor(255, 125, 0));
    EXPECT_EQ(SwatchColor(ui->OpenWidgetButton_2->styleSheet()), QColor(255, 125, 0));

    // The swatch colour comes back as the pen on the next show.
    g_penColor = Qt::black;
    doodle->ShowToolBar();
    EXPECT_EQ(g_penColor, QColor(255, 125, 0));

    // While the tool bar is hidden a click in the popup changes nothing.
    doodle->HideToolBar();
    EXPECT_FALSE(popup->isVisible());
    // Hiding does not disconnect the signals by itself, so the bar has to ignore them while
    // hidden. The pen keeps colour 12 and the width of 4 set by the first show.
    emit popup->ColorChanged(11);
    emit popup->SizeChanged(8);
    EXPECT_EQ(g_penColor, QColor(255, 125, 0));
    EXPECT_EQ(g_penWidth, 4);
}

TEST_F(DoodleTest, SizesChosenInThePopup) {
    ui->pushButton->click();
    PaintSizeColorWidget* popup = bar->SizeColorPopup();
    ASSERT_NE(popup, nullptr);
    struct Case {
        int px;
        QRect dot;
        int fontSize;
    };
    // The dot stays centred in a 24 px square: x and y are (24 - side) / 2, so side 6 gives 9. The
    // font size moves with the pen width as 2 * width + 10, so width 6 gives 22.
    for (const Case& c : {Case{2, QRect(10, 10, 4, 4), 14}, Case{4, QRect(9, 9, 6, 6), 18},
                          Case{6, QRect(8, 8, 8, 8), 22}, Case{8, QRect(7, 7, 10, 10), 26}}) {
        emit popup->SizeChanged(c.px);
        EXPECT_EQ(ui->pushButton->geometry(), c.dot) << c.px;
        EXPECT_EQ(g_penWidth, c.px);
        EXPECT_EQ(g_fontSize, c.fontSize);
        int side = 0, radius = 0;
        SizeDotLook(c.px, &side, &radius);
        EXPECT_EQ(ui->pushButton->styleSheet(), SizeDotStyle(side, radius));
    }
    // A selected shape reporting an odd width: the dot follows, the pen not.
    bar->SetCurSize(5);
    EXPECT_EQ(ui->pushButton->geometry(), QRect(8, 8, 7, 7));
    EXPECT_EQ(g_penWidth, 8);
    EXPECT_EQ(g_fontSize, 26);
    // Width 2 is in the table, so here the pen and the font size do follow.
    bar->SetCurSize(2);
    EXPECT_EQ(g_penWidth, 2);
    EXPECT_EQ(g_fontSize, 14);
}

TEST_F(DoodleTest, ASelectedShapesColourIsShownWithoutAnUndoStep) {
    ui->OpenWidgetButton_2->click();
    GraphicsItem* rect = Draw(kShapeRect, {100, 100}, {200, 180});
    ASSERT_NE(rect, nullptr);
    // Counted after drawing, which pushes a step of its own; reporting a colour to the bar must
    // add none.
    const int steps = stack->count();
    // A highlighter's translucent green matches colour 14 once alpha is 255.
    bar->SetCurColor(QColor(0, 155, 64, 153));
    EXPECT_EQ(g_penColor, QColor(0, 155, 64, 255));
    EXPECT_EQ(SwatchColor(ui->OpenWidgetButton_2->styleSheet()), QColor(0, 155, 64));
    // None of the eight: the swatch stays, the pen takes it.
    bar->SetCurColor(QColor(10, 20, 30));
    EXPECT_EQ(g_penColor, QColor(10, 20, 30));
    EXPECT_EQ(SwatchColor(ui->OpenWidgetButton_2->styleSheet()), QColor(0, 155, 64));
    EXPECT_EQ(stack->count(), steps);
}

TEST_F(DoodleTest, SceneNotificationsBecomeUndoCommands) {
    // Null items push nothing.
    emit scene->itemAdded(nullptr);
    emit scene->itemRemove(nullptr);
    emit scene->itemResize(nullptr, 3, QPointF(2, 2));
    EXPECT_EQ(stack->count(), 0);
    doodle->itemChanged();  // nothing selected
    EXPECT_EQ(stack->count(), 0);

    // Drawing adds one step each; undo takes the shape away.
    GraphicsItem* a = Draw(kShapeRect, {100, 100}, {200, 180});
    GraphicsItem* b = Draw(kShapeEllipse, {300, 100}, {400, 180});
    ASSERT_EQ(stack->count(), 2);
    EXPECT_TRUE(bar->UndoAction()->isEnabled());
    EXPECT_TRUE(SameIcon(bar->UndoAction()->icon(), "icon_chex.png"));
    bar->UndoAction()->trigger();
    EXPECT_EQ(ShapeCount(scene), 1);
    EXPECT_TRUE(SameIcon(bar->RedoAction()->icon(), "icon_chex_fan.png"));
    bar->RedoAction()->trigger();
    EXPECT_EQ(ShapeCount(scene), 2);
    EXPECT_TRUE(SameIcon(bar->RedoAction()->icon(), "icon_chex_fan_dis.png"));
    // Redo with nothing to redo changes nothing.
    bar->RedoAction()->trigger();
    EXPECT_EQ(stack->index(), 2);

    // One shape moved: one command for it; a null item: the selection.
    const QPointF aAt = a->pos();
    // The scene reports a move after it has happened, so the shape is moved by hand first and the
    // signal carries the distance. Undo then has to take exactly that distance off again.
    a->setPos(aAt + QPointF(30, 0));
    emit scene->itemMoved(a, QPointF(30, 0));
    EXPECT_EQ(stack->count(), 3);
    // The stack now holds 3 commands but stands at index 2; the next push depends on this.
    stack->undo();
    EXPECT_EQ(a->pos(), aAt);
    Select(b);
    const QPointF bAt = b->pos();
    b->setPos(bAt + QPointF(0, 40));
    // QUndoStack drops undone commands when a new one is pushed, so the third command is replaced
    // and the count stays at 3 instead of reaching 4.
    emit scene->itemMoved(nullptr, QPointF(0, 40));
    EXPECT_EQ(stack->count(), 3) << "the undone move was replaced";
    stack->undo();
    EXPECT_EQ(b->pos(), bAt);
    // The redo brings the index back to 3. Without it the resize below would replace the move and
    // the count would not reach 4.
    stack->redo();
    EXPECT_EQ(b->pos(), bAt + QPointF(0, 40));

    emit scene->itemResize(b, 3, QPointF(1.5, 1.0));
    EXPECT_EQ(stack->count(), 4);

    // A removal notice erases the selection through one step.
    emit scene->itemRemove(b);
    EXPECT_EQ(ShapeCount(scene), 1);
    EXPECT_EQ(doodle->view()->cursor().shape(), Qt::BitmapCursor);
    stack->undo();
    EXPECT_EQ(ShapeCount(scene), 2);
}

TEST_F(DoodleTest, PenChangeOnTwoShapesIsOneUndoStep) {
    ui->OpenWidgetButton_2->click();
    PaintSizeColorWidget* popup = bar->SizeColorPopup();
    // Black and width 4 are set before drawing, so that the later size 8 and colour 11 are real
    // changes for the shapes.
    g_penColor = QColor(0, 0, 0);
    g_penWidth = 4;
    GraphicsItem* highlight = Draw(kShapeHighlighter, {50, 50}, {150, 120});
    GraphicsItem* arrow = Draw(kShapeArrow, {200, 200}, {320, 260});
    GraphicsItem* dashed = Draw(kShapeDashLine, {400, 100}, {500, 200});
    ASSERT_TRUE(highlight && arrow && dashed);
    // The pens are copied by value, because the shapes' own pens are about to change.
    const QPen highlightBefore = highlight->pen();
    const QPen arrowBefore = arrow->pen();
    const int steps = stack->count();

    // Selection keeps one shape; select both for the command as a rubber band would.
    scene->clearSelection();
    g_drawShape = kShapeText;  // no single-selection rule while selecting
    highlight->setSelected(true);
    arrow->setSelected(true);
    dashed->setSelected(true);
    // The select tool comes back only once all three shapes are selected; the next line makes sure
    // the switch did not drop any of them.
    g_drawShape = kShapeSelect;
    ASSERT_EQ(scene->selectedItems().size(), 3);
    emit popup->SizeChanged(8);
    // One step covers all three shapes; a command per shape would add 3 here.
    EXPECT_EQ(stack->count(), steps + 1);
    emit popup->ColorChanged(11);
    EXPECT_EQ(stack->count(), steps + 2);

    // A highlighter takes the new red, green and blue but keeps its own alpha of 153, so it stays
    // translucent.
    EXPECT_EQ(highlight->pen().color(), QColor(255, 0, 9, 153));
    EXPECT_EQ(highlight->pen().width(), 8);
    // An arrow shows the chosen size differently: size 8 gives a pen width of 4 and a head length
    // of 36, and the colour also goes to its brush.
    EXPECT_EQ(arrow->pen().width(), 4);
    EXPECT_EQ(arrow->ArrowHeadLength(), 36);
    EXPECT_EQ(arrow->brushColor(), QColor(255, 0, 9, 255));
    // Only colour and width may be replaced in the pen; a new default pen would turn the dashed
    // line solid. The font size 26 belongs to pen size 8.
    EXPECT_EQ(dashed->pen().style(), Qt::DashLine);
    EXPECT_EQ(dashed->pen().capStyle(), Qt::SquareCap);
    EXPECT_EQ(dashed->font().pointSize(), 26);

    // The first undo takes back the colour and the second the size, so the single redo below
    // restores the size only.
    stack->undo();
    stack->undo();
    EXPECT_EQ(highlight->pen().color(), highlightBefore.color());
    EXPECT_EQ(highlight->pen().width(), highlightBefore.width());
    EXPECT_EQ(arrow->pen().width(), arrowBefore.width());
    stack->redo();
    EXPECT_EQ(highlight->pen().width(), 8);
}

TEST_F(DoodleTest, EraserAndClear) {
    GraphicsItem* a = Draw(kShapeRect, {100, 100}, {200, 180});
    Draw(kShapePen, {300, 300}, {400, 380});
    const int steps = stack->count();
    ASSERT_EQ(ShapeCount(scene), 2);

    // Eraser with nothing selected: the eraser cursor, no step.
    scene->clearSelection();
    // With the cursor reset, the bitmap cursor seen next must come from the click on the eraser.
    doodle->view()->unsetCursor();
    ui->EraserPushButton_2->click();
    EXPECT_EQ(doodle->view()->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(stack->count(), steps);
    EXPECT_EQ(g_drawMode, 2);
    // In eraser mode a shape that becomes selected is erased at once.
    a->setSelected(true);
    EXPECT_EQ(ShapeCount(scene), 1);
    EXPECT_EQ(stack->count(), steps + 1);
    stack->undo();
    EXPECT_EQ(ShapeCount(scene), 2);

    // Clear while erasing: empty, still erasing, undo and redo greyed.
    ui->ClearPushButton_2->click();
    EXPECT_EQ(ShapeCount(scene), 0);
    EXPECT_EQ(stack->count(), 0);
    EXPECT_EQ(g_drawMode, 2);
    EXPECT_TRUE(ui->EraserPushButton_2->isChecked());
    EXPECT_TRUE(SameIcon(bar->UndoAction()->icon(), "icon_chex_dis.png"));
    EXPECT_TRUE(SameIcon(bar->RedoAction()->icon(), "icon_chex_fan_dis.png"));
    // Undo with nothing to undo changes nothing; the text editor is back.
    bar->UndoAction()->trigger();
    EXPECT_EQ(ShapeCount(scene), 0);
    EXPECT_NE(scene->TextEditor(), nullptr);

    // Clear in another mode: mode 0, the shape stays.
    ui->PaintRadioButton_2->click();
    Draw(kShapePen, {300, 300}, {400, 380});
    // Draw has put the tool back to select, so the pen is set again by hand to see whether clear
    // keeps it. Mode 1 makes sure the 0 is written by clear.
    g_drawShape = kShapePen;
    g_drawMode = 1;
    ui->ClearPushButton_2->click();
    EXPECT_EQ(g_drawMode, 0);
    EXPECT_EQ(g_drawShape, kShapePen);
    EXPECT_EQ(ShapeCount(scene), 0);
}

TEST_F(DoodleTest, FigureLibraryStaysOpenWhilePlacingAFigure) {
    QSignalSpy sections(bar, &DoodleToolWidget::ClearSection);
    ui->DxfPushButton_2->click();
    DxfSegWidget* library = bar->FigureLibrary();
    ASSERT_NE(library, nullptr);
    EXPECT_TRUE(library->isVisible());
    EXPECT_EQ(g_drawShape, kShapeFigure);
    EXPECT_EQ(sections.count(), 1);
    // A click on the scene closes the other popups only.
    ui->OpenWidgetButton_2->click();
    // The two popups exclude each other when opened from the bar, unlike the scene's closeToolBar
    // signal below, which spares the library so that a figure can be placed.
    EXPECT_FALSE(library->isVisible()) << "opening the pen popup closes the library";
    ui->DxfPushButton_2->click();
    EXPECT_TRUE(library->isVisible());
    emit scene->closeToolBar();
    EXPECT_TRUE(library->isVisible());
    EXPECT_FALSE(bar->SizeColorPopup()->isVisible());
    // The button again closes it and leaves the tool.
    ui->DxfPushButton_2->click();
    EXPECT_FALSE(library->isVisible());
    // Closing the library does not change the shared tool, which is still the figure tool.
    EXPECT_EQ(g_drawShape, kShapeFigure);
    // The frame's close of the tool bar closes the library.
    ui->DxfPushButton_2->click();
    doodle->CloseToolBar();
    EXPECT_FALSE(library->isVisible());
}

}  // namespace
