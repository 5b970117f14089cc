// The local camera row (elision measured in the installed CJK font) and the
// menu row's looks: hover, check, disabled and fixed text colour.

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QWidgetAction>
#include <QtTest/QTest>

#include <memory>

#include "WidgetsTestUtil.h"
#include "app/widgets/LocalCameraItem.h"
#include "app/widgets/MyWidgetAction.h"
#include "app/widgets/ResolutionItem.h"

namespace {

// Builds the camera, resolution and menu rows, finds their labels by object name, and checks
// geometry, text, colours and pictures at rest, hovered, checked and disabled. Hover is produced
// by sending the row an Enter or Leave event, so the real cursor plays no part. Camera and
// resolution items are added to a list before initItem, and the row widget is then read back from
// that list. Text widths are measured with the same font the names are expected in, so the elision
// cases hold for whatever metrics that font has. The two screenshot tests put several rows
// together and look for marks and colours in the saved image.
class RowsTest : public WidgetsTest {};

// Built on the first call rather than at program start, because a QFont needs the application
// object to exist.
const QFont& NameFont() {
    static const QFont font(QString::fromUtf8("微软雅黑"), 14);
    return font;
}

// A name of repeated pieces whose width in the name font lies in [low, high].
QString NameOfWidth(int low, int high) {
    const QFontMetrics metrics(NameFont());
    QString name = QStringLiteral("USB");
    const QString pieces[] = {QString::fromUtf8("摄像头"), QStringLiteral("i")};
    while (metrics.horizontalAdvance(name) < low) {
        const QString next = name + pieces[0];
        // Takes the wide piece while it fits and the narrow one when it would overshoot. With
        // limits 262 and 312, a name at 255 and a wide piece of 60 would reach 315, so an "i" is
        // added instead.
        name = metrics.horizontalAdvance(next) <= high ? next : name + pieces[1];
    }
    return name;
}

// Searches the whole tree below the row and gives null if no label has that object name.
QLabel* Child(QWidget* row, const char* name) { return row->findChild<QLabel*>(QLatin1String(name)); }

void Hover(QWidget* row, bool in) {
    QEvent event(in ? QEvent::Enter : QEvent::Leave);
    // sendEvent delivers at once, so the row has already reacted when Hover returns, and it leaves
    // the event on the stack to its owner.
    QCoreApplication::sendEvent(row, &event);
}

QColor TextColour(QLabel* label) {
    // Style sheet colours reach the palette only when the widget is polished, which otherwise may
    // not happen before it is shown.
    label->ensurePolished();
    return label->palette().color(label->foregroundRole());
}

bool SamePicture(const QPixmap& shown, const char* path) {
    // Without this a missing label picture would equal a path that fails to load, as both give
    // null images.
    if (shown.isNull()) return false;
    // QImage treats images of different formats as unequal even if they look the same, so both
    // sides are brought to one format.
    return shown.toImage().convertToFormat(QImage::Format_ARGB32) ==
           QPixmap(QLatin1String(path)).toImage().convertToFormat(QImage::Format_ARGB32);
}

const QColor kWhite(255, 255, 255);
// The same blue as the hover background #0091ff, since 0x91 is 145.
const QColor kBlue(0, 145, 255);
const QColor kGrey(91, 91, 91);

}  // namespace

// ---- local camera row ----

