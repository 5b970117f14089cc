// The confirm and error tips: the thirteen kinds of the recordings list's tip
// with their lines and Cancel, what "确定" does on the list, Escape, dragging,
// and the one folder-error tip.

#include <QFile>
#include <QListWidget>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest/QTest>

#include <memory>

#include "WidgetsTestUtil.h"
#include "app/files/InfoListWidget.h"
#include "app/files/MyUploadListWidgetItem.h"
#include "app/files/Ui_InfoListWidget.h"
#include "app/widgets/ChangeDirErrorDialog.h"
#include "app/files/DeleteTipDialog.h"
#include "app/widgets/Ui_DeleteTipWidget.h"

namespace {

// Drives the tips through a recordings list built anew for each test, or directly where the list
// plays no part. ShowDeleteTipDialog puts a kind, a count and the Cancel choice into the list's
// single tip; a click on the confirm button then acts on the list according to that kind, and its
// effect is read from files, row counts and the delete button. The folder-error tip is reached
// through GetChangeDirErrorDialog, which hands out one shared instance belonging to the first
// parent it was given. Screenshot checks add the 10 pixel margin around the panel to the button
// positions.
class TipsTest : public WidgetsTest {
protected:
    // Points the list at the test's temporary folder, where Temp also puts its files.
    void SetUp() override {
        list_ = std::make_unique<InfoListWidget>(nullptr);
        list_->SetVideoDir(TestTmpDir());
    }
    void TearDown() override {
        // The list goes first, and then whatever deletions are still queued are carried out, so
        // nothing is left over for the next test.
        list_.reset();
        FlushDeferredDeletes();
    }

    // Looked up afresh on each call, as a test may replace list_. Gives null while the list has no
    // tip.
    DeleteTipDialog* Tip() const { return list_->findChild<DeleteTipDialog*>(); }

    std::unique_ptr<InfoListWidget> list_;
};

struct KindRow {
    int kind;
    // Appears in the text of kinds 9 and 10 only; the 2G and the 10 in kinds 8 and 11 are fixed.
    int count;
    bool cancel;  // as the recordings list raises it
    const char* first;
    const char* second;
};

// The order counts, as the rows run one after another on the same tip. Kind 3 follows 2 and kind 9
// follows 8, so an empty second line also shows that the earlier one was cleared. Kind 9 comes
// twice to show that a new count replaces the old one.
const KindRow kKinds[] = {
    {1, 0, true, "删除该文件时，本地资源将一同被删除，", "是否确认删除?"},
    {2, 0, true, "删除该文件时，本地资源将一同被删除，", "是否确认删除?"},
    {3, 0, false, "该文件已被删除或更改，无法预览", ""},
    {4, 0, false, "输出位置不存在，请重新设置", ""},
    {5, 0, false, "输出位置不存在，请重新设置", ""},
    {6, 0, false, "该文件已被删除，无法删除", ""},
    {7, 0, false, "该文件已被删除，无法重命名", ""},
    {8, 0, false, "上传文件超过最大限制2G，请重新选择文件", "再进行上传"},
    {9, 0, true, "是否删除选中0条记录", ""},
    {9, 12, true, "是否删除选中12条记录", ""},
    {10, 3, true, "存在3条未上传完成的视频，是否停止上传", "并删除"},
    {11, 0, false, "上传文件超过最大数量10，请重新选择文件", ""},
    {12, 0, false, "该文件正在上传中，请先等待上传完成", ""},
    {13, 0, false, "该文件已被删除，无法上传", ""},
};

// Leaves a real three-byte file on disk, so that a test can see whether it gets deleted. It is
// closed when the QFile goes out of scope, before the path is used.
QString Temp(const QString& name) {
    const QString path = TestTmpDir() + QStringLiteral("/") + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("mp4");
    return path;
}

}  // namespace

