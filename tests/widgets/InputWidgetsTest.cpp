// Custom list and input widgets: the jumping slider, the time edit's keys,
// the tray menu's "canHideMenu", folder paths, resolution rows and the figure
// radio's indicator.

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTreeWidget>
#include <QWidgetAction>
#include <QtTest/QTest>

#include <memory>

#include "WidgetsTestUtil.h"
#include "app/widgets/MyQTreeWidgetItem.h"
#include "app/widgets/MyTableWidgetItem.h"
#include "app/widgets/MyTimeEdit.h"
#include "app/widgets/MyTrayMenu.h"
#include "app/widgets/MyWidgetAction.h"
#include "app/widgets/ResolutionItem.h"
#include "app/widgets/Slider.h"
#include "tests/support/QtMessages.h"

namespace {

// Checks small input and list widgets one at a time, mostly by sending mouse or key events and
// comparing values, geometry and the signals caught by QSignalSpy. The slider tests find the
// handle through the widget style with HandleRect(), so they hold no fixed handle position. Where
// focus or a leaving pointer matters, the widget sits in a larger window beside something else.
// The fixture adds nothing to WidgetsTest beyond its own suite name.
class InputWidgetsTest : public WidgetsTest {};

// QSlider fills its style option in a protected method, so the option is built here from the
// public getters. The result matches a horizontal, left-to-right slider that is not inverted,
// because upsideDown is fixed to false.
QRect HandleRect(Slider* slider) {
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.subControls = QStyle::SC_None;
    option.activeSubControls = QStyle::SC_None;
    option.orientation = slider->orientation();
    option.maximum = slider->maximum();
    option.minimum = slider->minimum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.upsideDown = false;
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
}

// Gives a slider at value 0 with range 0 to 1000 and width 400, numbers the tests below count on.
// The check is an EXPECT because ASSERT cannot be used in a function that returns a value.
std::unique_ptr<Slider> ShownSlider() {
    auto slider = std::make_unique<Slider>(nullptr);
    slider->setRange(0, 1000);
    slider->setGeometry(100, 100, 400, 24);
    EXPECT_TRUE(ShowAndWait(slider.get()));
    return slider;
}

}  // namespace

// ---- slider ----

TEST_F(InputWidgetsTest, SliderClickBesideTheHandleJumpsUnderTheCursor) {
    // Stands before the first slider so that its lifetime spans the whole test.
    testsupport::QtMessages messages;
    // Each position gets a new slider at 0. Its handle is at the left end, so none of the three
    // positions lies on it, as the assertion below makes sure.
    for (const int x : {40, 200, 390}) {
        SCOPED_TRACE(x);
        auto slider = ShownSlider();
        QSignalSpy moved(slider.get(), &QAbstractSlider::sliderMoved);
        QSignalSpy pressed(slider.get(), &QAbstractSlider::sliderPressed);
        QSignalSpy released(slider.get(), &QAbstractSlider::sliderReleased);
        ASSERT_FALSE(HandleRect(slider.get()).contains(QPoint(x, 12)));
        Press(slider.get(), QPoint(x, 12));
        ASSERT_EQ(moved.count(), 1);
        // The signal has to carry the value the slider already took, not the one before the jump.
        EXPECT_EQ(moved.at(0).at(0).toInt(), slider->value());
        EXPECT_EQ(pressed.count(), 1);
        EXPECT_GT(slider->value(), 0);
        // The handle now lies under the cursor.
        const QRect handle = HandleRect(slider.get());
        // Pixels and the values 0 to 1000 do not map one to one, so rounding may shift the handle
        // by a pixel.
        EXPECT_LE(qAbs(handle.center().x() - x), 1) << handle.center().x();
        Release(slider.get(), QPoint(x, 12));
        EXPECT_EQ(released.count(), 1);
    }
    // Quiet on the console, also with the program's debug lines asked for.
    QLoggingCategory::setFilterRules(QStringLiteral("lumora.debug=true\ndefault.debug=true"));
    auto slider = ShownSlider();
    Press(slider.get(), QPoint(40, 12));
    Release(slider.get(), QPoint(40, 12));
    QLoggingCategory::setFilterRules(QString());
    EXPECT_EQ(messages.Text(), QString());
}

