// Small painted widgets: the 25-bar meter, picture placement in the frame
// widget, the line edit's focus keys and the near-transparent drag button.

#include <QPainter>
#include <QSignalSpy>
#include <QtTest/QTest>

#include "WidgetsTestUtil.h"
#include "app/widgets/MyDragButton.h"
#include "app/widgets/MyFrameWidget.h"
#include "app/widgets/MyLineEdit.h"
#include "app/widgets/MyProgressWidget.h"

namespace {

// Shows each widget off a real window, grabs its painted image and compares single pixels with
// colours worked out from the widget's geometry. Black backgrounds set by style sheet make an
// unpainted pixel read as 0. The line edit cases look at focus instead: they activate the window,
// give the edit focus, and count its LostFocus signals with a spy. Each test builds its own
// widgets, so no state passes from one to the next.
class PaintedWidgetsTest : public WidgetsTest {};

// The expected colours carry no alpha byte, because they are compared with what PixelAt returns,
// where black is plain 0.
constexpr QRgb kLit = 0x01b900;   // rgb(1,185,0)
constexpr QRgb kIdle = 0x666666;  // rgb(102,102,102)

// Gives a two-coloured picture, so that a pixel tells which half of it landed there and whether it
// was scaled. The right half takes the rest of the width, so an odd width is covered too: 41
// splits into 20 and 21.
QPixmap Solid(const QSize& size, const QColor& left, const QColor& right) {
    // A pixmap made from a size starts with undefined content; the two fills together must cover
    // it.
    QPixmap pixmap(size);
    QPainter painter(&pixmap);
    painter.fillRect(0, 0, size.width() / 2, size.height(), left);
    painter.fillRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height(), right);
    return pixmap;
}

}  // namespace

TEST_F(PaintedWidgetsTest, MeterLightsBarsFromTheLeftForClampedLevels) {
    MyProgressWidget meter(nullptr);
    meter.resize(260, 50);
    meter.setStyleSheet(QStringLiteral("background: black;"));
    ASSERT_TRUE(ShowAndWait(&meter));
    struct Case {
        int level;
        int lit;
    };
    // The expected counts follow 2.5 bars per level, rounded down: level 1 gives 2, level 4 gives
    // 10, level 10 all 25. Levels -3 and 11 give the same as 0 and 10.
    for (const Case c : {Case{-3, 0}, Case{0, 0}, Case{1, 2}, Case{4, 10}, Case{10, 25}, Case{11, 25}}) {
        SCOPED_TRACE(c.level);
        meter.setValue(c.level);
        EXPECT_EQ(meter.litBars(), c.lit);
        const QImage image = meter.grab().toImage();
        for (int bar = 0; bar < MyProgressWidget::kBars; ++bar) {
            SCOPED_TRACE(bar);
            // Bars repeat every 10 pixels, so bar 0 is sampled at x 5 and bar 24 at x 245. At
            // level 4 the bars up to x 95 are lit and the one at x 105 is idle.
            EXPECT_EQ(PixelAt(image, 5 + 10 * bar, 20), bar < c.lit ? kLit : kIdle);
        }
        // Between two bars and below them stays background.
        EXPECT_EQ(PixelAt(image, 10, 20), 0u);
        EXPECT_EQ(PixelAt(image, 5, 45), 0u);
    }
    // The loop ends with every bar lit; level 4 gives a picture with both colours in it.
    meter.setValue(4);
    SaveScreen(&meter, QStringLiteral("meter_level4"));
}

