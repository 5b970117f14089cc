// The recordings panel: its form, tabs, "全选", the clip button and menu
// entry per file kind, the context menu, deleting, playing, the wheel, the
// newest row, and screenshots of both tabs, a rename, the menu and a tip.

#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QWheelEvent>
#include <QtTest/QTest>

#include "ListsFixture.h"
#include "app/core/StringHelpers.h"
#include "app/files/UploadDirDialog.h"
#include "app/files/Ui_InfoListWidget.h"
#include "app/files/DeleteTipDialog.h"
#include "app/widgets/MyLineEdit.h"
#include "app/widgets/Ui_DeleteTipWidget.h"
#include "tests/support/Screens.h"
#include "tests/support/Waits.h"

namespace {

// Adds ways to work the panel as a user does and to read its state. The helpers that take a name
// use Row's result directly, so the row must exist.
class PanelTest : public ListsTest {
protected:
    Ui_InfoListWidget* Form() const { return list_->form(); }
    void ShowPanel() {
        list_->move(100, 100);
        list_->show();
        // Clicks at window positions and isVisible() need a window that is really on screen. The
        // assertion leaves only this helper, not the test that called it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list_.get(), 10000));
    }
    bool Checked(const QString& name) const { return Row(name)->GetCheckState() == Qt::Checked; }
    // Asks isHidden() and not isVisible(), so the answer is whether the button itself was hidden,
    // even when the panel isn't shown or the row is scrolled out of view. The button is found by
    // its object name within the row's widget.
    bool UploadButtonVisible(const QString& name) const {
        return !list_->localList()
                    ->itemWidget(Row(name))
                    ->findChild<QWidget*>(QStringLiteral("MyPushButton"))
                    ->isHidden();
    }
    void ClickRow(const QString& name) {
        // The rectangle is in viewport coordinates, hence the click goes to the viewport. QTest
        // delivers it to that widget directly, without looking for a child widget at that point.
        const QRect rect = list_->localList()->visualItemRect(Row(name));
        QTest::mouseClick(list_->localList()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(rect.right() - 120, rect.center().y()));
    }
    // Copies a fixture into the folder as name.mp4; its path.
    QString CopyFixture(Fixture fixture, const QString& name) {
        const QString path = PathOf(name);
        // QFile::copy doesn't overwrite, so the name must not be in use in the folder yet.
        EXPECT_TRUE(QFile::copy(FixturePath(fixture), path));
        return path;
    }
};

}  // namespace

