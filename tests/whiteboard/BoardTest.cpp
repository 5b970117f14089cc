// The whiteboard: its 50 pages with their colours, scenes and undo stacks,
// the page bar's label and buttons, the board tool bar (board label, undo
// and redo following the page, eraser and clear modes, pen tables, popup
// places) and the placement rules of both bars. Pages are drawn on through
// synthesised scene mouse events and compared as offscreen renders.

#include <QAction>
#include <QGraphicsView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QUndoStack>

#include <memory>

#include "app/whiteboard/DrawScene.h"
#include "app/whiteboard/DxfSegWidget.h"
#include "app/whiteboard/LinesChoosedWidget.h"
#include "app/whiteboard/PaintPageWidget.h"
#include "app/whiteboard/PaintSizeColorWidget.h"
#include "app/whiteboard/PaintToolBarWidget.h"
#include "app/whiteboard/PopupPlacement.h"
#include "app/whiteboard/WhiteBlackBoardWidget.h"
#include "app/whiteboard/WhiteboardState.h"
#include "tests/support/Waits.h"
#include "tests/whiteboard/WhiteboardTestUtil.h"

using namespace wbtest;

namespace {

const QColor kBlackBoard(64, 91, 71);

class BoardTest : public WhiteboardTest {
protected:
    void SetUp() override {
        WhiteboardTest::SetUp();
        g_whiteBoardOn = true;
        m_board = std::make_unique<WhiteBlackBoardWidget>();
        m_board->setGeometry(200, 100, 800, 600);
        m_board->ShowToolBar();
        m_board->show();
        ASSERT_TRUE(testsupport::WaitShown(m_board.get()));
    }
    void TearDown() override {
        m_board.reset();
        WhiteboardTest::TearDown();
    }