TEST_F(InputWidgetsTest, SliderPressOnTheHandleDrags) {
    auto slider = ShownSlider();
    // The middle of the range leaves room for the drag of 80 pixels to the right.
    slider->setValue(500);
    QSignalSpy moved(slider.get(), &QAbstractSlider::sliderMoved);
    QSignalSpy pressed(slider.get(), &QAbstractSlider::sliderPressed);
    QSignalSpy released(slider.get(), &QAbstractSlider::sliderReleased);
    const QPoint grip = HandleRect(slider.get()).center();
    Press(slider.get(), grip);
    // A press on the handle must not jump: the value stays at 500 and sliderMoved stays silent
    // until the pointer moves.
    EXPECT_EQ(slider->value(), 500);
    EXPECT_EQ(pressed.count(), 1);
    EXPECT_EQ(moved.count(), 0);
    MoveTo(slider.get(), grip + QPoint(80, 0));
    // How far 80 pixels carry the value depends on the handle length of the style, so just the
    // direction is checked.
    EXPECT_GT(slider->value(), 500);
    EXPECT_GE(moved.count(), 1);
    EXPECT_TRUE(slider->isSliderDown());
    Release(slider.get(), grip + QPoint(80, 0));
    // Our release signal and QSlider's own for the handle.
    EXPECT_EQ(released.count(), 2);
    EXPECT_FALSE(slider->isSliderDown());
}