TEST_F(PanelTest, FormGeometryAndStartState) {
    Ui_InfoListWidget* f = Form();
    EXPECT_EQ(list_->size(), QSize(640, 323));
    // The panel has 50 pixels of window left and right (50 + 540 + 50 = 640) and below (273 + 50 =
    // 323), but none above.
    EXPECT_EQ(f->shadowWidget->geometry(), QRect(50, 0, 540, 273));
    EXPECT_EQ(f->tabWidget->geometry(), QRect(0, 35, 540, 235));
    EXPECT_EQ(f->MyFilesListWidget->geometry(), QRect(0, 0, 540, 200));
    // The bottom bar ends with the panel, 235 + 38 = 273, and starts where the list does: 35 for
    // the tabs plus 200.
    EXPECT_EQ(f->widget->geometry(), QRect(0, 235, 540, 38));
    EXPECT_EQ(f->refreshButton->geometry(), QRect(514, 10, 16, 16));
    EXPECT_EQ(f->tabLineLabel->geometry(), QRect(189, 34, 76, 1));
    EXPECT_EQ(f->tabWidget->tabText(0), QString::fromUtf8("我的文件"));
    EXPECT_EQ(f->tabWidget->tabText(1), QString::fromUtf8("上传列表"));
    EXPECT_EQ(f->AllChooseLabel->text(), QString::fromUtf8("全选"));
    EXPECT_EQ(f->openFolderButton->toolTip(), QString::fromUtf8("打开文件夹"));
    EXPECT_TRUE(list_->windowFlags() & Qt::Tool);
    EXPECT_TRUE(list_->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(f->tabLabel->testAttribute(Qt::WA_TransparentForMouseEvents));
    // With no rows nothing is checked, so the three buttons that work on checked rows start
    // disabled.
    EXPECT_FALSE(f->uploadButton->isEnabled());
    EXPECT_FALSE(f->allDeleteButton->isEnabled());
    EXPECT_FALSE(f->clipButton->isEnabled());
    QStringList entries;
    for (QAction* action : list_->rightMenu()->actions()) entries << action->text();
    // Comparing the whole list fixes the order of the six entries as well as their texts.
    EXPECT_EQ(entries, QString::fromUtf8("上传 剪辑 预览 删除 重命名 打开文件夹").split(' '));
}

TEST_F(PanelTest, TabsMoveTheUnderlineAndDeleteButton) {
    ShowPanel();
    Ui_InfoListWidget* f = Form();
    QTest::mouseClick(f->tabButton2, Qt::LeftButton);
    EXPECT_EQ(f->tabWidget->currentIndex(), 1);
    // 86 pixels to the right of its start at 189, at the same height.
    EXPECT_EQ(f->tabLineLabel->pos(), QPoint(275, 34));
    // The button moves left from 126 to 48 on this tab, where the clip button is hidden.
    EXPECT_EQ(f->allDeleteButton->pos(), QPoint(48, 10));
    EXPECT_FALSE(f->refreshButton->isVisible());
    EXPECT_FALSE(f->clipButton->isVisible());
    EXPECT_TRUE(f->tabLabel2->styleSheet().contains(QStringLiteral("#ffffff")));
    // The label over the first tab button lets the click through.
    const QPoint onLabel = f->tabLabel->mapTo(list_.get(), f->tabLabel->rect().center());
    // Sent to the window and not to a widget, so Qt itself looks for the widget under the point. A
    // click sent to the label directly would bypass the attribute that lets it through.
    QTest::mouseClick(list_->windowHandle(), Qt::LeftButton, Qt::NoModifier, onLabel);
    EXPECT_EQ(f->tabWidget->currentIndex(), 0);
    EXPECT_EQ(f->tabLineLabel->pos(), QPoint(189, 34));
    EXPECT_EQ(f->allDeleteButton->pos(), QPoint(126, 10));
    EXPECT_TRUE(f->refreshButton->isVisible());
}

TEST_F(PanelTest, SelectAllTable) {
    ShowPanel();
    QLabel* all = Form()->AllChooseLabel;
    // Empty list: nothing changes.
    QTest::mousePress(all, Qt::LeftButton);
    EXPECT_FALSE(Form()->uploadButton->isEnabled());

    for (const char* name : {"a", "b", "c"}) Touch(QString::fromLatin1(name));
    AddRows({"a", "b", "c"});
    // One unchecked: all become checked.
    Row("b")->SetCheckState(list_->localList(), Qt::Checked);
    // With one of three checked, the click has to fill up the rest. Toggling each row would have
    // unchecked "b".
    QTest::mousePress(all, Qt::LeftButton);
    EXPECT_TRUE(Checked("a") && Checked("b") && Checked("c"));
    EXPECT_TRUE(Form()->uploadButton->isEnabled());
    EXPECT_TRUE(Form()->allDeleteButton->isEnabled());
    // With several checked the checked rows hide their upload buttons.
    EXPECT_FALSE(UploadButtonVisible("a"));
    // All checked: all become unchecked.
    QTest::mousePress(all, Qt::LeftButton);
    EXPECT_FALSE(Checked("a") || Checked("b") || Checked("c"));
    EXPECT_FALSE(Form()->uploadButton->isEnabled());
    EXPECT_TRUE(UploadButtonVisible("a"));
}

TEST_F(PanelTest, ClickingARowTogglesItsCheck) {
    ShowPanel();
    Touch("a");
    AddRows({"a"});
    ClickRow("a");
    EXPECT_TRUE(Checked("a"));
    // A single checked row is enough for deleting, and the second click has to take the permission
    // back.
    EXPECT_TRUE(Form()->allDeleteButton->isEnabled());
    ClickRow("a");
    EXPECT_FALSE(Checked("a"));
    EXPECT_FALSE(Form()->allDeleteButton->isEnabled());
    // The check is the only mark a click leaves; the list's own selection stays empty.
    EXPECT_FALSE(Row("a")->isSelected());
}

// One file kind and what is expected of it. The name is UTF-8 and serves as file name, row name
// and trace text.
struct ClipCase {
    Fixture fixture;
    const char* name;
    bool clippable;
};

TEST_F(PanelTest, ClipEnablingPerFileKind) {
    ShowPanel();
    // H.264 pictures can be clipped with AAC sound or with none. MP3 sound rules a file out, and
    // so does a file without pictures.
    const ClipCase cases[] = {
        {Fixture::H264Aac, "课堂 录像 aac", true},
        {Fixture::H264Only, "只有 画面", true},
        {Fixture::H264Mp3, "h264 mp3", false},
        {Fixture::SoundOnly, "只有声音", false},
    };
    QStringList names;
    for (const ClipCase& c : cases) {
        CopyFixture(c.fixture, QString::fromUtf8(c.name));
        names << QString::fromUtf8(c.name);
    }
    AddRows(names);
    // Made before the loop, so it records the clip signals of all cases.
    QSignalSpy clips(list_.get(), &InfoListWidget::ClipVideo);
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(InfoListWidget::isAbleToClip(PathOf(name)), c.clippable);
        // The only checked row at this point, since each round unchecks its own row at the end.
        // That matters because a second checked row also disables clipping, as the part after the
        // loop shows.
        Row(name)->SetCheckState(list_->localList(), Qt::Checked);
        EXPECT_EQ(Form()->clipButton->isEnabled(), c.clippable);
        if (c.clippable) {
            QTest::mouseClick(Form()->clipButton, Qt::LeftButton);
            ASSERT_FALSE(clips.isEmpty());
            // takeLast empties the record, so the next clippable kind can't pass on this round's
            // signal.
            EXPECT_EQ(clips.takeLast().at(0).toString(), PathOf(name));
        }
        // The menu entry follows the same probe.
        list_->localList()->setCurrentItem(Row(name));
        const QRect rect = list_->localList()->visualItemRect(Row(name));
        // Carries the position twice, for the viewport and for the screen, as a real right click
        // would. sendEvent returns only after the handler has run, so the entry can be checked at
        // once.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, rect.center(),
                               list_->localList()->viewport()->mapToGlobal(rect.center()));
        QApplication::sendEvent(list_->localList()->viewport(), &menu);
        EXPECT_EQ(MenuEntry("剪辑")->isEnabled(), c.clippable);
        // An open popup menu takes the mouse input, which would get in the way of the next round's
        // click.
        list_->rightMenu()->hide();
        Row(name)->SetCheckState(list_->localList(), Qt::Unchecked);
        EXPECT_FALSE(Form()->clipButton->isEnabled());
    }
    // Two clippable rows checked: no clip, and both hide their upload buttons.
    Row(names[0])->SetCheckState(list_->localList(), Qt::Checked);
    Row(names[1])->SetCheckState(list_->localList(), Qt::Checked);
    // Each of the two enabled the button when checked alone, so here only their number can be the
    // reason.
    EXPECT_FALSE(Form()->clipButton->isEnabled());
    EXPECT_FALSE(UploadButtonVisible(names[0]));
    EXPECT_FALSE(UploadButtonVisible(names[1]));
    // The third row is unchecked and keeps its button: only checked rows lose theirs.
    EXPECT_TRUE(UploadButtonVisible(names[2]));
    // Not a media file, or none at all.
    EXPECT_FALSE(InfoListWidget::isAbleToClip(Touch("text")));
    EXPECT_FALSE(InfoListWidget::isAbleToClip(PathOf("missing")));
}

