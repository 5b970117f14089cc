// The two pen popups of the tool bars (line style; pen size and colour) and
// where the tool bars open their popups.

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "app/whiteboard/LinesChoosedWidget.h"
#include "app/whiteboard/PaintSizeColorWidget.h"
#include "app/whiteboard/PopupPlacement.h"
#include "app/whiteboard/WhiteboardState.h"
#include "tests/whiteboard/WhiteboardTestUtil.h"

using namespace wbtest;

namespace {

// Clicks the popups' child buttons and compares three things: the signals sent, the checked button
// and, for line styles, the global drawing shape. A user's choice is announced by a signal, while
// the calls that bring a popup into step with outside state must stay silent; the signal spies
// separate the two. The last test needs no widget, as it feeds plain rectangles to the functions
// that choose a popup's side and place.
class PenPopupsTest : public WhiteboardTest {};

// Looks a child up by its object name, so renaming a button in a widget fails here with the name
// in the message. The check is an EXPECT because ASSERT macros cannot be used in a function that
// returns a value.
template <typename T>
T* Child(QWidget& w, const char* name) {
    T* child = w.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

TEST_F(PenPopupsTest, LineStylesSetTheDrawingShape) {
    LinesChoosedWidget chooser(nullptr);
    QSignalSpy changes(&chooser, &LinesChoosedWidget::ChangeLines);
    EXPECT_EQ(chooser.size(), QSize(169, 54));
    EXPECT_TRUE(chooser.windowFlags() & Qt::Tool);
    EXPECT_TRUE(chooser.windowFlags() & Qt::FramelessWindowHint);

    // The first sync checks the solid line though nothing was chosen.
    auto* line = Child<QRadioButton>(chooser, "LineRadioButton");
    EXPECT_FALSE(line->isChecked());
    // Starting from the rectangle tool makes the switch to the solid line visible in the global.
    g_drawShape = kShapeRect;
    chooser.SyncLineTool();
    EXPECT_TRUE(line->isChecked());
    EXPECT_EQ(g_drawShape, kShapeLine);
    EXPECT_EQ(changes.count(), 0);

    struct Case {
        const char* button;
        int line;
        int shape;
    };
    // The popup has to be on screen before the clicks, or the check that a choice leaves it open
    // would mean nothing.
    chooser.show();
    for (const Case& c : {Case{"DotRadioButton", 1, kShapeDashLine}, Case{"ArrowRadioButton", 2, kShapeArrow},
                          Case{"WaveRadioButton", 3, kShapeWave}, Case{"LineRadioButton", 0, kShapeLine}}) {
        changes.clear();
        g_drawMode = 0;
        Child<QRadioButton>(chooser, c.button)->click();
        EXPECT_EQ(g_drawShape, c.shape) << c.button;
        // An ASSERT, since the next line indexes the first recorded signal.
        ASSERT_EQ(changes.count(), 1) << c.button;
        EXPECT_EQ(changes[0][0].toInt(), c.line);
        EXPECT_TRUE(chooser.isVisible()) << "the tool bar closes it";
    }

    // The same type twice is told twice; a sync keeps the chosen type.
    changes.clear();
    Child<QRadioButton>(chooser, "ArrowRadioButton")->click();
    Child<QRadioButton>(chooser, "ArrowRadioButton")->click();
    EXPECT_EQ(changes.count(), 2);
    g_drawShape = kShapeSelect;
    // The arrow button stayed checked while the selection tool was current, so the sync brings the
    // arrow back rather than the solid line.
    chooser.SyncLineTool();
    EXPECT_EQ(g_drawShape, kShapeArrow);
}

TEST_F(PenPopupsTest, SizeButtonsReportTheirWidths) {
    PaintSizeColorWidget popup(nullptr);
    QSignalSpy sizes(&popup, &PaintSizeColorWidget::SizeChanged);
    QSignalSpy colors(&popup, &PaintSizeColorWidget::ColorChanged);
    EXPECT_EQ(popup.size(), QSize(170, 147));
    EXPECT_TRUE(Child<QPushButton>(popup, "SixPxButton")->isChecked()) << "width 4 at the start";

    struct Case {
        const char* button;
        int px;
    };
    // The reported width is 2 less than the number in the button's name: TenPxButton sends 8 and
    // FourPxButton sends 2.
    const Case cases[] = {{"TenPxButton", 8}, {"EightPxButton", 6}, {"SixPxButton", 4}, {"FourPxButton", 2}};
    for (const Case& c : cases) {
        sizes.clear();
        Child<QPushButton>(popup, c.button)->click();
        ASSERT_EQ(sizes.count(), 1) << c.button;
        EXPECT_EQ(sizes[0][0].toInt(), c.px) << c.button;
        EXPECT_TRUE(Child<QPushButton>(popup, c.button)->isChecked());
    }
    sizes.clear();
    for (const Case& c : cases) {
        popup.CheckSizeButton(c.px);
        EXPECT_TRUE(Child<QPushButton>(popup, c.button)->isChecked()) << c.px;
    }
    // The loop ended on width 2, so FourPxButton is already checked; an unknown width leaves it so
    // instead of moving to a neighbour such as 4 or 6.
    popup.CheckSizeButton(5);
    EXPECT_TRUE(Child<QPushButton>(popup, "FourPxButton")->isChecked()) << "5 is no width";
    EXPECT_EQ(sizes.count(), 0) << "checking is not choosing";
    EXPECT_EQ(colors.count(), 0);
}

TEST_F(PenPopupsTest, ColoursReportTheirIdsUnderTheMark) {
    PaintSizeColorWidget popup(nullptr);
    popup.show();
    // Shown and exposed first, so that the geometries compared below are those of a laid-out
    // window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
    QSignalSpy colors(&popup, &PaintSizeColorWidget::ColorChanged);
    // Despite its name this label is the mark that moves over the chosen colour; it does not
    // belong to red.
    QLabel* mark = Child<QLabel>(popup, "RedLabel");
    auto* black = Child<QRadioButton>(popup, "BlackRadioButton");
    EXPECT_TRUE(black->isChecked());
    EXPECT_EQ(mark->geometry(), black->geometry()) << "the mark starts on black";

    // The mark takes the clicks on the colour it covers.
    QTest::mouseClick(mark, Qt::LeftButton, Qt::NoModifier, QPoint(12, 12));
    EXPECT_EQ(colors.count(), 0);

    const char* names[] = {"RedRadioButton",    "OrangeRadioButton", "YellowRadioButton", "GreenRadioButton",
                           "BlueRadioButton",   "PurpleRadioButton", "BlackRadioButton",  "WhiteRadioButton"};
    const QColor shades[] = {{255, 0, 9}, {255, 125, 0}, {255, 218, 0}, {0, 155, 64},
                             {0, 200, 246}, {186, 0, 255}, {0, 0, 0}, {255, 255, 255}};
    // The mark starts on black and then sits on the colour clicked last, so no click here is aimed
    // at the colour it covers.
    for (int i = 0; i < 8; ++i) {
        auto* button = Child<QRadioButton>(popup, names[i]);
        EXPECT_TRUE(button->styleSheet().contains(
            QStringLiteral("rgb(%1, %2, %3)").arg(shades[i].red()).arg(shades[i].green()).arg(shades[i].blue())))
            << names[i];
        colors.clear();
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(12, 12));
        ASSERT_EQ(colors.count(), 1) << names[i];
        // Ids follow the order of the names: red is 11, orange 12, black 17 and white 18.
        EXPECT_EQ(colors[0][0].toInt(), 11 + i);
        EXPECT_EQ(mark->geometry(), button->geometry()) << names[i];
        EXPECT_TRUE(button->isChecked());
    }

    // The mark follows an id without checking or telling; other ids put it
    // on the checked colour (white now).
    colors.clear();
    popup.ShowColorMark(12);
    EXPECT_EQ(mark->geometry(), Child<QRadioButton>(popup, "OrangeRadioButton")->geometry());
    EXPECT_TRUE(Child<QRadioButton>(popup, "WhiteRadioButton")->isChecked());
    Child<QRadioButton>(popup, "GreenRadioButton")->click();
    // 19 and, further down, 10 lie just outside the ids 11 to 18. Green is checked first so that
    // falling back to the checked colour differs from falling back to white, the last id.
    popup.ShowColorMark(19);
    EXPECT_EQ(mark->geometry(), Child<QRadioButton>(popup, "GreenRadioButton")->geometry())
        << "the checked colour, not white";
    popup.ShowColorMark(10);
    EXPECT_EQ(mark->geometry(), Child<QRadioButton>(popup, "GreenRadioButton")->geometry());
}

TEST_F(PenPopupsTest, PopupsOpenBesideTheToolBarByTheRecordingArea) {
    const QRect area(100, 100, 800, 600);  // right end 900
    struct Case {
        int toolBarX;
        bool left;
    };
    // The side changes between 676 and 677. From 676 there are 224 units to the right end at 900,
    // just what a popup needs there: an offset of 54 plus a width of 170. From 677 only 223 are
    // left.
    for (const Case& c : {Case{300, false}, Case{676, false}, Case{677, true}, Case{880, true}, Case{950, true}})
        EXPECT_EQ(PopupsOpenLeft(QRect(c.toolBarX, 200, 63, 400), area), c.left) << c.toolBarX;
    // No recording area: an empty rectangle, so they open to the left.
    EXPECT_EQ(CurrentRecAreaGeometry(nullptr), QRect());
    EXPECT_TRUE(PopupsOpenLeft(QRect(10, 10, 63, 400), CurrentRecAreaGeometry(nullptr)));

    const QPoint button(500, 300);
    // On the left the popup ends 20 short of the button's x (500 - 190 + 170 = 480); on the right
    // it starts 54 past it. The top lies 20 above the button's y, but 123 above for the size and
    // colour popup, which therefore reaches mostly upwards.
    EXPECT_EQ(PopupGeometry(WhiteboardPopup::kLines, button, true), QRect(310, 280, 170, 54));
    EXPECT_EQ(PopupGeometry(WhiteboardPopup::kLines, button, false), QRect(554, 280, 170, 54));
    EXPECT_EQ(PopupGeometry(WhiteboardPopup::kFigureLibrary, button, true), QRect(310, 280, 170, 360));
    EXPECT_EQ(PopupGeometry(WhiteboardPopup::kSizeColor, button, false), QRect(554, 177, 170, 147));
}

}  // namespace