TEST_F(InputWidgetsTest, SliderHoverReportsPositionAndValueFromTheWidgetWidth) {
    auto slider = ShownSlider();
    QSignalSpy hover(slider.get(), &Slider::onHover);
    // The value runs over the width less the handle length, starting half a handle in. With a
    // handle metric of 11, length is 10 and span 390, so x = 5 + 195 = 200 gives 500.
    const int length = slider->style()->pixelMetric(QStyle::PM_SliderLength) - 1;
    struct Case {
        int x;
        int value;
    };
    const int span = slider->width() - length;
    // The first and last rows lie outside the travel of the handle centre, where the value is held
    // at 0 and 1000.
    const Case cases[] = {
        {0, 0},
        {length / 2, 0},
        {length / 2 + span / 2, 500},
        {length / 2 + span, 1000},
        {slider->width() - 1, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        hover.clear();
        MoveTo(slider.get(), QPoint(c.x, 12));
        ASSERT_EQ(hover.count(), 1);
        EXPECT_EQ(hover.at(0).at(0).toInt(), c.x);
        // With a span near 390 one pixel is worth about 2.6 values, and the integer halves above
        // can lose half a pixel, hence the tolerance.
        EXPECT_NEAR(hover.at(0).at(1).toInt(), c.value, 2);
    }
    // Hovering moves nothing.
    EXPECT_EQ(slider->value(), 0);
}

TEST_F(InputWidgetsTest, SliderSignalsEnterAndLeave) {
    // The window is larger than the slider so that the pointer can be beside it and still inside
    // the window.
    QWidget window;
    window.resize(500, 100);
    auto* slider = new Slider(&window);
    slider->setGeometry(50, 30, 400, 24);
    ASSERT_TRUE(ShowAndWait(&window));
    QSignalSpy enter(slider, &Slider::onEnter);
    QSignalSpy leave(slider, &Slider::onLeave);
    // Starts outside, so that the next move is a real enter. (100, 40) is inside the slider's
    // rectangle, and (100, 90) is below it.
    MoveTo(&window, QPoint(10, 10));
    MoveTo(&window, QPoint(100, 40));
    EXPECT_EQ(enter.count(), 1);
    MoveTo(&window, QPoint(100, 90));
    EXPECT_EQ(leave.count(), 1);
}

// ---- time edit ----

TEST_F(InputWidgetsTest, TimeEditArrowsAndBackspaceOnlySignal) {
    MyTimeEdit edit(nullptr);
    ASSERT_TRUE(ShowAndWait(&edit));
    QSignalSpy arrows(&edit, &MyTimeEdit::ArrowKeysPress);
    QSignalSpy backspace(&edit, &MyTimeEdit::BackspacePress);
    struct Case {
        Qt::Key key;
        const char* text;  // after the key
        int cursor;
        int arrowSignals;
        bool left;
        int backspaceSignals;
    };
    // The cursor stands between 2 and 3. Arrows and Backspace change neither text nor cursor and
    // are only signalled. Delete still removes the 3, and a digit is inserted before it, moving
    // the cursor to 3.
    const Case cases[] = {
        {Qt::Key_Left, "1234", 2, 1, true, 0},   {Qt::Key_Right, "1234", 2, 1, false, 0},
        {Qt::Key_Backspace, "1234", 2, 0, false, 1}, {Qt::Key_Delete, "124", 2, 0, false, 0},
        {Qt::Key_5, "12534", 3, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        edit.setText(QStringLiteral("1234"));
        edit.setCursorPosition(2);
        // Cleared after text and cursor are set, so that just the key's own signals are counted.
        arrows.clear();
        backspace.clear();
        QTest::keyClick(&edit, c.key);
        EXPECT_EQ(edit.text(), QString::fromLatin1(c.text));
        EXPECT_EQ(edit.cursorPosition(), c.cursor);
        ASSERT_EQ(arrows.count(), c.arrowSignals);
        // Without an arrow signal there is no argument to read, so the row's left flag counts only
        // here.
        if (c.arrowSignals) {
            EXPECT_EQ(arrows.at(0).at(0).toBool(), c.left);
        }
        EXPECT_EQ(backspace.count(), c.backspaceSignals);
    }
}

TEST_F(InputWidgetsTest, TimeEditSelectsAllOnFocusAndClick) {
    QWidget window;
    window.resize(200, 80);
    auto* edit = new MyTimeEdit(&window);
    edit->setGeometry(10, 10, 80, 24);
    auto* other = new QLineEdit(&window);
    other->setGeometry(10, 40, 80, 24);
    edit->setText(QStringLiteral("05"));
    ASSERT_TRUE(ShowAndWait(&window));
    // Focus events reach a widget only in the active window.
    QApplication::setActiveWindow(&window);
    // The other field takes the focus first. If edit already had it, setFocus() below would change
    // nothing and GetFocus would not come.
    other->setFocus();
    QSignalSpy focus(edit, &MyTimeEdit::GetFocus);
    edit->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(WaitFor([&] { return focus.count() == 1; }));
    EXPECT_EQ(edit->selectedText(), QStringLiteral("05"));
    // The field keeps its focus, so a new selection after this can come only from the click.
    edit->deselect();
    Click(edit, QPoint(5, 12));
    EXPECT_EQ(edit->selectedText(), QStringLiteral("05"));
}

// ---- tray menu ----

TEST_F(InputWidgetsTest, TrayRowsWithCanHideMenuFalseKeepTheMenuOpen) {
    struct Case {
        const char* property;  // null: no property
        bool triggers;
    };
    const Case cases[] = {{"false", false}, {"true", true}, {nullptr, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property ? c.property : "none");
        MyTrayMenu menu(nullptr);
        auto* row = new MyWidgetAction(&menu);
        row->setText(QString::fromUtf8("开始录制"));
        row->initIconTextLayout();
        // A menu takes actions, not widgets, so the row is wrapped. The QWidgetAction owns its
        // default widget from then on.
        auto* rowAction = new QWidgetAction(&menu);
        rowAction->setDefaultWidget(row);
        menu.addAction(rowAction);
        QAction* plain = menu.addAction(QStringLiteral("plain"));
        for (QAction* action : {static_cast<QAction*>(rowAction), plain}) {
            // The property is stored as the text "false" or "true", not as a bool.
            if (c.property) action->setProperty("canHideMenu", QString::fromLatin1(c.property));
        }
        for (QAction* action : {static_cast<QAction*>(rowAction), plain}) {
            SCOPED_TRACE(action == plain ? "plain action" : "row");
            // popup() returns at once, unlike exec(), so the test can go on to click. The menu is
            // opened anew for each action.
            menu.popup(QPoint(200, 200));
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
            QSignalSpy triggered(action, &QAction::triggered);
            const QPoint at = menu.actionGeometry(action).center();
            // The events go to the native window instead of the menu widget, so Qt itself picks
            // the target, the row widget or the menu, as for a real pointer.
            QTest::mouseMove(menu.windowHandle(), at);
            QTest::mouseClick(menu.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
            EXPECT_EQ(triggered.count(), c.triggers ? 1 : 0);
            EXPECT_EQ(menu.isVisible(), !c.triggers);
            // Rows with "false" leave the menu open, and it must be closed before the next popup.
            menu.hide();
        }
    }
}

// ---- folder tree ----

TEST_F(InputWidgetsTest, FolderFullPathRunsFromTheTopFolderDown) {
    QTreeWidget tree;
    auto* a = new MyQTreeWidgetItem(&tree, {QStringLiteral("a")});
    a->setDirName("a");
    auto* b = new MyQTreeWidgetItem(a, {QStringLiteral("b")});
    b->setDirName("b");
    // Its column text is c, but the expected path ends in the directory name, so getFullPath() has
    // to use the latter.
    auto* c = new MyQTreeWidgetItem(b, {QStringLiteral("c")});
    c->setDirName("\xd5\xc2\xbd\xda");  // GBK, passed through as bytes
    // A plain tree item ends the walk upwards.
    auto* plain = new QTreeWidgetItem(&tree, {QStringLiteral("plain")});
    // The path of this item is "d" and not "plain/d".
    auto* d = new MyQTreeWidgetItem(plain, {QStringLiteral("d")});
    d->setDirName("d");
    struct Case {
        MyQTreeWidgetItem* item;
        std::string path;
    };
    for (const Case& row : {Case{a, "a"}, Case{b, "a/b"}, Case{c, "a/b/\xd5\xc2\xbd\xda"}, Case{d, "d"}}) {
        EXPECT_EQ(row.item->getFullPath(), row.path);
    }
    EXPECT_EQ(a->getCanUpload(), 0);
}

// ---- resolution rows ----

TEST_F(InputWidgetsTest, ResolutionRowShowsWidthStarHeightAndAHiddenMark) {
    QListWidget list;
    list.resize(200, 200);
    auto* item = new ResolutionItem(nullptr, 0);
    EXPECT_FALSE(item->getResolution().isValid());
    // The list owns the item from here. The item must be in the list before initItem(), since a
    // row widget is attached to an item of a particular list.
    list.addItem(item);
    item->initItem(&list, QSize(1280, 720));
    EXPECT_EQ(item->getResolution(), QSize(1280, 720));
    EXPECT_EQ(item->sizeHint(), QSize(0, 38));
    QWidget* row = list.itemWidget(item);
    ASSERT_NE(row, nullptr);
    const QList<QLabel*> labels = row->findChildren<QLabel*>();
    // Fatal, because both labels are indexed below. They come in child order, the text before the
    // mark.
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[0]->text(), QStringLiteral("1280*720"));
    EXPECT_EQ(labels[0]->geometry(), QRect(10, 10, 130, 18));
    EXPECT_EQ(labels[1]->geometry(), QRect(144, 11, 16, 16));
    // The list is not shown, so isVisible() would be false in both states; isHidden() tells them
    // apart.
    EXPECT_TRUE(labels[1]->isHidden());
    item->setChecked(true);
    EXPECT_FALSE(labels[1]->isHidden());
    item->setChecked(false);
    EXPECT_TRUE(labels[1]->isHidden());
}

// ---- figure radio ----

TEST_F(InputWidgetsTest, FigureRadioIndicatorIsBlueWhenChecked) {
    QWidget cell;
    cell.resize(60, 40);
    cell.setStyleSheet(QStringLiteral("background: black;"));
    auto* figure = new MyTableWidgetItem;
    figure->setParent(&cell);
    figure->setGeometry(0, 0, 60, 40);
    figure->setImagePath(QStringLiteral(":/menu/images/img_mark_sel_fff_16.png"));
    figure->updateIndicatorStyle();
    EXPECT_TRUE(figure->styleSheet().contains(QStringLiteral("image: url(:/menu/images/img_mark_sel_fff_16.png)")));
    ASSERT_TRUE(ShowAndWait(&cell));
    // Used before and after checking, so the blue is shown to come from the checked state and not
    // from the cell.
    auto blueAtCorner = [&]() {
        const QImage image = cell.grab().toImage();
        // Inside the 30 x 30 indicator, beside the 16-pixel picture.
        const QRect indicator(5, 5, 30, 30);
        return PixelAt(image, indicator.left() + 3, indicator.center().y()) == (qRgb(10, 158, 242) & 0xffffffu);
    };
    EXPECT_FALSE(blueAtCorner());
    figure->setChecked(true);
    EXPECT_TRUE(blueAtCorner());
}