TEST_F(PanelTest, RightClickChecksTheRowBeforeTheMenuOpens) {
    ShowPanel();
    Touch("a");
    Touch("b");
    AddRows({"a", "b"});
    const QRect rect = list_->localList()->visualItemRect(Row("a"));
    // The same spot that ClickRow uses, well inside the row and away from its right end.
    const QPoint at(rect.right() - 120, rect.center().y());
    bool checkedWhenShown = false;
    // aboutToShow comes just before the menu appears. Reading the check there catches a row that
    // would be checked only after the menu had opened.
    QObject::connect(list_->rightMenu(), &QMenu::aboutToShow, [&] { checkedWhenShown = Checked("a"); });
    // A right click arrives as two events, the press and then the request for the menu; both are
    // sent here in that order.
    QTest::mousePress(list_->localList()->viewport(), Qt::RightButton, Qt::NoModifier, at);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list_->localList()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list_->localList()->viewport(), &event);
    EXPECT_TRUE(event.isAccepted());
    ASSERT_TRUE(testsupport::WaitFor([&] { return list_->rightMenu()->isVisible(); }, 10000));
    EXPECT_TRUE(checkedWhenShown);
    // Only the row under the pointer is checked, and that one check is enough to enable the upload
    // button below.
    EXPECT_FALSE(Checked("b"));
    EXPECT_TRUE(Form()->uploadButton->isEnabled());
    // Not clippable: the stand-in files are no MP4 files.
    EXPECT_FALSE(MenuEntry("剪辑")->isEnabled());
    testsupport::SaveScreen(list_->rightMenu(), QStringLiteral("lists_menu"));
    list_->rightMenu()->hide();
}