TEST_F(RowsTest, CameraNameElidesOnlyFrom315Pixels) {
    const QFontMetrics metrics(NameFont());
    struct Case {
        const char* what;
        QString name;
        bool elided;
    };
    // The label is 250 pixels wide, but the name is cut only by the larger elision width. A name
    // of 262 to 312 pixels is therefore wider than its label and still kept whole.
    const Case cases[] = {
        {"short", QStringLiteral("USB Camera"), false},
        {"between the label and the elision width", NameOfWidth(262, 312), false},
        {"wider than 315", NameOfWidth(330, 400), true},
        {"far wider", NameOfWidth(700, 800), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QListWidget list;
        auto* item = new LocalCameraItem(nullptr, 0);
        // The list owns the item from here on. It has to be in the list before its row widget can
        // be looked up with itemWidget.
        list.addItem(item);
        item->initItem(&list, c.name);
        // The item keeps the full name even when the label shows a shortened one.
        EXPECT_EQ(item->name(), c.name);
        EXPECT_EQ(item->sizeHint(), QSize(0, 38));
        QLabel* label = Child(list.itemWidget(item), "nameLabel");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->geometry(), QRect(10, 10, 250, 18));
        if (c.elided) {
            EXPECT_NE(label->text(), c.name);
            EXPECT_TRUE(label->text().endsWith(QChar(0x2026)));
            // Measured against the elision width, not the label's 250 pixels, which an elided text
            // may exceed.
            EXPECT_LE(metrics.horizontalAdvance(label->text()), LocalCameraItem::kElideWidth);
            // Dropping the ellipsis must leave a beginning of the name, which shows that the cut
            // is at the right end.
            EXPECT_TRUE(c.name.startsWith(label->text().chopped(1)));
        } else {
            EXPECT_EQ(label->text(), c.name);
        }
    }
}

TEST_F(RowsTest, CameraCheckMarkShowsOnce) {
    QListWidget list;
    auto* item = new LocalCameraItem(nullptr, 0);
    list.addItem(item);
    item->initItem(&list, QStringLiteral("cam"));
    QWidget* row = list.itemWidget(item);
    QLabel* mark = Child(row, "checkLabel");
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->geometry(), QRect(323, 11, 16, 16));
    // The list is not shown in this test, so isVisible would be false in either state; isHidden
    // tells whether the mark itself was hidden.
    EXPECT_TRUE(mark->isHidden());
    item->setChecked(true);
    item->setChecked(true);
    EXPECT_FALSE(mark->isHidden());
    // The name and one mark. Checking twice must not add a second mark label.
    EXPECT_EQ(row->findChildren<QLabel*>().size(), 2);
    item->setChecked(false);
    EXPECT_TRUE(mark->isHidden());
}

TEST_F(RowsTest, ScreenshotOfCameraAndResolutionRows) {
    QWidget panel;
    // Three rows of 38 for each list plus 30, 258 in all. The camera list ends at 118, and the
    // resolution list runs from 134 to 252.
    panel.resize(360, 2 * 38 * 3 + 30);
    panel.setStyleSheet(QStringLiteral("background-color: rgb(51, 51, 51);"));
    auto* cameras = new QListWidget(&panel);
    cameras->setGeometry(0, 0, 360, 3 * 38 + 4);
    // One short name, one wider than its label but not elided, and one elided, so the picture
    // shows each case.
    const QString names[] = {QString::fromUtf8("USB 高清摄像头"), NameOfWidth(262, 312), NameOfWidth(500, 600)};
    for (int i = 0; i < 3; ++i) {
        auto* item = new LocalCameraItem(nullptr, 0);
        cameras->addItem(item);
        item->initItem(cameras, names[i]);
        item->setChecked(i == 0);
    }
    auto* sizes = new QListWidget(&panel);
    sizes->setGeometry(0, 3 * 38 + 20, 180, 3 * 38 + 4);
    const QSize resolutions[] = {{1920, 1080}, {1280, 720}, {640, 480}};
    for (int i = 0; i < 3; ++i) {
        auto* item = new ResolutionItem(nullptr, 0);
        sizes->addItem(item);
        item->initItem(sizes, resolutions[i]);
        item->setChecked(i == 1);
    }
    ASSERT_TRUE(ShowAndWait(&panel));
    const QImage image = SaveScreen(&panel, QStringLiteral("camera_and_resolution_rows"));
    // The check marks are white strokes at their places.
    auto whiteIn = [&](const QRect& r) {
        // QRect's bottom and right are the last row and column inside it, hence the inclusive
        // limits.
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                if (PixelAt(image, x, y) == 0xffffffu) return true;
            }
        }
        return false;
    };
    // visualItemRect counts from the viewport, so the viewport's own offset is added. The camera
    // list sits at (0, 0) in the panel and needs nothing more.
    const QPoint cameraRow0 = cameras->visualItemRect(cameras->item(0)).topLeft() + cameras->viewport()->pos();
    const QPoint cameraRow1 = cameras->visualItemRect(cameras->item(1)).topLeft() + cameras->viewport()->pos();
    EXPECT_TRUE(whiteIn(QRect(cameraRow0 + QPoint(323, 11), QSize(16, 16))));
    // The unchecked row is the counterpart: the same place must hold no white, so the white found
    // in row 0 comes from its mark.
    EXPECT_FALSE(whiteIn(QRect(cameraRow1 + QPoint(323, 11), QSize(16, 16))));
    // This list does not start at the panel's origin, so its position goes into the sum as well.
    const QPoint sizeRow1 = sizes->pos() + sizes->viewport()->pos() + sizes->visualItemRect(sizes->item(1)).topLeft();
    EXPECT_TRUE(whiteIn(QRect(sizeRow1 + QPoint(144, 11), QSize(16, 16))));
}