TEST_F(TipsTest, FormHasTheFixedLayout) {
    DeleteTipDialog tip(nullptr);
    Ui_DeleteTipWidget* f = tip.form();
    EXPECT_EQ(tip.size(), QSize(430, 138));
    // The panel is inset by 10 on each side: 430 - 20 and 138 - 20. The positions below count from
    // the panel, not from the dialog.
    EXPECT_EQ(f->widget->geometry(), QRect(10, 10, 410, 118));
    EXPECT_EQ(f->label->geometry(), QRect(18, 20, 24, 24));
    EXPECT_EQ(f->label_3->geometry(), QRect(50, 10, 321, 40));
    EXPECT_EQ(f->label_4->geometry(), QRect(50, 40, 321, 40));
    EXPECT_EQ(f->CancelButton->geometry(), QRect(276, 80, 52, 26));
    EXPECT_EQ(f->EnsureButton->geometry(), QRect(340, 80, 52, 26));
    EXPECT_EQ(f->CancelButton->text(), QString::fromUtf8("取消"));
    EXPECT_EQ(f->EnsureButton->text(), QString::fromUtf8("确定"));
    EXPECT_EQ(f->EnsureButton->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(f->label_3->text().isEmpty());
    // Type 0 is the state before any kind is set, and the lines are empty then.
    EXPECT_EQ(tip.tipType(), 0);
    EXPECT_TRUE(tip.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(tip.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(tip.windowModality(), Qt::WindowModal);
    EXPECT_NE(f->widget->graphicsEffect(), nullptr);
}

TEST_F(TipsTest, EveryKindSetsItsLinesAndCancel) {
    for (const KindRow& row : kKinds) {
        SCOPED_TRACE(row.kind);
        // The caller decides whether Cancel is shown; the kind and the count decide the text.
        list_->ShowDeleteTipDialog(row.kind, row.cancel, row.count);
        DeleteTipDialog* tip = Tip();
        ASSERT_NE(tip, nullptr);
        // Shown, not run: the call has returned with the tip up.
        EXPECT_TRUE(tip->isVisible());
        EXPECT_EQ(tip->tipType(), row.kind);
        EXPECT_EQ(tip->form()->label_3->text(), QString::fromUtf8(row.first));
        EXPECT_EQ(tip->form()->label_4->text(), QString::fromUtf8(row.second));
        EXPECT_EQ(tip->form()->CancelButton->isVisible(), row.cancel);
        EXPECT_TRUE(tip->form()->EnsureButton->isVisible());
        // Every line fits its label in the installed CJK font: 321 pixels
        // wide, more only for a text that needs it, and inside the panel.
        for (QLabel* line : {tip->form()->label_3, tip->form()->label_4}) {
            const int advance = QFontMetrics(line->font()).horizontalAdvance(line->text());
            EXPECT_LE(advance, line->width());
            EXPECT_EQ(line->width(), qMax(321, advance));
            // The panel is 410 wide, so a line may reach x 402. Starting at x 50, it can grow from
            // 321 to at most 353 pixels.
            EXPECT_LE(line->geometry().right(), tip->form()->widget->width() - 8);
        }
    }
    // One tip serves them all.
    EXPECT_EQ(list_->findChildren<DeleteTipDialog*>().size(), 1);
}

TEST_F(TipsTest, KindSixAfterKindOneClearsTheSecondLine) {
    list_->ShowDeleteTipDialog(1, true);
    list_->ShowDeleteTipDialog(6, false);
    EXPECT_EQ(Tip()->form()->label_3->text(), QString::fromUtf8("该文件已被删除，无法删除"));
    EXPECT_TRUE(Tip()->form()->label_4->text().isEmpty());
    EXPECT_FALSE(Tip()->form()->CancelButton->isVisible());
}

TEST_F(TipsTest, KindOutsideTheTableChangesNeitherLine) {
    // Kind 8 fills both lines, so a change to either would be seen below.
    list_->ShowDeleteTipDialog(8, false);
    for (const int kind : {0, -1, 14, 100}) {
        SCOPED_TRACE(kind);
        list_->ShowDeleteTipDialog(kind, false, 5);
        // The unknown kind is still stored; it just has no text to set, and the lines of kind 8
        // stay.
        EXPECT_EQ(Tip()->tipType(), kind);
        EXPECT_EQ(Tip()->form()->label_3->text(), QString::fromUtf8("上传文件超过最大限制2G，请重新选择文件"));
        EXPECT_EQ(Tip()->form()->label_4->text(), QString::fromUtf8("再进行上传"));
    }
}

TEST_F(TipsTest, EnsureActsOnTheListByKind) {
    struct Case {
        int kind;
        // Whether the file behind the current local row is gone from disk afterwards.
        bool fileRemoved;
        int localRowsLeft;
        int uploadRowsLeft;
        bool deleteButtonEnabled;
    };
    // Two local rows (the current one is the file's), two uploads of which one is checked.
    const Case cases[] = {
        // Deleting the current file leaves no checked row, which disables the button.
        {1, true, 1, 2, false},  {3, false, 1, 2, true},  {6, false, 1, 2, true},  {7, false, 1, 2, true},
        {4, false, 2, 2, true},  {8, false, 2, 2, true},  {9, false, 2, 1, false}, {10, false, 2, 1, false},
        {13, false, 2, 2, true}, {42, false, 2, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        list_ = std::make_unique<InfoListWidget>(nullptr);
        list_->SetVideoDir(TestTmpDir());
        const QString path = Temp(QStringLiteral("kind%1.mp4").arg(c.kind));
        const QString other = Temp(QStringLiteral("other%1.mp4").arg(c.kind));
        list_->AddLocalVideoItem(other, QStringLiteral("00:00:01"), QStringLiteral("1.0KB"), 3);
        // Added last and yet expected at row 0: kind 1 removes this file and leaves the other, so
        // new rows go in at the top.
        list_->AddLocalVideoItem(path, QStringLiteral("00:00:01"), QStringLiteral("1.0KB"), 3);
        list_->localList()->setCurrentRow(0);
        for (const char* name : {"u1", "u2"}) {
            UploadListItemInfo info;
            info.videoName = QString::fromLatin1(name);
            info.videoUuid = QString::fromLatin1(name);
            info.uploadState = 2;
            list_->AddUploadItem(info);
        }
        // Only this upload is checked, so a removal by kind 9 or 10 leaves one.
        list_->UploadItem(0)->SetCheckState(list_->uploadList(), Qt::Checked);
        // The delete button of the upload tab collects the checked uploads.
        list_->form()->tabWidget->setCurrentIndex(1);
        QTest::mouseClick(list_->form()->allDeleteButton, Qt::LeftButton);
        // Back to the local tab with row 0 current and the button enabled, so that a disabled
        // button at the end comes from the confirm click and not from the setup.
        list_->form()->tabWidget->setCurrentIndex(0);
        list_->localList()->setCurrentRow(0);
        list_->SetDeleteButtonEnabled(true);
        list_->ShowDeleteTipDialog(c.kind, false, 1);
        QTest::mouseClick(Tip()->form()->EnsureButton, Qt::LeftButton);
        EXPECT_FALSE(Tip()->isVisible());
        EXPECT_EQ(!QFile::exists(path), c.fileRemoved);
        // The neighbouring file must survive whatever the kind is.
        EXPECT_TRUE(QFile::exists(other));
        EXPECT_EQ(list_->LocalCount(), c.localRowsLeft);
        EXPECT_EQ(list_->UploadCount(), c.uploadRowsLeft);
        EXPECT_EQ(list_->IsDeleteButtonEnabled(), c.deleteButtonEnabled);
    }
}

TEST_F(TipsTest, CancelClosesWithoutActing) {
    const QString path = Temp(QStringLiteral("cancel.mp4"));
    list_->AddLocalVideoItem(path, QStringLiteral("00:00:01"), QStringLiteral("1.0KB"), 3);
    list_->localList()->setCurrentRow(0);
    // Kind 1 would delete the file if confirmed, so the file and row still being there show that
    // Cancel skipped the action.
    list_->ShowDeleteTipDialog(1, true);
    QTest::mouseClick(Tip()->form()->CancelButton, Qt::LeftButton);
    EXPECT_FALSE(Tip()->isVisible());
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(list_->LocalCount(), 1);
}

TEST_F(TipsTest, EnsureWithoutTheListOnlyCloses) {
    // Removes the instance the tip would act on. TearDown's own reset then finds an empty pointer,
    // which is harmless.
    list_.reset();
    ASSERT_EQ(InfoListWidget::GetInstance(), nullptr);
    DeleteTipDialog tip(nullptr);
    tip.setTipType(1, 0);
    ASSERT_TRUE(ShowAndWait(&tip));
    QTest::mouseClick(tip.form()->EnsureButton, Qt::LeftButton);
    EXPECT_FALSE(tip.isVisible());
}

TEST_F(TipsTest, EscapeLeavesTheTipsOpen) {
    list_->ShowDeleteTipDialog(1, true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Tip()));
    // A plain QDialog closes on Escape; these tips must be answered with their buttons.
    QTest::keyClick(Tip(), Qt::Key_Escape);
    EXPECT_TRUE(Tip()->isVisible());
    ChangeDirErrorDialog folder(nullptr);
    ASSERT_TRUE(ShowAndWait(&folder));
    QTest::keyClick(&folder, Qt::Key_Escape);
    EXPECT_TRUE(folder.isVisible());
}

TEST_F(TipsTest, DragAnywhereMovesTheTips) {
    DeleteTipDialog tip(nullptr);
    tip.setTipType(1, 0);
    ChangeDirErrorDialog folder(nullptr);
    // Both tips are handled as QDialog so that one loop can drag either; the casts give the list a
    // single element type.
    for (QDialog* dialog : {static_cast<QDialog*>(&tip), static_cast<QDialog*>(&folder)}) {
        auto* form = dialog == &tip ? tip.form() : folder.form();
        dialog->move(300, 300);
        ASSERT_TRUE(ShowAndWait(dialog));
        struct Case {
            const char* where;
            QWidget* widget;
            QPoint at;
        };
        // Points are relative to the named widget. Pressing on the panel, the icon or the text
        // must drag the dialog just as pressing on its bare margin does.
        const Case cases[] = {
            {"shadow margin", dialog, {4, 4}},
            {"panel", form->widget, {200, 100}},
            {"icon", form->label, {12, 12}},
            {"first line", form->label_3, {100, 20}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.where);
            // Read again for each case, as the drag before has already moved the dialog.
            const QPoint start = dialog->pos();
            Press(c.widget, c.at);
            MoveTo(c.widget, c.at + QPoint(40, 25));
            EXPECT_EQ(dialog->pos(), start + QPoint(40, 25));
            // The cursor stays where it is on the screen: once the window
            // system has moved the window, that is the press point again.
            ASSERT_TRUE(WaitFor([&] { return dialog->windowHandle()->position() == dialog->pos(); }, 5000));
            // The window has moved along by (40, 25), so the cursor is over the original point of
            // the widget again. Letting go there must not move the dialog further.
            Release(c.widget, c.at);
            EXPECT_EQ(dialog->pos(), start + QPoint(40, 25));
        }
        dialog->hide();
    }
}

TEST_F(TipsTest, FolderErrorTipIsOneInstanceWithItsText) {
    // Held by pointer so that it can be destroyed in the middle of the test.
    auto first = std::make_unique<QWidget>();
    QWidget second;
    ChangeDirErrorDialog* tip = GetChangeDirErrorDialog(first.get());
    ASSERT_NE(tip, nullptr);
    // While the tip exists, another parent is ignored: the same object comes back and stays with
    // the first.
    EXPECT_EQ(GetChangeDirErrorDialog(&second), tip);
    EXPECT_EQ(tip->parentWidget(), first.get());
    EXPECT_EQ(tip->form()->label_3->text(), QString::fromUtf8("您没有权限在此位置保存目录，请重新选择"));
    EXPECT_TRUE(tip->form()->label_4->text().isEmpty());
    EXPECT_TRUE(tip->form()->CancelButton->isHidden());
    EXPECT_EQ(tip->windowModality(), Qt::NonModal);
    EXPECT_EQ(tip->form()->widget->graphicsEffect(), nullptr);
    // Each error runs it again; "确定" ends the run.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        bool shown = false;
        // exec blocks until the tip closes, so the click is queued beforehand and runs inside
        // exec's own event loop. That is also where shown is read, while the tip is still up.
        QTimer::singleShot(0, tip, [&] {
            shown = tip->isVisible();
            QTest::mouseClick(tip->form()->EnsureButton, Qt::LeftButton);
        });
        tip->exec();
        EXPECT_TRUE(shown);
        EXPECT_FALSE(tip->isVisible());
        // Closing only hides the tip; the same instance serves the next error.
        EXPECT_EQ(GetChangeDirErrorDialog(&second), tip);
    }
    // With its first parent gone, the next error makes a fresh one.
    first.reset();
    // Deleting a parent deletes its child widgets, so the old tip is gone with it and the new one
    // belongs to the parent passed now.
    ChangeDirErrorDialog* again = GetChangeDirErrorDialog(&second);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->parentWidget(), &second);
}

TEST_F(TipsTest, ScreenshotsOfTwoKindsAndTheFolderError) {
    struct Shot {
        int kind;
        bool cancel;
        const char* name;
    };
    for (const Shot& shot : {Shot{1, true, "tip_kind1_delete"}, Shot{8, false, "tip_kind8_too_large"}}) {
        list_->ShowDeleteTipDialog(shot.kind, shot.cancel);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Tip()));
        const QImage image = SaveScreen(Tip(), QString::fromLatin1(shot.name));
        // The panel colour, and white text pixels in the first line.
        EXPECT_EQ(PixelAt(image, 30, 120), qRgb(51, 51, 51) & 0xffffff);
        bool white = false;
        // Stays within the first line's label, which covers x 60 to 380 and y 20 to 59 of the
        // dialog, clear of the icon on its left.
        for (int x = 60; x < 380 && !white; ++x) {
            for (int y = 25; y < 55 && !white; ++y) white = PixelAt(image, x, y) == 0xffffffu;
        }
        EXPECT_TRUE(white);
        // "取消" grey where shown, panel otherwise.
        EXPECT_EQ(PixelAt(image, 10 + 278, 10 + 82) == (qRgb(0x77, 0x77, 0x77) & 0xffffff), shot.cancel);
        Tip()->hide();
    }
    // Owns the folder tip, which therefore goes away at the end of the test.
    QWidget owner;
    ChangeDirErrorDialog* folder = GetChangeDirErrorDialog(&owner);
    ASSERT_TRUE(ShowAndWait(folder));
    const QImage image = SaveScreen(folder, QStringLiteral("tip_folder_error"));
    // The confirm button starts at (340, 80) in the panel; again 2 pixels inside the corner,
    // before its text.
    EXPECT_EQ(PixelAt(image, 10 + 342, 10 + 82), qRgb(0x00, 0x91, 0xff) & 0xffffff);
    folder->hide();
}