TEST_F(PanelTest, DeletingCheckedRowsKeepsTheOneRemovedOutside) {
    ShowPanel();
    // "d" is left out on purpose: its path becomes a folder with something in it, which can't be
    // removed as a file.
    for (const char* name : {"a", "b", "c"}) Touch(QString::fromLatin1(name));
    // A "file" that cannot be removed: a folder of that name.
    ASSERT_TRUE(QDir(Folder()).mkpath(QStringLiteral("d.mp4/inner")));
    AddRows({"a", "b", "c", "d"});
    QTest::mousePress(Form()->AllChooseLabel, Qt::LeftButton);
    // Removed after the row was checked, so the panel meets a checked row whose file has gone.
    ASSERT_TRUE(QFile::remove(PathOf("b")));
    QTest::mouseClick(Form()->allDeleteButton, Qt::LeftButton);
    ASSERT_NE(Tip(), nullptr);
    // Deleting the checked rows asks with tip 2; the menu's deletion of one file uses tip 1.
    EXPECT_EQ(Tip()->tipType(), 2);
    EXPECT_TRUE(Tip()->form()->CancelButton->isVisible());
    testsupport::SaveScreen(Tip(), QStringLiteral("lists_tip_delete"));
    // Nothing is deleted before this click; the checks below look at the folder right after it.
    QTest::mouseClick(Tip()->form()->EnsureButton, Qt::LeftButton);
    EXPECT_FALSE(QFile::exists(PathOf("a")));
    EXPECT_FALSE(QFile::exists(PathOf("c")));
    // The row removed outside stays, and so does the one whose removal failed.
    QStringList left;
    for (int i = 0; i < list_->LocalCount(); ++i) left << list_->LocalItem(i)->GetVideoName();
    // Top to bottom the rows were d, c, b, a. With "c" and "a" gone, "d" stands before "b".
    EXPECT_EQ(left, QStringList({"d", "b"}));
    // The folder itself must survive the attempt, not only its row.
    EXPECT_TRUE(QFileInfo(PathOf("d")).isDir());
}