    PaintToolBarWidget* bar() { return m_board->ToolBar(); }
    PaintPageWidget* pages() { return m_board->PageBar(); }
    // The current page as the view shows it, without selection frames.
    QImage Page() {
        m_board->ClearSelection();
        return m_board->View()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // A point of the view (the pages keep the small scene rectangle they were
    // given before the first layout, centred in the view) on the page.
    QPointF At(double x, double y) { return m_board->View()->mapToScene(QPoint(int(x), int(y))); }
    // A pen stroke across the current page; n varies the shape of it.
    void Stroke(int n) {
        g_drawShape = kShapePen;
        SceneMouse mouse(m_board->CurrentScene());
        mouse.Move(At(100 + 30 * n, 100));
        mouse.Press(At(100 + 30 * n, 100));
        for (int i = 1; i <= 10; ++i) mouse.Move(At(100 + 30 * n + 20 * i, 250 + 12 * i * (n % 2 ? 1 : -1)));
        mouse.Release(At(300 + 30 * n, 250));
    }
    void Rect(const QPointF& from, const QPointF& to) {
        g_drawShape = kShapeRect;
        SceneMouse(m_board->CurrentScene()).Drag(At(from.x(), from.y()), At(to.x(), to.y()));
    }
    void Select(const QPointF& p) {
        g_drawShape = kShapeSelect;
        SceneMouse(m_board->CurrentScene()).Click(At(p.x(), p.y()));
    }
    QString Label() const { return m_board->PageBar()->PageLabel()->text(); }

    std::unique_ptr<WhiteBlackBoardWidget> m_board;
};

QString PageText(int page, int count) {
    return QStringLiteral("<font color = #ffffff>%1</font>/%2").arg(page).arg(count);
}

}  // namespace

TEST_F(BoardTest, StartsWithOneWhiteEmptyPage) {
    EXPECT_EQ(GetWhiteBlackBoardWidget(), m_board.get());
    EXPECT_EQ(m_board->PageCount(), 1);
    EXPECT_EQ(m_board->CurrentPage(), 0);
    EXPECT_EQ(m_board->View()->styleSheet(), QStringLiteral("background-color: rgb(255, 255, 255);"));
    EXPECT_EQ(Label(), PageText(1, 1));
    EXPECT_FALSE(pages()->PreButton()->isEnabled());
    EXPECT_FALSE(pages()->NextButton()->isEnabled());
    EXPECT_TRUE(pages()->AddButton()->isEnabled());
    EXPECT_EQ(bar()->BoardLabel()->text(), QString::fromUtf8("黑板"));
    const QImage page = Page();
    EXPECT_EQ(CountColor(page, Qt::white, 2), page.width() * page.height());
}

TEST_F(BoardTest, PageLimitsAndLabel) {
    // Adding always appends and jumps to the new last page.
    for (int i = 0; i < 4; ++i) QTest::mouseClick(pages()->AddButton(), Qt::LeftButton);
    EXPECT_EQ(Label(), PageText(5, 5));
    EXPECT_FALSE(pages()->NextButton()->isEnabled());
    QTest::mouseClick(pages()->PreButton(), Qt::LeftButton);
    QTest::mouseClick(pages()->PreButton(), Qt::LeftButton);
    EXPECT_EQ(Label(), PageText(3, 5));
    EXPECT_TRUE(pages()->PreButton()->isEnabled());
    EXPECT_TRUE(pages()->NextButton()->isEnabled());
    m_board->SetBlackBoard(true);
    QTest::mouseClick(pages()->AddButton(), Qt::LeftButton);
    EXPECT_EQ(m_board->CurrentPage(), 5);
    EXPECT_EQ(Label(), PageText(6, 6));
    EXPECT_FALSE(m_board->IsPageWhite(5)) << "a new page takes the colour of the page it was added from";

    while (m_board->PageCount() < 50) m_board->AddPage();
    pages()->UpdatePageLabel();
    EXPECT_EQ(Label(), PageText(50, 50));
    EXPECT_TRUE(pages()->PreButton()->isEnabled());
    EXPECT_FALSE(pages()->NextButton()->isEnabled());
    EXPECT_FALSE(pages()->AddButton()->isEnabled());
    EXPECT_EQ(pages()->AddButton()->styleSheet(),
              QStringLiteral("border-image: url(:/toolbar/images/whiteboard_icon_add_dis.png);"));

    // A 51st page and a step past the last page change nothing.
    m_board->AddPage();
    m_board->NextPage();
    EXPECT_EQ(m_board->PageCount(), 50);
    EXPECT_EQ(m_board->CurrentPage(), 49);

    while (m_board->CurrentPage() > 0) m_board->PrevPage();
    m_board->PrevPage();
    EXPECT_EQ(m_board->CurrentPage(), 0);
    pages()->UpdatePageLabel();
    EXPECT_EQ(Label(), PageText(1, 50));
    EXPECT_FALSE(pages()->PreButton()->isEnabled());
    EXPECT_EQ(pages()->PreButton()->styleSheet(),
              QStringLiteral("border-image: url(:/toolbar/images/whiteboard_icon_arrow_left_dis.png);"));
    EXPECT_TRUE(pages()->NextButton()->isEnabled());
    EXPECT_FALSE(pages()->AddButton()->isEnabled());
}

TEST_F(BoardTest, PageColoursAndReset) {
    m_board->SetBlackBoard(true);
    m_board->AddPage();
    EXPECT_FALSE(m_board->IsPageWhite(1));
    EXPECT_EQ(bar()->BoardLabel()->text(), QString::fromUtf8("白板"));
    m_board->PrevPage();
    EXPECT_FALSE(m_board->IsPageWhite(0));
    EXPECT_EQ(m_board->View()->styleSheet(), QStringLiteral("background-color: rgb(64, 91, 71);"));

    Rect({50, 50}, {200, 150});
    m_board->NextPage();
    Rect({60, 60}, {220, 160});
    m_board->ResetPages();
    EXPECT_EQ(m_board->PageCount(), 1);
    EXPECT_EQ(m_board->CurrentPage(), 0);
    EXPECT_TRUE(m_board->IsPageWhite(0));
    EXPECT_EQ(ShapeCount(m_board->CurrentScene()), 0);
    EXPECT_EQ(m_board->CurrentStack()->count(), 0);
    EXPECT_EQ(Label(), PageText(1, 1));
    EXPECT_EQ(bar()->BoardLabel()->text(), QString::fromUtf8("黑板"));
    const QImage page = Page();
    EXPECT_EQ(CountColor(page, Qt::white, 2), page.width() * page.height()) << "one white, empty page";

    // The page that held shapes comes back empty and without history.
    m_board->AddPage();
    EXPECT_EQ(m_board->CurrentPage(), 1);
    EXPECT_TRUE(m_board->IsPageWhite(1));
    EXPECT_EQ(ShapeCount(m_board->CurrentScene()), 0);
    EXPECT_FALSE(m_board->CurrentStack()->canUndo());
}

TEST_F(BoardTest, BoardLabelSwitchesTheCurrentPage) {
    QLabel* label = bar()->BoardLabel();
    QTest::mousePress(label, Qt::LeftButton);
    EXPECT_EQ(label->text(), QString::fromUtf8("白板"));
    EXPECT_FALSE(m_board->IsPageWhite(0));
    EXPECT_EQ(CountColor(Page(), kBlackBoard, 2), Page().width() * Page().height());
    QTest::mouseRelease(label, Qt::LeftButton);
    QTest::mousePress(label, Qt::LeftButton);
    EXPECT_EQ(label->text(), QString::fromUtf8("黑板"));
    EXPECT_TRUE(m_board->IsPageWhite(0));

    // Switching restores the label from the page's own colour.
    m_board->AddPage();
    QTest::mousePress(label, Qt::LeftButton);
    m_board->PrevPage();
    EXPECT_EQ(label->text(), QString::fromUtf8("黑板"));
    m_board->NextPage();
    EXPECT_EQ(label->text(), QString::fromUtf8("白板"));
}

// Pages 1, 2 and 3 (white, black, white) with their own shapes: switching
// both ways and undoing and redoing on each page gives every page back as it
// was rendered, and undo on one page never touches another.
TEST_F(BoardTest, PagesRoundTripThroughSwitchesUndoAndRedo) {
    QImage drawn[3];
    for (int page = 0; page < 3; ++page) {
        if (page > 0) m_board->AddPage();
        m_board->SetBlackBoard(page == 1);
        Stroke(page);
        Rect({40.0 + 50 * page, 400}, {300.0 + 40 * page, 520});
        drawn[page] = Page();
        EXPECT_EQ(m_board->CurrentStack()->count(), 2);
    }
    EXPECT_GT(CountColor(drawn[1], kBlackBoard, 2), drawn[1].width() * drawn[1].height() / 2);
    EXPECT_NE(drawn[0], drawn[2]);

    m_board->PrevPage();
    m_board->PrevPage();
    EXPECT_EQ(Page(), drawn[0]);
    m_board->NextPage();
    EXPECT_EQ(Page(), drawn[1]);
    m_board->NextPage();
    EXPECT_EQ(Page(), drawn[2]);

    for (int page = 2; page >= 0; --page) {
        while (m_board->CurrentPage() > page) m_board->PrevPage();
        QAction* undo = bar()->UndoAction();
        QAction* redo = bar()->RedoAction();
        ASSERT_TRUE(undo && redo);
        undo->trigger();
        EXPECT_EQ(ShapeCount(m_board->CurrentScene()), 1);
        EXPECT_NE(Page(), drawn[page]);
        undo->trigger();
        EXPECT_EQ(ShapeCount(m_board->CurrentScene()), 0);
        redo->trigger();
        redo->trigger();
        EXPECT_EQ(Page(), drawn[page]) << "page " << page + 1;
        // Nothing left to redo: the action does nothing.
        redo->trigger();
        EXPECT_EQ(m_board->CurrentStack()->index(), 2);
        for (int other = 0; other < 3; ++other) {
            EXPECT_EQ(m_board->PageStack(other)->index(), 2) << "page " << other + 1 << " untouched";
        }
    }
    for (int page = 0; page < 3; ++page) {
        EXPECT_EQ(m_board->PageScene(page)->items().isEmpty(), false);
        while (m_board->CurrentPage() < page) m_board->NextPage();
        EXPECT_EQ(Page(), drawn[page]) << "page " << page + 1 << " after the round";
    }
}

TEST_F(BoardTest, UndoAndRedoButtonsFollowThePageShown) {
    auto iconOf = [](QAction* action) { return action->icon().pixmap(16, 16).toImage(); };
    const QImage undoOn = QIcon(QStringLiteral(":/toolbar/images/icon_chex.png")).pixmap(16, 16).toImage();
    const QImage undoOff = QIcon(QStringLiteral(":/toolbar/images/icon_chex_dis.png")).pixmap(16, 16).toImage();
    const QImage redoOn = QIcon(QStringLiteral(":/toolbar/images/icon_chex_fan.png")).pixmap(16, 16).toImage();
    const QImage redoOff = QIcon(QStringLiteral(":/toolbar/images/icon_chex_fan_dis.png")).pixmap(16, 16).toImage();
    ASSERT_NE(undoOn, undoOff);

    // Undo with nothing to undo does nothing.
    bar()->UndoAction()->trigger();
    EXPECT_EQ(iconOf(bar()->UndoAction()), undoOff);

    Rect({50, 50}, {200, 150});
    EXPECT_EQ(iconOf(bar()->UndoAction()), undoOn);
    m_board->AddPage();
    EXPECT_EQ(iconOf(bar()->UndoAction()), undoOff) << "a new page has nothing to undo";
    EXPECT_EQ(bar()->UndoAction()->toolTip(), QString::fromUtf8("撤销"));
    Rect({60, 60}, {220, 160});
    bar()->UndoAction()->trigger();
    EXPECT_EQ(iconOf(bar()->RedoAction()), redoOn);
    EXPECT_EQ(ShapeCount(m_board->PageScene(0)), 1) << "undo on page 2 leaves page 1";

    m_board->PrevPage();
    EXPECT_EQ(iconOf(bar()->UndoAction()), undoOn);
    EXPECT_EQ(iconOf(bar()->RedoAction()), redoOff);
    EXPECT_TRUE(bar()->UndoAction()->text().startsWith(QString::fromUtf8("撤销")));
    bar()->UndoAction()->trigger();
    EXPECT_EQ(ShapeCount(m_board->PageScene(0)), 0);
    EXPECT_EQ(m_board->PageStack(1)->index(), 0);
    EXPECT_EQ(m_board->PageStack(1)->count(), 1) << "page 2 keeps its redo";
}

TEST_F(BoardTest, EraserAndClearModes) {
    auto* eraser = bar()->findChild<QPushButton*>(QStringLiteral("EraserPushButton"));
    auto* clear = bar()->findChild<QPushButton*>(QStringLiteral("ClearPushButton"));
    ASSERT_TRUE(eraser && clear);

    Rect({50, 50}, {200, 150});
    Rect({250, 50}, {400, 150});
    Select({125, 100});
    ASSERT_EQ(m_board->CurrentScene()->selectedItems().size(), 1);
    eraser->click();
    EXPECT_EQ(g_drawShape, kShapeSelect);
    EXPECT_EQ(g_drawMode, 1);
    EXPECT_EQ(ShapeCount(m_board->CurrentScene()), 1);
    EXPECT_EQ(m_board->CurrentStack()->count(), 3);
    // Clear while erasing empties the page and keeps erasing.
    clear->click();
    EXPECT_EQ(ShapeCount(m_board->CurrentScene()), 0);
    EXPECT_EQ(m_board->CurrentStack()->count(), 0);
    EXPECT_EQ(g_drawMode, 1);
    EXPECT_TRUE(eraser->isChecked());

    // Any other mode: clear sets mode 0 and keeps the shape.
    g_drawShape = kShapeEllipse;
    g_drawMode = 2;
    clear->click();
    EXPECT_EQ(g_drawMode, 0);
    EXPECT_EQ(g_drawShape, kShapeEllipse);

    // Showing the tool bar with the eraser checked makes the board's eraser
    // current, whatever the doodle tool bar left.
    g_drawMode = 2;
    m_board->HideToolBar();
    m_board->ShowToolBar();
    EXPECT_EQ(g_drawMode, 1);
    EXPECT_EQ(g_drawShape, kShapeSelect);
}

TEST_F(BoardTest, ToolButtonsAndPenTables) {
    struct ToolCase {
        const char* button;
        int shape;
    };
    const ToolCase tools[] = {{"RectRadioButton", kShapeRect},     {"CircualRadioButton", kShapeEllipse},
                              {"PaintRadioButton", kShapePen},     {"NitePenRadioButton", kShapeHighlighter},
                              {"TextRadioButton", kShapeText},     {"ChoosedRadioButton", kShapeSelect}};
    for (const ToolCase& c : tools) {
        g_drawMode = 1;
        auto* button = bar()->findChild<QRadioButton*>(QLatin1String(c.button));
        ASSERT_TRUE(button) << c.button;
        button->click();
        EXPECT_EQ(g_drawShape, c.shape) << c.button;
        EXPECT_EQ(g_drawMode, 0) << c.button;
    }

    // The first show took black, width 4, font 18 from the swatch and dot.
    m_board->HideToolBar();
    m_board->ShowToolBar();
    EXPECT_EQ(g_penColor, QColor(0, 0, 0));
    EXPECT_EQ(g_penWidth, 4);
    EXPECT_EQ(g_fontSize, 18);

    bar()->Swatch()->click();
    PaintSizeColorWidget* popup = bar()->SizeColorPopup();
    ASSERT_TRUE(popup);
    struct ColorCase {
        int id;
        QColor color;
    };
    const ColorCase colours[] = {{11, {255, 0, 9}},   {12, {255, 125, 0}}, {13, {255, 218, 0}},
                                 {14, {0, 155, 64}},  {15, {0, 200, 246}}, {16, {186, 0, 255}},
                                 {17, {0, 0, 0}},     {18, {255, 255, 255}}};
    for (const ColorCase& c : colours) {
        emit popup->ColorChanged(c.id);
        EXPECT_EQ(g_penColor, c.color) << c.id;
        EXPECT_EQ(bar()->Swatch()->styleSheet(),
                  QStringLiteral("border-radius:2px;\nbackground-color: rgb(%1, %2, %3);")
                      .arg(c.color.red())
                      .arg(c.color.green())
                      .arg(c.color.blue()))
            << c.id;
    }
    emit popup->ColorChanged(19);
    EXPECT_EQ(g_penColor, QColor(255, 255, 255)) << "an id outside the table changes nothing";

    struct SizeCase {
        int px;
        int fontSize;
    };
    for (const SizeCase& c : {SizeCase{2, 14}, SizeCase{4, 18}, SizeCase{6, 22}, SizeCase{8, 26}}) {
        emit popup->SizeChanged(c.px);
        EXPECT_EQ(g_penWidth, c.px);
        EXPECT_EQ(g_fontSize, c.fontSize);
        EXPECT_EQ(bar()->SizeDot()->geometry(), QRect((24 - c.px - 2) / 2, (24 - c.px - 2) / 2, c.px + 2, c.px + 2));
    }

    // A selected shape's pen that is none of the table's: the dot follows,
    // the pen width and the swatch stay.
    m_board->on_itemCurSize(5);
    EXPECT_EQ(bar()->SizeDot()->width(), 7);
    EXPECT_EQ(g_penWidth, 8);
    const QString swatch = bar()->Swatch()->styleSheet();
    m_board->on_itemCurColor(QColor(1, 2, 3, 153));
    EXPECT_EQ(g_penColor, QColor(1, 2, 3));
    EXPECT_EQ(bar()->Swatch()->styleSheet(), swatch);
    m_board->on_itemCurColor(QColor(0, 155, 64, 153));
    EXPECT_EQ(g_penColor, QColor(0, 155, 64));
    EXPECT_EQ(bar()->Swatch()->styleSheet(), QStringLiteral("border-radius:2px;\nbackground-color: rgb(0, 155, 64);"));

    // A colour chosen while the swatch is hidden changes nothing.
    m_board->HideToolBar();
    emit popup->ColorChanged(11);
    EXPECT_EQ(g_penColor, QColor(0, 155, 64));
}

// A pen change on the selection is one undo step back to the old pen.
TEST_F(BoardTest, PenChangeOnSelectionUndoes) {
    Rect({50, 50}, {200, 150});
    Select({125, 100});
    ASSERT_EQ(m_board->CurrentScene()->selectedItems().size(), 1);
    GraphicsItem* shape = Shapes(m_board->CurrentScene()).first();
    bar()->Swatch()->click();
    emit bar()->SizeColorPopup()->ColorChanged(11);
    EXPECT_EQ(shape->pen().color(), QColor(255, 0, 9));
    EXPECT_EQ(m_board->CurrentStack()->count(), 2);
    m_board->CurrentStack()->undo();
    EXPECT_EQ(shape->pen().color(), QColor(0, 0, 0));
}

TEST_F(BoardTest, PopupsOpenBesideTheirButtons) {
    // Without a main window the recording area is empty: the popups open
    // to the left (x - 190).
    bar()->findChild<QPushButton*>(QStringLiteral("LinesPushButton"))->click();
    ASSERT_TRUE(bar()->LinesPopup());
    const QPoint lines = bar()->findChild<QPushButton*>(QStringLiteral("LinesPushButton"))->mapToGlobal(QPoint());
    EXPECT_EQ(bar()->LinesPopup()->geometry(), QRect(lines.x() - 190, lines.y() - 20, 170, 54));
    EXPECT_TRUE(bar()->LinesPopup()->isVisible());
    EXPECT_EQ(g_drawShape, kShapeLine);

    bar()->Swatch()->click();
    const QPoint swatch = bar()->Swatch()->mapToGlobal(QPoint());
    EXPECT_EQ(bar()->SizeColorPopup()->geometry(), QRect(swatch.x() - 190, swatch.y() - 123, 170, 147));
    EXPECT_FALSE(bar()->LinesPopup()->isVisible()) << "one popup at a time";

    // A press on the page closes the popups.
    emit m_board->CurrentScene()->closeToolBar();
    EXPECT_FALSE(bar()->SizeColorPopup()->isVisible());
}

TEST(BoardPlacement, ToolBarShowAndMoveRules) {
    const QRect avail(0, 0, 1920, 1040);
    const QSize bar(58, 632);
    struct Case {
        const char* name;
        QRect board;
        QPoint shown;
        QPoint moved;
    };
    const Case cases[] = {
        {"LeftAt40", {40, 100, 800, 600}, {5, 84}, {5, 84}},
        {"LeftAt63", {63, 100, 800, 600}, {5, 84}, {0, 84}},
        {"LeftAt64", {64, 100, 800, 600}, {1, 84}, {1, 84}},
        {"Centred", {300, 200, 800, 800}, {237, 284}, {237, 284}},
        {"AboveTheTop", {300, -400, 800, 600}, {237, 0}, {237, 0}},
        {"BelowTheBottom", {300, 700, 800, 600}, {237, 408}, {237, 408}},
        {"PastTheRight", {1950, 100, 800, 600}, {1887, 84}, {1862, 84}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToolBarShowPosition(c.board, bar, avail), c.shown) << c.name;
        EXPECT_EQ(ToolBarMovePosition(c.board, bar, avail), c.moved) << c.name;
    }
}

TEST(BoardPlacement, PageBarUnderTheBoard) {
    const QRect avail(0, 0, 1920, 1040);  // last row 1039
    struct Case {
        const char* name;
        QRect board;
        QPoint at;
    };
    const Case cases[] = {
        // (100 + 899) / 2 - 79 = 420; last row 699 + 20.
        {"Below", {100, 100, 800, 600}, {420, 719}},
        // Last row 983: 983 + 20 + 36 = 1039 reaches the last row: inside.
        {"InsideAtTheEdge", {100, 384, 800, 600}, {420, 927}},
        {"BelowWithRoom", {100, 383, 800, 600}, {420, 1002}},
        // Last row 1060 (21 below the area's): the bar ends on row 1039.
        {"PastTheArea", {100, 461, 800, 600}, {420, 1004}},
        {"TwentyPastTheArea", {100, 460, 800, 600}, {420, 1003}},
        {"FarPastTheArea", {100, 900, 800, 600}, {420, 1004}},
        {"OddWidth", {-1, 0, 5, 104}, {-78, 123}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WhiteBlackBoardWidget::PageBarPosition(c.board, 159, 36, avail), c.at) << c.name;
    }
}

// The scene checks every item that ignores transformations on each paint: a
// page full of strokes must not hold one per point (a hidden handle each),
// or every new point costs a pass over the whole page.
TEST_F(BoardTest, HiddenHandlesDoNotIgnoreTransformations) {
    for (int n = 0; n < 3; ++n) Stroke(n);
    Rect({40, 400}, {300, 520});
    auto ignoring = [&] {
        int count = 0;
        for (QGraphicsItem* item : m_board->CurrentScene()->items()) {
            if (item->flags() & QGraphicsItem::ItemIgnoresTransformations) {
                ++count;
                EXPECT_TRUE(item->isVisible());
            }
        }
        return count;
    };
    EXPECT_EQ(ignoring(), 0);
    Select({125, 460});
    ASSERT_EQ(m_board->CurrentScene()->selectedItems().size(), 1);
    EXPECT_EQ(ignoring(), 8) << "the frame handles of the selected shape keep their size when the view scales";
    m_board->ClearSelection();
    EXPECT_EQ(ignoring(), 0);
}