// ---- menu row ----

TEST_F(RowsTest, MenuRowFormAndPresets) {
    MyWidgetAction row(nullptr);
    EXPECT_EQ(row.size(), QSize(124, 30));
    EXPECT_EQ(row.minimumSize(), QSize(120, 30));
    EXPECT_EQ(Child(&row, "iconLabel")->geometry(), QRect(9, 7, 16, 16));
    EXPECT_EQ(Child(&row, "textLabel")->geometry(), QRect(31, 6, 56, 18));
    EXPECT_EQ(Child(&row, "label")->geometry(), QRect(107, 7, 8, 16));
    struct Case {
        const char* name;
        // A member function pointer lets one loop run each preset on a fresh row.
        void (MyWidgetAction::*preset)();
        int width;
        // A label placed at x equal to the row's width lies just past the right edge and is not
        // seen. Text only is 125 wide, so its icon goes to x 125 while the row ends at 124.
        QPoint icon;  // x -1: the row's width
        QRect text;
        int rightX;   // -1: the row's width
    };
    const Case cases[] = {
        {"icon and text", &MyWidgetAction::initIconTextLayout, 140, {10, 7}, {32, 7, 70, 18}, 122},
        {"check", &MyWidgetAction::initCheckLayout, 158, {132, 7}, {10, 7, 112, 18}, -1},
        {"text only", &MyWidgetAction::initTextOnlyLayout, 125, {-1, 7}, {9, 6, 112, 18}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new row each time, so that no preset builds on the geometry left by the one before.
        MyWidgetAction preset(nullptr);
        (preset.*c.preset)();
        EXPECT_EQ(preset.width(), c.width);
        EXPECT_EQ(Child(&preset, "iconLabel")->pos(), QPoint(c.icon.x() < 0 ? c.width : c.icon.x(), c.icon.y()));
        EXPECT_EQ(Child(&preset, "textLabel")->geometry(), c.text);
        EXPECT_EQ(Child(&preset, "label")->x(), c.rightX < 0 ? c.width : c.rightX);
    }
}

TEST_F(RowsTest, MenuRowLooks) {
    struct Case {
        const char* name;
        void (MyWidgetAction::*preset)();
        bool checked;
        bool disabled;
        // Rest and hover colours differ only for a checked text-only row: blue on the plain
        // background, white once the background itself turns blue.
        QColor restText;
        QColor hoverText;
        // False for disabled rows, whose background stays transparent under the cursor.
        bool hoverBlue;
        const char* restMark;   // style sheet of iconLabel at rest ("" none)
        const char* hoverMark;
    };
    // The mark is a background image in the icon label's style sheet, not a pixmap, so the checks
    // below compare style sheet text. It follows the text-only row's colours: blue at rest, white
    // on hover.
    const char* blueMark = "background-image: url(:/menu/images/img_mark_sel_blue.png);";
    const char* whiteMark = "background-image: url(:/menu/images/img_mark_sel_fff_16.png);";
    const Case cases[] = {
        {"plain", &MyWidgetAction::initIconTextLayout, false, false, kWhite, kWhite, true, "", ""},
        {"disabled", &MyWidgetAction::initIconTextLayout, false, true, kGrey, kGrey, false, "", ""},
        {"text only checked", &MyWidgetAction::initTextOnlyLayout, true, false, kBlue, kWhite, true, blueMark,
         whiteMark},
        {"text only unchecked", &MyWidgetAction::initTextOnlyLayout, false, false, kWhite, kWhite, true, "", ""},
        // Fixed text colour: the check changes only the mark.
        {"check row checked", &MyWidgetAction::initCheckLayout, true, false, kWhite, kWhite, true, blueMark,
         whiteMark},
        {"check row disabled", &MyWidgetAction::initCheckLayout, false, true, kGrey, kGrey, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MyWidgetAction row(nullptr);
        (row.*c.preset)();
        row.setText(QString::fromUtf8("显示主面板"));
        row.setChecked(c.checked);
        row.setDisabled(c.disabled);
        // Checked and disabled are separate flags, and setting one must leave the other as it was.
        EXPECT_EQ(row.isChecked(), c.checked);
        EXPECT_EQ(row.isDisabled(), c.disabled);
        // The row stays an enabled widget: the menu decides about clicks.
        EXPECT_TRUE(row.isEnabled());
        QLabel* text = Child(&row, "textLabel");
        QLabel* icon = Child(&row, "iconLabel");
        ASSERT_TRUE(ShowAndWait(&row));
        EXPECT_EQ(TextColour(text), c.restText);
        EXPECT_EQ(icon->styleSheet(), QLatin1String(c.restMark));
        Hover(&row, true);
        EXPECT_EQ(TextColour(text), c.hoverText);
        EXPECT_EQ(icon->styleSheet(), QLatin1String(c.hoverMark));
        EXPECT_EQ(row.styleSheet(), c.hoverBlue ? QStringLiteral("background-color: #0091ff;")
                                                : QStringLiteral("background-color: transparent;"));
        const QImage hovered = row.grab().toImage();
        // Row 3 lies above the labels, which start at y 6 or 7, so the pixel is pure background.
        // Comparing the two truth values covers both outcomes: blue where expected, and not blue
        // on a disabled row.
        EXPECT_EQ(PixelAt(hovered, row.width() - 3, 3) == 0x0091ffu, c.hoverBlue);
        Hover(&row, false);
        // Leaving must bring back the look for the current flags, not a general default: a checked
        // text-only row returns to blue text and the blue mark.
        EXPECT_EQ(TextColour(text), c.restText);
        EXPECT_EQ(icon->styleSheet(), QLatin1String(c.restMark));
        EXPECT_EQ(row.styleSheet(), QStringLiteral("background-color: transparent;"));
        // Hover never changes the flags.
        EXPECT_EQ(row.isChecked(), c.checked);
        EXPECT_EQ(row.isDisabled(), c.disabled);
    }
}

TEST_F(RowsTest, MenuRowHoverSwapsToTheHoverIcon) {
    MyWidgetAction row(nullptr);
    row.initIconTextLayout();
    row.setIcon(QPixmap(QStringLiteral(":/menu/images/setting_icon_setting.png")));
    row.setHoverIcon(QPixmap(QStringLiteral(":/menu/images/setting_icon_update.png")));
    QLabel* icon = Child(&row, "iconLabel");
    // Asked for by value, the label gives a null pixmap when it has none, which SamePicture
    // reports as a mismatch.
    EXPECT_TRUE(SamePicture(icon->pixmap(Qt::ReturnByValue), ":/menu/images/setting_icon_setting.png"));
    Hover(&row, true);
    EXPECT_TRUE(SamePicture(icon->pixmap(Qt::ReturnByValue), ":/menu/images/setting_icon_update.png"));
    Hover(&row, false);
    EXPECT_TRUE(SamePicture(icon->pixmap(Qt::ReturnByValue), ":/menu/images/setting_icon_setting.png"));
    // Without a hover icon the row shows none while hovered.
    MyWidgetAction bare(nullptr);
    bare.setIcon(QPixmap(QStringLiteral(":/menu/images/setting_icon_setting.png")));
    Hover(&bare, true);
    EXPECT_TRUE(Child(&bare, "iconLabel")->pixmap(Qt::ReturnByValue).isNull());
}

// The disabled picture depends on the row's text: these four texts have a greyed icon of their
// own. The text therefore has to be set before setDisabled, as it is here.
TEST_F(RowsTest, DisabledRecordingRowsTurnGreyAndBack) {
    struct Case {
        const char* text;
        const char* disabled;
        const char* enabled;
    };
    const Case cases[] = {
        {"开始录制", ":/menu/images/menu_icon_luzhi_start_dis.png", ":/menu/images/menu_icon_luzhi_start.png"},
        {"暂停录制", ":/menu/images/menu_icon_luzhi_push_dis.png", ":/menu/images/menu_icon_luzhi_push.png"},
        {"继续录制", ":/menu/images/menu_icon_luzhi_play_dis.png", ":/menu/images/menu_icon_luzhi_play.png"},
        {"结束录制", ":/menu/images/menu_icon_luzhi_stop_dis.png", ":/menu/images/menu_icon_luzhi_stop.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MyWidgetAction row(nullptr);
        row.initIconTextLayout();
        row.setText(QString::fromUtf8(c.text));
        row.setIcon(QPixmap(QLatin1String(c.enabled)));
        // Set to the normal picture as well, so the hovered check below shows that disabling
        // replaces the hover icon and not just the resting one.
        row.setHoverIcon(QPixmap(QLatin1String(c.enabled)));
        QLabel* icon = Child(&row, "iconLabel");
        row.setDisabled(true);
        EXPECT_TRUE(SamePicture(icon->pixmap(Qt::ReturnByValue), c.disabled));
        // Hovered, a disabled row shows its hover icon: the greyed one.
        Hover(&row, true);
        EXPECT_TRUE(SamePicture(icon->pixmap(Qt::ReturnByValue), c.disabled));
        Hover(&row, false);
        row.setDisabled(false);
        // Enabling brings back the coloured picture without setIcon being called again.
        EXPECT_TRUE(SamePicture(icon->pixmap(Qt::ReturnByValue), c.enabled));
        EXPECT_EQ(TextColour(Child(&row, "textLabel")), kWhite);
    }
    // Other texts keep their icons.
    MyWidgetAction other(nullptr);
    other.setText(QString::fromUtf8("显示主面板"));
    other.setIcon(QPixmap(QStringLiteral(":/menu/images/setting_icon_setting.png")));
    // This text is not among the four, so the row has no greyed picture to change to.
    other.setDisabled(true);
    EXPECT_TRUE(SamePicture(Child(&other, "iconLabel")->pixmap(Qt::ReturnByValue), ":/menu/images/setting_icon_setting.png"));
}

TEST_F(RowsTest, SecondDisableChangesNothing) {
    MyWidgetAction row(nullptr);
    row.initIconTextLayout();
    row.setText(QString::fromUtf8("开始录制"));
    // The text is one of those with a greyed icon, so this first call does swap the picture.
    row.setDisabled(true);
    // A picture set meanwhile survives a second disable.
    row.setIcon(QPixmap(QStringLiteral(":/menu/images/setting_icon_setting.png")));
    // The row is already disabled. If the call did the swap again, the greyed icon would replace
    // the one just set.
    row.setDisabled(true);
    EXPECT_TRUE(SamePicture(Child(&row, "iconLabel")->pixmap(Qt::ReturnByValue), ":/menu/images/setting_icon_setting.png"));
}

TEST_F(RowsTest, ScreenshotOfAMenuWithRowsInEachState) {
    QMenu menu;
    menu.setStyleSheet(QStringLiteral(
        "QMenu{background-color: #333333; border: 1px solid #575757; padding: 4px 0px;}"
        "QMenu::separator{height: 1px; background: rgba(255, 255, 255, 25); margin: 5px 0px;}"));
    // Wraps a row in an action, as a menu cannot hold plain widgets. The action takes over the row
    // and is itself a child of the menu, so the menu's end frees both. The row is returned so that
    // it can be set up after it is in the menu.
    auto add = [&](MyWidgetAction* row) {
        auto* action = new QWidgetAction(&menu);
        action->setDefaultWidget(row);
        menu.addAction(action);
        return row;
    };
    auto* start = add(new MyWidgetAction(&menu));
    start->setText(QString::fromUtf8("开始录制"));
    start->setIcon(QPixmap(QStringLiteral(":/menu/images/menu_icon_luzhi_start.png")));
    start->setHoverIcon(QPixmap(QStringLiteral(":/menu/images/menu_icon_luzhi_start.png")));
    // The preset comes after text and icons here and before the text in the size rows; it may be
    // called on either side of them.
    start->initIconTextLayout();
    // Comes after setText, because the text decides which greyed icon is used.
    start->setDisabled(true);
    auto* hovered = add(new MyWidgetAction(&menu));
    hovered->setText(QString::fromUtf8("设置"));
    hovered->setIcon(QPixmap(QStringLiteral(":/menu/images/setting_icon_setting.png")));
    hovered->setHoverIcon(QPixmap(QStringLiteral(":/menu/images/setting_icon_setting.png")));
    hovered->initIconTextLayout();
    auto* sub = add(new MyWidgetAction(&menu));
    sub->setText(QString::fromUtf8("悬浮框设置"));
    sub->initIconTextLayout();
    sub->setRightIcon(QPixmap(QStringLiteral(":/menu/images/icon_arrow_right_fff.png")));
    menu.addSeparator();
    auto* check = add(new MyWidgetAction(&menu));
    check->setText(QString::fromUtf8("录制时隐藏悬浮框"));
    check->initCheckLayout();
    check->setChecked(true);
    auto* sizeChecked = add(new MyWidgetAction(&menu));
    sizeChecked->initTextOnlyLayout();
    sizeChecked->setText(QStringLiteral("1280*720"));
    sizeChecked->setChecked(true);
    auto* sizePlain = add(new MyWidgetAction(&menu));
    sizePlain->initTextOnlyLayout();
    sizePlain->setText(QStringLiteral("640*480"));
    // popup returns at once, where exec would block until the menu closes and leave no chance to
    // hover or grab.
    menu.popup(QPoint(100, 100));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    Hover(hovered, true);
    QCoreApplication::processEvents();
    const QImage image = SaveScreen(&menu, QStringLiteral("menu_rows"));
    // The menu's border and padding shift its rows, so the point is mapped into menu coordinates.
    // The width is read only now, once the menu has laid out its rows.
    const QPoint hoveredAt = hovered->mapTo(&menu, QPoint(hovered->width() - 4, 4));
    EXPECT_EQ(PixelAt(image, hoveredAt.x(), hoveredAt.y()), 0x0091ffu);
    const QPoint startAt = start->mapTo(&menu, QPoint(start->width() - 4, 4));
    // A disabled row is transparent, so the menu's own #333333 shows through.
    EXPECT_EQ(PixelAt(image, startAt.x(), startAt.y()), 0x333333u);
    menu.hide();
}