TEST_F(PanelTest, DeletingTheCurrentFileFromTheMenu) {
    ShowPanel();
    Touch("a");
    // "gone" gets a row but no file. It waits for the last part of the test, while "a" is deleted
    // normally.
    AddRows({"gone", "a"});
    list_->localList()->setCurrentItem(Row("a"));
    MenuEntry("删除")->trigger();
    // The file exists, so the tip asks before deleting. Tip 6 at the end is for a file that is
    // already missing.
    EXPECT_EQ(Tip()->tipType(), 1);
    QTest::mouseClick(Tip()->form()->EnsureButton, Qt::LeftButton);
    EXPECT_FALSE(QFile::exists(PathOf("a")));
    EXPECT_EQ(Row("a"), nullptr);
    // A file that cannot be removed keeps its row.
    ASSERT_TRUE(QDir(Folder()).mkpath(QStringLiteral("d.mp4/inner")));
    AddRows({"d"});
    list_->localList()->setCurrentItem(Row("d"));
    MenuEntry("删除")->trigger();
    EXPECT_EQ(Tip()->tipType(), 1);
    QTest::mouseClick(Tip()->form()->EnsureButton, Qt::LeftButton);
    EXPECT_NE(Row("d"), nullptr);
    // takeItem hands the item to the caller, who has to delete it. This takes "d" out without the
    // panel's own deletion and leaves "gone" as the only row.
    delete list_->localList()->takeItem(RowIndex("d"));
    // A row whose file is gone: tip 6, and "确定" takes the row out.
    list_->localList()->setCurrentItem(Row("gone"));
    MenuEntry("删除")->trigger();
    EXPECT_EQ(Tip()->tipType(), 6);
    // There is nothing to decide when the file has already gone, so the tip offers no way to
    // cancel.
    EXPECT_FALSE(Tip()->form()->CancelButton->isVisible());
    QTest::mouseClick(Tip()->form()->EnsureButton, Qt::LeftButton);
    EXPECT_EQ(list_->LocalCount(), 0);
}

TEST_F(PanelTest, PlayingReportsTheFileOrTipThree) {
    ShowPanel();
    const QString path = CopyFixture(Fixture::H264Aac, QString::fromUtf8("课堂 录像"));
    AddRows({"gone", QString::fromUtf8("课堂 录像")});
    // The signal carries this pointer type. Registering it before the spy is made lets the spy
    // store the argument and value<>() read it back.
    qRegisterMetaType<MyQListWidgetItem*>();
    QSignalSpy plays(list_.get(), &InfoListWidget::WatchVideo);
    list_->localList()->setCurrentItem(Row(QString::fromUtf8("课堂 录像")));
    MenuEntry("预览")->trigger();
    // No tip may have been made yet, since the file exists.
    EXPECT_EQ(Tip(), nullptr);
    ASSERT_EQ(plays.size(), 1);
    // The signal carries the file's path, its folder, the row and a flag, checked one after the
    // other.
    EXPECT_EQ(plays[0][0].toString(), path);
    EXPECT_EQ(plays[0][1].toString(), Folder());
    EXPECT_EQ(plays[0][2].value<MyQListWidgetItem*>(), Row(QString::fromUtf8("课堂 录像")));
    EXPECT_TRUE(plays[0][3].toBool());
    // A missing file from the upload list: tip 3, whose "确定" leaves the local rows.
    UploadListItemInfo upload;
    // Named like the local row without a file. If confirming the tip looked up local rows by name,
    // it would remove that row, and the count below would drop to 1.
    upload.videoName = QStringLiteral("gone");
    list_->AddUploadItem(upload);
    Form()->tabWidget->setCurrentIndex(1);
    const QRect rect = list_->uploadList()->visualItemRect(list_->uploadList()->item(0));
    // The item's rectangle is relative to the list's viewport, so its centre is mapped to the
    // panel before the window gets the double click.
    QTest::mouseDClick(list_->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                       list_->uploadList()->viewport()->mapTo(list_.get(), rect.center()));
    ASSERT_NE(Tip(), nullptr);
    EXPECT_EQ(Tip()->tipType(), 3);
    QTest::mouseClick(Tip()->form()->EnsureButton, Qt::LeftButton);
    // Both local rows are left, "gone" included.
    EXPECT_EQ(list_->LocalCount(), 2);
    // The same from the local list removes the row.
    Form()->tabWidget->setCurrentIndex(0);
    list_->localList()->setCurrentItem(Row("gone"));
    MenuEntry("预览")->trigger();
    EXPECT_EQ(Tip()->tipType(), 3);
    QTest::mouseClick(Tip()->form()->EnsureButton, Qt::LeftButton);
    EXPECT_EQ(list_->LocalCount(), 1);
    // Still only the first signal: neither missing file was reported for playing.
    EXPECT_EQ(plays.size(), 1);
}

