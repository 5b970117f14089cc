// Recorded file rows: renaming on disk with the free "(n)" suffix, the stores
// and upload rows following, refused and failed renames; the free-index
// count; the row's look; the checks of its upload button.

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QtTest/QTest>

#include "ListsFixture.h"
#include "app/core/IniStores.h"
#include "app/core/StringHelpers.h"
#include "app/core/UploadFilesJson.h"
#include "app/core/UserInfo.h"
#include "app/files/MyUploadListWidgetItem.h"
#include "app/files/DeleteTipDialog.h"
#include "app/widgets/MyLineEdit.h"
#include "app/widgets/MyPushButton.h"
#include "tests/support/Screens.h"
#include "tests/support/Waits.h"

namespace {

// Row tests share one path: rows are added to the local list, a menu entry or button is driven as
// a user would, then the row, the disk and the stores are compared. Widgets inside a row are found
// by object name, so changing such a name in the row's code makes these lookups return null.
class RowsTest : public ListsTest {
protected:
    // The row must be non-null and already carry its widget in the local list, because the result
    // of itemWidget is used at once.
    MyLineEdit* EditOf(MyQListWidgetItem* row) const {
        return list_->localList()->itemWidget(row)->findChild<MyLineEdit*>(QStringLiteral("videoNameEdit"));
    }
    MyPushButton* UploadButtonOf(MyQListWidgetItem* row) const {
        return list_->localList()->itemWidget(row)->findChild<MyPushButton*>(QStringLiteral("MyPushButton"));
    }

    // An edit has keyboard focus only in an active window, so tests that go through BeginRename
    // call this first. A failing ASSERT here leaves only this helper; the test body still runs on.
    void ShowPanel() {
        list_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list_.get(), 10000));
        list_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(list_.get(), 10000));
    }
    // Opens the rename of the row through the menu entry "重命名".
    MyLineEdit* BeginRename(const QString& name) {
        MyQListWidgetItem* row = Row(name);
        // ASSERT macros need a void function, so a missing row is reported with EXPECT and handed
        // on as null for the caller to check.
        EXPECT_NE(row, nullptr) << name.toStdString();
        if (!row) return nullptr;
        // trigger() names no row, so the row to rename is made current beforehand.
        list_->localList()->setCurrentItem(row);
        MenuEntry("重命名")->trigger();
        MyLineEdit* edit = EditOf(row);
        // Focus may arrive only after the event loop has run, so it is waited for; typing earlier
        // could miss the edit.
        EXPECT_TRUE(testsupport::WaitFor([edit] { return edit->hasFocus(); }, 10000));
        return edit;
    }
    // The user's text, ended with Return as the user ends it.
    void FinishRename(MyLineEdit* edit, const QString& typed) {
        // Unlike typed keys, setText is not undone by a validator, so names with a slash or
        // control character get as far as the rename itself.
        edit->setText(typed);
        QTest::keyClick(edit, Qt::Key_Return);
        // A disabled edit marks the end of the rename, for accepted and refused names alike.
        EXPECT_FALSE(edit->isEnabled());
    }
};

}  // namespace

struct RenameCase {
    const char* label;
    QStringList files;   // in the folder, each with a row
    QString from;
    // Null and empty differ here: a null QString() leaves the text as the edit opened, while ""
    // clears the edit before Return.
    QString typed;
    QString expected;    // the row's name and file afterwards
};