TEST_F(PaintedWidgetsTest, FramePicturePlacement) {
    const QSize widget(100, 80);
    struct Case {
        const char* name;
        QSize picture;
        QPoint leftInside;   // a point in the picture's left half
        QPoint rightInside;  // a point in the picture's right half
        QPoint outside;      // background
    };
    // Narrow: (100 - 40) / 2 puts the picture at x 30 to 69, with its halves meeting at 50. Short:
    // (80 - 40) / 2 puts it at rows 20 to 59, so row 15 is background. Large: scaled to 100 pixels
    // the halves meet at 50, so x 90 is blue; at natural size it would still be red.
    const Case cases[] = {
        // Narrower than the widget: centred horizontally at natural size, top-aligned.
        {"narrow", {40, 100}, {32, 10}, {68, 70}, {20, 10}},
        // Wider but shorter: centred vertically, overhanging to the right.
        {"wide and short", {150, 40}, {30, 30}, {95, 30}, {50, 15}},
        // Larger both ways: stretched over the widget.
        {"large", {300, 200}, {10, 5}, {90, 75}, {-1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MyFrameWidget frame(nullptr);
        frame.resize(widget);
        frame.setStyleSheet(QStringLiteral("background: black;"));
        // A QWidget subclass does not paint its style sheet background by itself; this attribute
        // has Qt do it.
        frame.setAttribute(Qt::WA_StyledBackground);
        frame.setPixmap(Solid(c.picture, Qt::red, Qt::blue));
        ASSERT_TRUE(ShowAndWait(&frame));
        const QImage image = frame.grab().toImage();
        EXPECT_EQ(PixelAt(image, c.leftInside.x(), c.leftInside.y()), 0xff0000u);
        EXPECT_EQ(PixelAt(image, c.rightInside.x(), c.rightInside.y()), 0x0000ffu);
        // An x of -1 marks a picture that leaves no background to look at.
        if (c.outside.x() >= 0) {
            EXPECT_EQ(PixelAt(image, c.outside.x(), c.outside.y()), 0u);
        }
    }
}

TEST_F(PaintedWidgetsTest, FrameWithoutPictureDrawsNothing) {
    MyFrameWidget frame(nullptr);
    frame.resize(50, 50);
    frame.setStyleSheet(QStringLiteral("background: black;"));
    frame.setAttribute(Qt::WA_StyledBackground);
    ASSERT_TRUE(ShowAndWait(&frame));
    EXPECT_EQ(PixelAt(frame.grab().toImage(), 25, 25), 0u);
}

TEST_F(PaintedWidgetsTest, LineEditFocusKeysGiveOneLostFocus) {
    struct Case {
        Qt::Key key;
        bool leaves;
    };
    for (const Case c : {Case{Qt::Key_Return, true}, Case{Qt::Key_Enter, true}, Case{Qt::Key_Escape, true},
                         Case{Qt::Key_A, false}, Case{Qt::Key_Left, false}}) {
        SCOPED_TRACE(c.key);
        QWidget window;
        window.resize(200, 80);
        auto* edit = new MyLineEdit(&window);
        edit->setGeometry(10, 10, 120, 24);
        edit->setText(QStringLiteral("name"));
        auto* other = new QLineEdit(&window);
        other->setGeometry(10, 40, 120, 24);
        ASSERT_TRUE(ShowAndWait(&window));
        // A widget has focus in Qt's sense only while its window is the active one.
        QApplication::setActiveWindow(&window);
        edit->setFocus();
        ASSERT_TRUE(WaitFor([&] { return edit->hasFocus(); }));
        // Created once the focus has settled, so that only what the key causes is counted.
        QSignalSpy lost(edit, &MyLineEdit::LostFocus);
        QTest::keyClick(edit, c.key);
        QCoreApplication::processEvents();
        EXPECT_EQ(lost.count(), c.leaves ? 1 : 0);
        EXPECT_EQ(edit->hasFocus(), !c.leaves);
        // The text is not touched by the keys that leave.
        if (c.leaves) {
            // Not checked for the keys that stay, since A types into the field.
            EXPECT_EQ(edit->text(), QStringLiteral("name"));
        }
    }
}

TEST_F(PaintedWidgetsTest, LineEditSignalsEveryFocusLoss) {
    QWidget window;
    window.resize(200, 80);
    auto* edit = new MyLineEdit(&window);
    edit->setGeometry(10, 10, 120, 24);
    auto* other = new QLineEdit(&window);
    other->setGeometry(10, 40, 120, 24);
    ASSERT_TRUE(ShowAndWait(&window));
    QApplication::setActiveWindow(&window);
    QSignalSpy lost(edit, &MyLineEdit::LostFocus);
    // Each round takes the focus to the edit and away again by way of the other field, without a
    // key, and so adds one signal.
    for (int i = 0; i < 2; ++i) {
        edit->setFocus();
        other->setFocus();
    }
    EXPECT_EQ(lost.count(), 2);
}

TEST_F(PaintedWidgetsTest, DragButtonShowsItsHandleOnlyWhenAsked) {
    QWidget window;
    window.resize(80, 80);
    window.setStyleSheet(QStringLiteral("background: black;"));
    auto* button = new MyDragButton(&window);
    button->setGeometry(9, 9, 62, 62);
    ASSERT_TRUE(ShowAndWait(&window));
    EXPECT_FALSE(button->isShowPixmap());
    // The button starts at (9, 9), so this is its pixel (31, 3). Grabbing the window rather than
    // the button blends it over the black behind.
    const QRgb hidden = PixelAt(window.grab().toImage(), 40, 12);
    // White at alpha 1 over black.
    EXPECT_LE(qRed(hidden) + qGreen(hidden) + qBlue(hidden), 6);
    button->setShowPixmap(true);
    EXPECT_TRUE(button->isShowPixmap());
    const QRgb shown = PixelAt(window.grab().toImage(), 40, 12);
    EXPECT_GT(qBlue(shown), 150) << std::hex << shown;
}