TEST_F(PanelTest, WheelScrollsByThreeInsideTheListOnly) {
    ShowPanel();
    QStringList names;
    for (int i = 0; i < 30; ++i) names << QStringLiteral("f%1").arg(i);
    // No files are made; scrolling needs only enough rows to overflow the list.
    AddRows(names);
    for (int i = 0; i < 30; ++i) {
        UploadListItemInfo upload;
        upload.videoName = QStringLiteral("u%1").arg(i);
        list_->AddUploadItem(upload);
    }
    QScrollBar* bar = list_->localList()->verticalScrollBar();
    // A scroll bar limits its value to the maximum. With a smaller one setValue(10) would not
    // reach 10, and the expected values would be off.
    ASSERT_GT(bar->maximum(), 10);
    bar->setValue(10);
    const QPoint inside = list_->localList()->mapToGlobal(list_->localList()->rect().center());
    // The middle of the bottom bar, which is in the panel but not in the list.
    const QPoint outside = Form()->widget->mapToGlobal(Form()->widget->rect().center());
    struct WheelCase {
        QPoint at;
        int delta;
        bool accepted;
        int value;
    };
    // The cases build on each other: one notch up goes from 10 to 7, one notch down back to 10,
    // and the notch outside leaves 10 and the event unaccepted.
    const WheelCase cases[] = {{inside, 120, true, 7}, {inside, -120, true, 10}, {outside, 120, false, 10}};
    for (const WheelCase& c : cases) {
        SCOPED_TRACE(c.delta);
        QCursor::setPos(c.at);
        // Moving the pointer may take effect with a delay, so the case goes on only when the
        // cursor and the position in the event agree.
        ASSERT_TRUE(testsupport::WaitFor([&] { return QCursor::pos() == c.at; }, 10000));
        QWheelEvent wheel(QPointF(), QPointF(c.at), QPoint(), QPoint(0, c.delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // Qt events start out accepted. Clearing the flag makes a later true the work of
        // ScrollByWheel.
        wheel.setAccepted(false);
        list_->ScrollByWheel(&wheel);
        EXPECT_EQ(wheel.isAccepted(), c.accepted);
        EXPECT_EQ(bar->value(), c.value);
    }
    // On the upload tab the upload list scrolls.
    Form()->tabWidget->setCurrentIndex(1);
    QScrollBar* uploads = list_->uploadList()->verticalScrollBar();
    // Away from both ends, so a step of three fits in either direction: 5 + 3 = 8.
    uploads->setValue(5);
    QCursor::setPos(inside);
    ASSERT_TRUE(testsupport::WaitFor([&] { return QCursor::pos() == inside; }, 10000));
    QWheelEvent wheel(QPointF(), QPointF(inside), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    list_->ScrollByWheel(&wheel);
    EXPECT_EQ(uploads->value(), 8);
    // The local list keeps its place while the other tab is in front.
    EXPECT_EQ(bar->value(), 10);
}

TEST_F(PanelTest, SelectNewestItemChecksTheTopRowAlone) {
    for (const char* name : {"a", "b", "c"}) Touch(QString::fromLatin1(name));
    AddRows({"a", "b", "c"});
    // The lowest row is checked beforehand, to show that its check is taken away and not only the
    // top one's set.
    Row("a")->SetCheckState(list_->localList(), Qt::Checked);
    list_->SelectNewestItem();
    // "c" was added last and so stands on top.
    EXPECT_TRUE(Checked("c"));
    EXPECT_FALSE(Checked("a") || Checked("b"));
    EXPECT_TRUE(Form()->uploadButton->isEnabled());
    // Called again with the top row checked, it unchecks it.
    list_->SelectNewestItem();
    EXPECT_FALSE(Checked("c"));
    EXPECT_FALSE(Form()->uploadButton->isEnabled());
}

TEST_F(PanelTest, RefreshAsksForTheRowsAgain) {
    Touch("a");
    AddRows({"a"});
    QSignalSpy refills(list_.get(), &InfoListWidget::RefreshListReAddLocalVideo);
    QTest::mouseClick(Form()->refreshButton, Qt::LeftButton);
    EXPECT_EQ(refills.size(), 1);
    // The panel empties itself and leaves the refilling to whoever receives the signal. Nobody is
    // connected here, so the list stays empty.
    EXPECT_EQ(list_->LocalCount(), 0);
}

TEST_F(PanelTest, Screenshots) {
    ShowPanel();
    CopyFixture(Fixture::H264Aac, QString::fromUtf8("20261215_093000"));
    CopyFixture(Fixture::H264Only, QString::fromUtf8("张老师_20261215_101500"));
    CopyFixture(Fixture::H264Mp3, QString::fromUtf8("第三课 复习"));
    // Durations and sizes are made up for the picture; the files behind them last one second.
    list_->AddLocalVideoItem(PathOf(QString::fromUtf8("20261215_093000")), QStringLiteral("00:42:17"),
                             QStringLiteral("356.4MB"), 1000);
    list_->AddLocalVideoItem(PathOf(QString::fromUtf8("张老师_20261215_101500")), QStringLiteral("00:05:03"),
                             QStringLiteral("48.2MB"), 1000);
    list_->AddLocalVideoItem(PathOf(QString::fromUtf8("第三课 复习")), QStringLiteral("01:12:40"),
                             QStringLiteral("1.2GB"), 1000);
    // One checked row among three shows both row states in the picture and enables the buttons
    // below.
    Row(QString::fromUtf8("张老师_20261215_101500"))->SetCheckState(list_->localList(), Qt::Checked);
    testsupport::WaitShown(list_.get());
    testsupport::SaveScreen(list_.get(), QStringLiteral("lists_panel_files"));

    list_->activateWindow();
    // Keyboard focus needs an active window, and the Escape further down goes to whichever widget
    // has the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(list_.get(), 10000));
    list_->localList()->setCurrentItem(Row(QString::fromUtf8("20261215_093000")));
    MenuEntry("重命名")->trigger();
    testsupport::WaitShown(list_.get());
    testsupport::SaveScreen(list_.get(), QStringLiteral("lists_panel_rename"));
    // Sends Escape to the rename field, so that the renaming is over before the upload part
    // begins.
    if (QWidget* focused = QApplication::focusWidget()) QTest::keyClick(focused, Qt::Key_Escape);

    // An upload as the program makes one: the row's upload button hands it to
    // the folder dialog, whose "确定" lists it, and the upload manager then
    // reports it started and at 37 %.
    list_->localList()
        ->itemWidget(Row(QString::fromUtf8("第三课 复习")))
        ->findChild<QPushButton*>(QStringLiteral("MyPushButton"))
        ->click();
    // Fatal on purpose, as front() on an empty container is undefined.
    ASSERT_EQ(list_->PendingUploadItems().size(), 1u);
    // A copy, so it doesn't depend on what the panel does with its pending items afterwards.
    const UploadListItemInfo upload = list_->PendingUploadItems().front();
    // The dialog opened by the click would otherwise stand over the panel in the picture.
    if (QWidget* folders = list_->findChild<UploadDirDialog*>()) folders->hide();
    list_->AddUploadItem(upload);
    // The task reports find their upload by this id and not by its position, hence it is taken
    // from the same item that was listed.
    const std::string uuid = QStringToAnsi(upload.videoUuid);
    list_->OnTaskState(uuid, 1, true);
    list_->OnTaskProgress(uuid, 37);
    // Makes sure the report reached the first upload before the picture is taken; the 37 % is
    // visible only there.
    ASSERT_EQ(list_->UploadState(0), 1);
    QTest::mouseClick(Form()->tabButton2, Qt::LeftButton);
    testsupport::WaitShown(list_.get());
    testsupport::SaveScreen(list_.get(), QStringLiteral("lists_panel_uploads"));
}