// Each case gets a fresh folder and list by calling SetUp and TearDown by hand. The framework also
// calls both around the whole test, so the fixture must bear SetUp twice in a row at the start and
// TearDown twice at the end.
TEST_F(RowsTest, RenameTable) {
    // 26 letters and 5 digits, one character over the edit's limit of 30.
    const QString thirtyOne = QStringLiteral("abcdefghijklmnopqrstuvwxyz01234");
    // Where the name is refused or unchanged, expected equals from, which selects the check that
    // the folder listing stayed as it was.
    const RenameCase cases[] = {
        {"new name", {"a"}, "a", "c", "c"},
        {"taken name gets (1)", {"a", "b"}, "a", "b", "b(1)"},
        {"taken with (1) and (2) rows", {"a", "b", "b(1)", "b(2)"}, "a", "b", "b(3)"},
        {"same name", {"a"}, "a", "a", "a"},
        {"empty name", {"a"}, "a", "", "a"},
        {"chinese and blank", {QString::fromUtf8("课堂 录像")}, QString::fromUtf8("课堂 录像"),
         QString::fromUtf8("第二课"), QString::fromUtf8("第二课")},
        {"31 characters cut to 30", {thirtyOne}, thirtyOne, QString(), thirtyOne.left(30)},
        {"slash refused", {"a"}, "a", "x/y", "a"},
        {"backslash refused", {"a"}, "a", "x\\y", "a"},
        {"dot dot refused", {"a"}, "a", "..", "a"},
        {"parent path refused", {"a"}, "a", "../a", "a"},
        {"control character refused", {"a"}, "a", QStringLiteral("x\ny"), "a"},
    };
    for (const RenameCase& c : cases) {
        SCOPED_TRACE(c.label);
        SetUp();
        ShowPanel();
        // The files must exist before the rename starts: for a missing file the entry raises a tip
        // and the edit stays disabled.
        for (const QString& f : c.files) Touch(f);
        AddRows(c.files);
        const QStringList before = QDir(Folder()).entryList(QDir::Files, QDir::Name);
        MyLineEdit* edit = BeginRename(c.from);
        ASSERT_NE(edit, nullptr);
        // The edit opens on the whole name, at most 30 characters of it.
        EXPECT_EQ(edit->text(), c.from.left(30));
        // Left as it opened: a 31-character name becomes its first 30.
        FinishRename(edit, c.typed.isNull() ? edit->text() : c.typed);
        MyQListWidgetItem* row = list_->LocalItem(RowIndex(c.expected));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->GetVideoName(), c.expected);
        // The row keeps the whole name while the edit shows it shortened to 210 pixels, so the two
        // are compared separately.
        EXPECT_EQ(edit->text(), MyQListWidgetItem::ElideText(edit->font(), c.expected, 210));
        EXPECT_TRUE(QFile::exists(PathOf(c.expected)));
        QStringList after = QDir(Folder()).entryList(QDir::Files, QDir::Name);
        if (c.expected == c.from) {
            EXPECT_EQ(after, before);
        } else {
            // The old file must be gone and the count unchanged, which rules out both a copy and
            // an overwrite. With a and b in the folder, renaming a onto b leaves b and b(1), still
            // two files; overwriting b would leave one.
            EXPECT_FALSE(QFile::exists(PathOf(c.from)));
            EXPECT_EQ(after.size(), before.size());
        }
        TearDown();
    }
}

TEST_F(RowsTest, ValidatorRefusesTypedSeparators) {
    ShowPanel();
    Touch(QStringLiteral("a"));
    AddRows({QStringLiteral("a")});
    MyLineEdit* edit = BeginRename(QStringLiteral("a"));
    ASSERT_NE(edit, nullptr);
    // End drops any selection and puts the cursor behind "a", so the keys that follow append
    // instead of replacing the name.
    QTest::keyClick(edit, Qt::Key_End);
    // Of these four keys only x arrives; the blank is dropped as well as the separators. Together
    // with the four events below, "a" grows to "ax课(1)".
    QTest::keyClicks(edit, QStringLiteral("/\\ x"));
    // Typed text the key table does not know, as an input method gives it.
    for (const QString& text : {QString::fromUtf8("课"), QStringLiteral("("), QStringLiteral("1"), QStringLiteral(")")}) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
        QApplication::sendEvent(edit, &press);
    }
    EXPECT_EQ(edit->text(), QString::fromUtf8("ax课(1)"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(QFile::exists(PathOf(QString::fromUtf8("ax课(1)"))));
}

// One file has two upload records, two upload rows and one entry in the ini store. A single rename
// of the local row has to carry all of them to the new name.
TEST_F(RowsTest, RenameMovesTheStoresAndUploadRows) {
    ShowPanel();
    CUserInfo::Instance().SetUserId("u1");
    const QString oldPath = Touch(QStringLiteral("a"));
    const QString uuid = QStringLiteral("0123456789abcdef0123456789abcdef");
    UploadFilesJson::Instance().WriteJson(uuid, oldPath, QStringLiteral("3"), QStringLiteral("yun/f"),
                                          QString::fromUtf8("已上传"), QString::fromUtf8("上传目录"),
                                          QString::fromUtf8("素材库/A"), QStringLiteral("p1"), QStringLiteral("x"),
                                          "u1");
    VideoFilesIni::Instance().WriteVideoInfo(oldPath, QStringLiteral("5"), QStringLiteral("3"));
    UploadListItemInfo upload;
    upload.videoName = QStringLiteral("a");
    upload.videoUuid = uuid;
    upload.videoPath = QStringToAnsi(oldPath);
    upload.uploadState = 2;
    list_->AddUploadItem(upload);
    // A second, paused upload of the same file.
    const QString pausedUuid = QStringLiteral("fedcba9876543210fedcba9876543210");
    UploadFilesJson::Instance().WriteJson(pausedUuid, oldPath, QStringLiteral("3"), QStringLiteral("yun/g"),
                                          QString::fromUtf8("已暂停40%"), QString::fromUtf8("继续"),
                                          QString::fromUtf8("素材库/B"), QStringLiteral("p2"), QStringLiteral("y"),
                                          "u1");
    // The struct is reused, so name and path stay those of the first upload; only uuid and state
    // differ.
    upload.videoUuid = pausedUuid;
    upload.uploadState = 0;
    list_->AddUploadItem(upload);
    // The row is added after the records and upload rows, since its state label is checked right
    // away.
    AddRows({QStringLiteral("a")});
    // The finished upload marks the row.
    auto* state = list_->localList()->itemWidget(Row(QStringLiteral("a")))->findChild<QLabel*>(QStringLiteral("stateLabel"));
    EXPECT_EQ(state->text(), QString::fromUtf8("已上传"));

    FinishRename(BeginRename(QStringLiteral("a")), QStringLiteral("b"));
    const QString newPath = PathOf(QStringLiteral("b"));
    ASSERT_TRUE(QFile::exists(newPath));
    const std::vector<UploadRecordFields> records = UploadFilesJson::Instance().ReadJson("u1");
    // The finished upload comes first both in writing order and by uuid text (0123… before fedc…),
    // so index 0 is the finished record and index 1 the paused one.
    ASSERT_EQ(records.size(), 2u);
    // Both records follow; only the path changed.
    EXPECT_EQ(QString::fromStdWString(records[0].videoPath), newPath);
    EXPECT_EQ(QString::fromStdWString(records[1].videoPath), newPath);
    EXPECT_EQ(QString::fromStdWString(records[0].uploadDir), QString::fromUtf8("素材库/A"));
    EXPECT_EQ(QString::fromStdWString(records[0].uploadProgress), QString::fromUtf8("已上传"));
    EXPECT_EQ(QString::fromStdWString(records[1].uploadProgress), QString::fromUtf8("已暂停40%"));
    EXPECT_EQ(QString::fromStdWString(records[1].uploadState), QString::fromUtf8("继续"));
    EXPECT_TRUE(UploadFilesJson::Instance().isVideoUpload(newPath, "u1"));
    QString duration;
    QString size;
    // The entry was written with the full path but is read by the bare file name, so the rename
    // has to move it from "a" to "b".
    EXPECT_TRUE(VideoFilesIni::Instance().ReadVideoInfo(QStringLiteral("b"), &duration, &size));
    EXPECT_EQ(duration, QStringLiteral("5"));
    EXPECT_FALSE(VideoFilesIni::Instance().ReadVideoInfo(QStringLiteral("a"), &duration, &size));
    for (int row = 0; row < 2; ++row) {
        MyUploadListWidgetItem* item = list_->UploadItem(row);
        EXPECT_EQ(item->GetVideoName(), QStringLiteral("b"));
        EXPECT_EQ(item->GetVideoPath(), newPath);
        // The operation button reports a video name of its own, which must follow along with the
        // row's.
        EXPECT_EQ(item->OperationButton()->getVideoName(), QStringLiteral("b"));
    }
    // The user object is shared through Instance(), so the id is cleared for the tests that come
    // after.
    CUserInfo::Instance().SetUserId("");
}

TEST_F(RowsTest, FailedRenameKeepsNamesAndStores) {
    ShowPanel();
    Touch(QStringLiteral("a"));
    AddRows({QStringLiteral("a")});
    MyLineEdit* edit = BeginRename(QStringLiteral("a"));
    ASSERT_NE(edit, nullptr);
    // The file goes away while its name is being edited.
    ASSERT_TRUE(QFile::remove(PathOf(QStringLiteral("a"))));
    FinishRename(edit, QStringLiteral("b"));
    // Both the row's name and the edit return to "a", although "b" was typed.
    EXPECT_EQ(Row(QStringLiteral("a"))->GetVideoName(), QStringLiteral("a"));
    EXPECT_EQ(edit->text(), QStringLiteral("a"));
    EXPECT_FALSE(QFile::exists(PathOf(QStringLiteral("b"))));
}

TEST_F(RowsTest, RenameOfAMissingFileRaisesTipSeven) {
    AddRows({QStringLiteral("gone")});
    list_->localList()->setCurrentRow(0);
    // Triggered directly, because BeginRename would wait for a focus that the edit never gets
    // here.
    MenuEntry("重命名")->trigger();
    ASSERT_NE(Tip(), nullptr);
    EXPECT_EQ(Tip()->tipType(), 7);
    EXPECT_FALSE(EditOf(list_->LocalItem(0))->isEnabled());
}

TEST_F(RowsTest, CheckingAnotherRowEndsTheRenameWithTheTypedName) {
    ShowPanel();
    Touch(QStringLiteral("a"));
    Touch(QStringLiteral("z"));
    AddRows({QStringLiteral("a"), QStringLiteral("z")});
    MyLineEdit* edit = BeginRename(QStringLiteral("a"));
    ASSERT_NE(edit, nullptr);
    edit->setText(QStringLiteral("typed"));
    // No Return is sent: checking row z alone must end the edit and carry out the rename.
    Row(QStringLiteral("z"))->SetCheckState(list_->localList(), Qt::Checked);
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_TRUE(QFile::exists(PathOf(QStringLiteral("typed"))));
}

TEST_F(RowsTest, DoubleClickOnAnEmptyEditPlaysTheUnchangedFile) {
    ShowPanel();
    const QString path = Touch(QStringLiteral("a"));
    AddRows({QStringLiteral("a")});
    QString played;
    QObject::connect(list_.get(), &InfoListWidget::WatchVideo,
                     [&](QString file, QString, MyQListWidgetItem*, bool) { played = file; });
    MyLineEdit* edit = BeginRename(QStringLiteral("a"));
    ASSERT_NE(edit, nullptr);
    edit->clear();
    // The query is static, so it speaks for the class and not for one row; it has to turn false
    // again once the edit has ended.
    EXPECT_TRUE(MyQListWidgetItem::IsNameEditEmpty());
    const QRect rect = list_->localList()->visualItemRect(Row(QStringLiteral("a")));
    // On the row's right margin, which no child covers; through the window
    // as the window system delivers a double click.
    const QPoint at = list_->localList()->viewport()->mapTo(list_.get(), QPoint(rect.right() - 5, rect.center().y()));
    QTest::mouseDClick(list_->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_FALSE(edit->isEnabled());
    // The played path is the original one, so the cleared text was dropped and not taken as a
    // name.
    EXPECT_EQ(played, path);
    EXPECT_EQ(edit->text(), QStringLiteral("a"));
    EXPECT_FALSE(MyQListWidgetItem::IsNameEditEmpty());
}

TEST_F(RowsTest, RowLookAndElidedName) {
    const QString longName = QString::fromUtf8("一节很长很长很长很长很长很长的课堂录像文件");
    Touch(longName);
    AddRows({longName});
    MyQListWidgetItem* row = list_->LocalItem(0);
    QWidget* widget = list_->localList()->itemWidget(row);
    EXPECT_EQ(row->sizeHint(), QSize(0, 37));
    MyLineEdit* edit = EditOf(row);
    EXPECT_EQ(edit->maxLength(), 30);
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_EQ(edit->width(), 260);
    // The name is shorter than 30 characters, so the ellipsis comes from the 210 pixel limit and
    // not from maxLength.
    EXPECT_TRUE(edit->text().endsWith(QChar(0x2026)));
    EXPECT_LE(QFontMetrics(edit->font()).horizontalAdvance(edit->text()), 210);
    EXPECT_NE(widget->findChild<QCheckBox*>(QStringLiteral("chooseCheckBox")), nullptr);
    EXPECT_NE(widget->findChild<QLabel*>(QStringLiteral("videoTimeLabel")), nullptr);
    EXPECT_EQ(widget->findChild<QLabel*>(QStringLiteral("stateLabel"))->text(), QString());
    EXPECT_NE(widget->findChild<QWidget*>(QStringLiteral("MyPushButtonWidget")), nullptr);
}

// count is the number of rows called name or name(...), and index the lowest free number, or 0 if
// none is left. An index of 1 does not mean the name is taken: with no rows the result is count 0
// and index 1.
struct FreeIndexCase {
    const char* label;
    QStringList rows;
    QString name;
    int skipRow;  // index into rows, -1 none
    int count;
    int index;
};

TEST_F(RowsTest, FreeIndexTable) {
    // Text in the brackets can count without occupying a number: a(x) and a(123456) raise count
    // only. Leading digits do occupy one, so a(1x) takes 1 and leaves 2. Case matters, as A(1) is
    // not counted for a.
    const FreeIndexCase cases[] = {
        {"a a(1) a(3)", {"a", "a(1)", "a(3)"}, "a", -1, 3, 2},
        {"a(x) counted without a number", {"a", "a(x)"}, "a", -1, 2, 1},
        {"row left out", {"a", "a(1)", "a(2)"}, "a", 1, 2, 1},
        {"other names", {"ab(1)", "b", "A(1)"}, "a", -1, 0, 1},
        {"long number text skipped", {"a(123456)", "a(2)"}, "a", -1, 2, 1},
        {"number then text", {"a(1x)"}, "a", -1, 1, 2},
        {"nothing", {}, "a", -1, 0, 1},
    };
    for (const FreeIndexCase& c : cases) {
        SCOPED_TRACE(c.label);
        list_->ClearLocalList();
        AddRows(c.rows);
        // Looked up anew in each pass, after the rows are added, because clearing the list ends
        // the items of the pass before.
        QListWidgetItem* skip = c.skipRow < 0 ? nullptr : Row(c.rows.at(c.skipRow));
        EXPECT_EQ(list_->GetFreeNameIndex(c.name, skip), qMakePair(c.count, c.index));
    }
    // 1 to 999 all taken: no free index.
    list_->ClearLocalList();
    QStringList all{QStringLiteral("a")};
    for (int n = 1; n <= 999; ++n) all << QStringLiteral("a(%1)").arg(n);
    AddRows(all);
    // The bare name and 999 numbered rows make 1000.
    EXPECT_EQ(list_->GetFreeNameIndex(QStringLiteral("a"), nullptr), qMakePair(1000, 0));
}

TEST_F(RowsTest, UploadButtonChecksBeforeTheFolderDialog) {
    const QString path = PathOf(QStringLiteral("big"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Sparse: 2 GiB exactly may be uploaded.
    ASSERT_TRUE(file.resize(2147483648LL));
    file.close();
    AddRows({QStringLiteral("big")});
    UploadButtonOf(list_->LocalItem(0))->click();
    EXPECT_EQ(Tip(), nullptr);
    ASSERT_EQ(list_->PendingUploadItems().size(), 1u);
    const UploadListItemInfo& info = list_->PendingUploadItems().front();
    EXPECT_EQ(info.videoName, QStringLiteral("big"));
    EXPECT_EQ(info.videoByteSize, 2147483648LL);
    // The size text is not worked out from the byte count, which is 2 GiB here.
    EXPECT_EQ(info.videoSize, QStringLiteral("1.0KB"));
    EXPECT_EQ(info.videoPath, QStringToAnsi(path));
    EXPECT_EQ(info.progressText, QString::fromUtf8("上传中0%"));
    EXPECT_EQ(info.operationText, QString::fromUtf8("暂停"));
    EXPECT_EQ(info.uploadState, -1);
    EXPECT_TRUE(QRegExp(QStringLiteral("[0-9a-f]{32}")).exactMatch(info.videoUuid)) << info.videoUuid.toStdString();
    // The target fields are still empty, as no folder has been chosen at this point.
    EXPECT_TRUE(info.uploadDir.isEmpty() && info.yunUrl.empty() && info.pathId.empty() && info.params.empty());

    // One byte more: tip 8, nothing handed on.
    list_->ClearLocalList();
    ASSERT_TRUE(QFile(path).resize(2147483649LL));
    AddRows({QStringLiteral("big")});
    // info refers into the pending list, which the next click might change, so the uuid is copied
    // first.
    const QString firstUuid = info.videoUuid;
    UploadButtonOf(list_->LocalItem(0))->click();
    ASSERT_NE(Tip(), nullptr);
    EXPECT_EQ(Tip()->tipType(), 8);
    EXPECT_EQ(list_->PendingUploadItems().front().videoUuid, firstUuid);

    // A file removed outside: tip 13.
    ASSERT_TRUE(QFile::remove(path));
    UploadButtonOf(list_->LocalItem(0))->click();
    EXPECT_EQ(Tip()->tipType(), 13);

    // A file whose upload runs: tip 12, before the file is even looked at.
    for (const int state : {0, 1, 6}) {
        SCOPED_TRACE(state);
        UploadListItemInfo upload;
        // Only name and state are filled in, so the running upload is recognised without a path or
        // uuid.
        upload.videoName = QStringLiteral("big");
        upload.uploadState = state;
        list_->AddUploadItem(upload);
        UploadButtonOf(list_->LocalItem(0))->click();
        EXPECT_EQ(Tip()->tipType(), 12);
        // takeItem hands the item to the caller, who must delete it. Removing it leaves the next
        // state as the only upload of this file.
        delete list_->uploadList()->takeItem(0);
    }
}
