// The upload list end to end: recorded files handed through the folder dialog
// to the real upload manager and transfer worker, against the local object
// store and the local platform; the batch checks, the order of the uploads,
// pause, start, continue and retry, failed transfers and platform records,
// deletion, the second platform, and the rows in every state.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegExp>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <map>
#include <memory>

#include "app/core/UploadFilesJson.h"
#include "app/files/InfoListWidget.h"
#include "app/files/MyUploadListWidgetItem.h"
#include "app/files/OutputDilaog.h"
#include "app/files/Ui_InfoListWidget.h"
#include "app/files/Ui_UploadDirDialog.h"
#include "app/files/Ui_outputLocationDialog.h"
#include "app/files/UploadDirDialog.h"
#include "app/files/YunUploadMgr.h"
#include "app/files/DeleteTipDialog.h"
#include "app/widgets/MyPushButton.h"
#include "app/widgets/MyQTreeWidgetItem.h"
#include "app/widgets/Ui_DeleteTipWidget.h"
#include "tests/support/Screens.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"
#include "tests/uploadui/UploadWorld.h"

using namespace uploadui;
using testsupport::WaitFor;

namespace {

// Upper limit in milliseconds for one wait: two minutes, twice the 60 second stall that some tests
// script at the store.
constexpr int kUploadWaitMs = 120000;

QString U(const char* text) { return QString::fromUtf8(text); }

// The manager is one object for the whole process, so tasks left by one test would still be there
// in the next. A running task (state 1) is set to paused (0) before it is removed.
void ClearUploadTasks() {
    YunUploadMgr* mgr = YunUploadMgr::GetInstance();
    for (const YunUploadTask& task : mgr->Tasks()) {
        if (task.state == 1) mgr->SetTaskState(task.videoUuid, 0);
        mgr->RemoveTask(task.videoUuid);
    }
}

// Drives the real widget by mouse clicks and reads each result from two sides: what the row shows
// and what the record holds. Row and task states are numbers throughout: 0 paused, 1 running, 2
// uploaded, 3 failed, 6 waiting.
class UploadListTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetPeers();
        ClearUploadTasks();
        for (const UploadRecordFields& r : Records()) {
            UploadFilesJson::Instance().ReadJson(QString::fromStdWString(r.videoUuid), kUserId);
        }
        dir_ = std::make_unique<QTemporaryDir>(testsupport::TestTmpDir() + QStringLiteral("/videos-XXXXXX"));
        // A failed ASSERT in SetUp skips the test body but still runs TearDown, which copes with a
        // list_ that was never made.
        ASSERT_TRUE(dir_->isValid());
        list_ = std::make_unique<InfoListWidget>(nullptr);
        list_->SetVideoDir(dir_->path());
        list_->show();
        ASSERT_TRUE(testsupport::WaitShown(list_.get()));
        // Queued, so SeeProgress runs from the event loop after the emit has returned, when slots
        // called directly by the signal have already run. With list_ as the context object, the
        // connection ends when the widget goes.
        QObject::connect(list_.get(), &InfoListWidget::OnUploadProgress, list_.get(),
                         [this](QString, QString uuid, int) { SeeProgress(uuid); }, Qt::QueuedConnection);
    }
    void TearDown() override {
        // Tasks go first, while the widget still exists; then the widget; then whatever was left
        // to deleteLater, so that nothing of this test reaches the next one's event loop.
        ClearUploadTasks();
        list_.reset();
        testsupport::FlushDeferredDeletes();
    }

    QString PathOf(const QString& name) const { return dir_->path() + QLatin1Char('/') + name + QStringLiteral(".mp4"); }
    // Recorded files of that many bytes, listed as the main window lists them
    // (the last stands on top).
    void AddFiles(const QStringList& names, int bytes) {
        for (const QString& name : names) {
            // The pattern is keyed by the hash of the name, so that two files of equal length can
            // be told apart when ExpectStored compares bytes. The duration and size texts below
            // are fixed; the byte count is the true one.
            oss_test::WriteFile(PathOf(name).toStdString(),
                                oss_test::PatternBytes(static_cast<size_t>(bytes), qHash(name)));
            list_->AddLocalVideoItem(PathOf(name), QStringLiteral("00:00:01"), QStringLiteral("1.2MB"), bytes);
        }
    }
    // Returns null for a name that isn't listed. Check and LocalMark use the result directly, so
    // their names must have gone through AddFiles first.
    MyQListWidgetItem* LocalRow(const QString& name) const {
        for (int i = 0; i < list_->LocalCount(); ++i) {
            if (list_->LocalItem(i)->GetVideoName() == name) return list_->LocalItem(i);
        }
        return nullptr;
    }
    // Reads the label inside the row's widget. It says "已上传" once the file has been uploaded and
    // is empty again when the last finished upload row of that file is deleted.
    QString LocalMark(const QString& name) const {
        QWidget* widget = list_->localList()->itemWidget(LocalRow(name));
        return widget->findChild<QLabel*>(QStringLiteral("stateLabel"))->text();
    }
    void Check(const QStringList& names) {
        for (const QString& name : names) LocalRow(name)->SetCheckState(list_->localList(), Qt::Checked);
    }
    // Upload calls this first, because files still checked from an earlier batch would otherwise
    // join the new one.
    void UncheckAll() {
        for (int i = 0; i < list_->LocalCount(); ++i) list_->LocalItem(i)->SetCheckState(list_->localList(), 0);
    }
    DeleteTipDialog* Tip() const { return list_->findChild<DeleteTipDialog*>(); }
    // Gives 0 when there is no tip or it is hidden. The visibility test matters because a closed
    // dialog may still be found as a child of the list and would report its old kind.
    int TipKind() const { return Tip() && Tip()->isVisible() ? Tip()->tipType() : 0; }
    void CloseTip() {
        if (Tip()) Tip()->close();
    }

    // Checks the files, presses the bar's upload button and confirms the
    // folder the dialog shows (the root "C" of ScriptUploadFolder).
    void Upload(const QStringList& names) {
        // A confirmed batch leaves the upload tab in front, so a second call in the same test has
        // to go back to the local list. The ASSERTs in this helper end the helper alone; the
        // calling test carries on.
        list_->form()->tabWidget->setCurrentIndex(0);
        UncheckAll();
        Check(names);
        QTest::mouseClick(list_->form()->uploadButton, Qt::LeftButton);
        UploadDirDialog* dialog = list_->uploadDirDialog();
        ASSERT_NE(dialog, nullptr);
        // The folder tree is filled from replies, so the button must not be pressed before the
        // requests are done and the current item is a folder that takes uploads. The item is read
        // again at each poll, since it can change while replies come in; the cast gives null when
        // there is none.
        ASSERT_TRUE(WaitFor(
            [dialog] {
                auto* folder = dynamic_cast<MyQTreeWidgetItem*>(dialog->form()->treeWidget->currentItem());
                return dialog->isVisible() && dialog->PendingRequests() == 0 && folder && folder->getCanUpload() == 1;
            },
            30000));
        QTest::mouseClick(dialog->form()->EnsureButton, Qt::LeftButton);
        ASSERT_FALSE(dialog->isVisible());
    }

    // Finds the first row with that name, or -1. Rows move as uploads are added and deleted, so
    // the helpers look the index up each time instead of keeping it. Where two rows share a name,
    // only the upper one is reached; a test with such rows must use indexes.
    int RowOf(const QString& name) const {
        for (int i = 0; i < list_->UploadCount(); ++i) {
            if (list_->UploadItem(i)->GetVideoName() == name) return i;
        }
        return -1;
    }
    MyUploadListWidgetItem* Row(const QString& name) const { return list_->UploadItem(RowOf(name)); }
    QString Uuid(const QString& name) const { return Row(name)->GetVideoUuid(); }
    int State(const QString& name) const { return list_->UploadState(RowOf(name)); }
    // Progress text, its style and the button's text of the row.
    QStringList Shown(const QString& name) const {
        MyUploadListWidgetItem* row = Row(name);
        return {row->ProgressLabel()->text(), row->ProgressLabel()->styleSheet(), row->OperationButton()->text()};
    }
    QStringList Names() const {
        QStringList names;
        for (int i = 0; i < list_->UploadCount(); ++i) names << list_->UploadItem(i)->GetVideoName();
        return names;
    }
    // Each row has one button, and its effect follows the state: pause, start, continue, retry, or
    // the folder view for a finished upload.
    void Click(const QString& name) { QTest::mouseClick(Row(name)->OperationButton(), Qt::LeftButton); }
    bool WaitState(const QString& name, int state, int timeoutMs = kUploadWaitMs) {
        // The row may not exist yet, or may have been deleted, while polling; the index is tested
        // before the state is read.
        return WaitFor([&] { return RowOf(name) >= 0 && State(name) == state; }, timeoutMs);
    }
    bool WaitShownText(const QString& name, const QString& text) {
        return WaitFor([&] { return RowOf(name) >= 0 && Row(name)->ProgressLabel()->text() == text; },
                       kUploadWaitMs);
    }
    // The record of the row: progress and operation texts.
    QStringList Stored(const QString& name) const {
        UploadRecordFields r;
        if (!RecordOf(Uuid(name), &r)) return {};
        return {Progress(r), Operation(r)};
    }
    // Every record field of the upload, as a map.
    std::map<std::string, QString> Record(const QString& uuid) const {
        UploadRecordFields r;
        if (!RecordOf(uuid, &r)) return {};
        return {{"videoPath", QString::fromStdWString(r.videoPath)}, {"videoByteSize", QString::fromStdWString(r.videoByteSize)},
                {"yunUrl", QString::fromStdWString(r.yunUrl)},       {"uploadProgress", Progress(r)},
                {"uploadState", Operation(r)},                       {"uploadDir", QString::fromStdWString(r.uploadDir)},
                {"pathId", QString::fromStdWString(r.pathId)},       {"params", QString::fromStdWString(r.params)}};
    }
    // The object is named by the upload's uuid, not by the file: with uuid X the key is
    // kYunPath/X.mp4. The second platform's test passes its own folder path.
    std::string KeyOf(const QString& name, const std::string& yunPath = kYunPath) const {
        return yunPath + "/" + Uuid(name).toStdString() + ".mp4";
    }
    void ExpectStored(const QString& name) {
        std::string stored;
        ASSERT_TRUE(TheWorld().store.StoredObject(kBucket, KeyOf(name), &stored)) << name.toStdString();
        // Compared inside EXPECT_TRUE, so a mismatch prints the file name and not the whole
        // contents. The local file must still be in its place.
        EXPECT_TRUE(stored == oss_test::ReadFile(PathOf(name).toStdString())) << name.toStdString();
    }
    // What the progress label and the record showed after each progress report.
    void SeeProgress(const QString& uuid) {
        for (int i = 0; i < list_->UploadCount(); ++i) {
            MyUploadListWidgetItem* row = list_->UploadItem(i);
            if (row->GetVideoUuid() != uuid) continue;
            UploadRecordFields r;
            RecordOf(uuid, &r);
            progress_[uuid].push_back({row->ProgressLabel()->text(), Progress(r)});
        }
    }

    // Declared before list_, so by C++ member order the folder outlives the widget that shows its
    // files.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<InfoListWidget> list_;
    std::map<QString, std::vector<std::pair<QString, QString>>> progress_;
};

// Green marks running and paused uploads, grey waiting and finished ones, red failed ones.
const QString kGreen = QStringLiteral("color: #01b900;");
const QString kGrey = QStringLiteral("color: #999999;");
const QString kRed = QStringLiteral("color: #ff3c3c;");

TEST_F(UploadListTest, TenConfirmedFilesUploadFromTheTopDown) {
    ScriptUploadFolder();
    QStringList names;
    // Width 2 with a zero as fill gives f01 to f10.
    for (int i = 1; i <= 10; ++i) names << QStringLiteral("f%1").arg(i, 2, 10, QLatin1Char('0'));
    // One full part and a tail of 4000 bytes make two parts, hence the two progress reports
    // expected at the end.
    AddFiles(names, kPart + 4000);
    // The first transfer is held at the store while the batch is handed over:
    // one that ended meanwhile would let the next file added start at once.
    ASSERT_TRUE(TheWorld().store.Fault("kind=UploadPart&part=1&action=delay&seconds=3"));
    Upload(names);
    EXPECT_EQ(list_->form()->tabWidget->currentIndex(), 1);
    // The local list's top file (f10) was first in the batch: it ends at the
    // bottom of the upload list, and the top row runs.
    QStringList topDown = names;
    ASSERT_EQ(Names(), topDown);
    EXPECT_EQ(Shown("f01"), (QStringList{U("上传中0%"), kGreen, U("暂停")}));
    EXPECT_EQ(State("f01"), 1);
    // Starts at 1 because f01 at index 0 is the running one; the nine others must wait, in the row
    // and in the record alike.
    for (int i = 1; i < 10; ++i) {
        EXPECT_EQ(Shown(names[i]), (QStringList{U("等待中..."), kGrey, U("开始")})) << i;
        EXPECT_EQ(Stored(names[i]), (QStringList{U("等待中..."), U("开始")})) << i;
    }
    // The first records carry the whole upload.
    const std::map<std::string, QString> first = Record(Uuid("f05"));
    EXPECT_EQ(first.at("videoPath"), PathOf("f05"));
    EXPECT_EQ(first.at("videoByteSize"), QString::number(kPart + 4000));
    EXPECT_EQ(first.at("yunUrl"), QString::fromLatin1(kYunPath));
    EXPECT_EQ(first.at("uploadDir"), U("素材库/C"));
    EXPECT_EQ(first.at("pathId"), QStringLiteral("0001_0002_0003_0004"));
    EXPECT_EQ(first.at("params"), QStringLiteral("pC"));

    for (const QString& name : names) ASSERT_TRUE(WaitState(name, 2)) << name.toStdString();
    DrainReplies();
    // One platform record per upload, in the order of the rows.
    const std::vector<nettest::Recorded> saved = RequestsOf("saveVideo");
    // Fatal on purpose of the loop below, which indexes saved up to 9.
    ASSERT_EQ(saved.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const nettest::Recorded& r = saved[i];
        EXPECT_TRUE(r.problems.empty()) << (r.problems.empty() ? "" : r.problems[0]);
        EXPECT_EQ(r.Field("title"), names[i].toStdString() + ".mp4");
        EXPECT_EQ(r.Field("userId"), kUserId);
        EXPECT_EQ(r.Field("pathId"), "0001_0002_0003_0004");
        EXPECT_EQ(r.Field("yunPath"), KeyOf(names[i]));
        EXPECT_EQ(r.Field("params"), "pC");
        // The time is left empty here, while the second platform's request carries one.
        EXPECT_TRUE(r.Field("videoTime").empty());
        EXPECT_EQ(Shown(names[i]), (QStringList{U("已上传"), kGrey, U("上传目录")}));
        EXPECT_EQ(Stored(names[i]), (QStringList{U("已上传"), U("上传目录")}));
        EXPECT_EQ(LocalMark(names[i]), U("已上传"));
        ExpectStored(names[i]);
        // The progress texts rose to 100, the record in step with the label.
        const auto& seen = progress_[Uuid(names[i])];
        ASSERT_EQ(seen.size(), 2u);
        // Integer division drops the remainder. If kPart were 100000, the first report would read
        // 10000000 / 104000 = 96%.
        EXPECT_EQ(seen[0].first, U("上传中%1%").arg((kPart * 100) / (kPart + 4000)));
        EXPECT_EQ(seen[1].first, U("上传中100%"));
        for (const auto& s : seen) EXPECT_EQ(s.first, s.second);
    }
    EXPECT_FALSE(list_->IsUploading());
    EXPECT_TRUE(YunUploadMgr::GetInstance()->Tasks().empty());
}

TEST_F(UploadListTest, RefusedBatchesQueueNothing) {
    QStringList eleven;
    // One more than the ten files that the test above uploads in a single batch.
    for (int i = 1; i <= 11; ++i) eleven << QStringLiteral("g%1").arg(i);
    AddFiles(eleven, 1000);
    QFile big(PathOf("big"));
    // The size is 2^31 + 1 bytes, one byte over 2 GB and too large for a signed 32-bit integer.
    // Being sparse, the file needs next to no disk space.
    ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(2147483649LL));  // sparse
    big.close();
    list_->AddLocalVideoItem(PathOf("big"), QStringLiteral("00:10:00"), QStringLiteral("2.0GB"), 2147483649LL);
    // A paused upload with the name of a local file. A batch that contains g7 while this row is in
    // the upload list is refused with tip 12.
    UploadListItemInfo paused;
    paused.videoName = QStringLiteral("g7");
    paused.videoUuid = QStringLiteral("7777777777777777777777777777777a");
    paused.uploadState = 0;
    // The order of the cases matters, because what one does to the files and rows stays for the
    // next. The first batch also holds g2 and g7, so it must run before g2 is deleted and before
    // the paused g7 row is added.
    const struct {
        QStringList names;
        const char* removed;
        int tip;
    } cases[] = {
        {eleven, nullptr, 11},
        {{"g1", "g2", "g3"}, "g2", 13},
        {{"g4", "big"}, nullptr, 8},
        {{"g6", "g7", "g8"}, nullptr, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tip);
        if (c.tip == 12) list_->AddUploadItem(paused);
        if (c.removed) {
            ASSERT_TRUE(QFile::remove(PathOf(QString::fromLatin1(c.removed))));
        }
        UncheckAll();
        Check(c.names);
        QTest::mouseClick(list_->form()->uploadButton, Qt::LeftButton);
        EXPECT_EQ(TipKind(), c.tip);
        // These tips only inform, so there is no choice to cancel; the deletion tip in a later
        // test does show the button.
        EXPECT_EQ(Tip()->form()->CancelButton->isVisible(), false);
        // The checks come before the folder dialog: a refused batch doesn't even create it, and so
        // no folder request goes out either.
        EXPECT_EQ(list_->uploadDirDialog(), nullptr);
        CloseTip();
    }
    // The one row is the paused g7 added by hand. It came without a manager task and without a
    // record, so both of those must still be empty.
    EXPECT_EQ(list_->UploadCount(), 1);
    EXPECT_TRUE(YunUploadMgr::GetInstance()->Tasks().empty());
    EXPECT_TRUE(Records().empty());
    EXPECT_TRUE(RequestsOf("getDir").empty());
}

TEST_F(UploadListTest, PauseStartAndContinueLetTheClickedUploadRun) {
    ScriptUploadFolder();
    const QStringList names{"a", "b", "c", "d"};
    // Three equal parts, so one finished part shows as 100 / 3 = 33%.
    AddFiles(names, 3 * kPart);
    // The second part of a, b and c stalls at the store until it is cut off.
    for (int i = 0; i < 3; ++i) {
        // Three faults for the first runs of a, b and c. Upload d and the later continued runs are
        // meant to meet none.
        ASSERT_TRUE(TheWorld().store.Fault("kind=UploadPart&part=2&action=delay&seconds=60"));
    }
    Upload(names);
    ASSERT_EQ(Names(), names);
    const QString afterOne = U("上传中33%");

    // Pausing the running upload starts the topmost waiting one.
    ASSERT_TRUE(WaitShownText("a", afterOne));
    // The click comes while part 2 is stalled, so the progress stands still at 33% and the texts
    // can be compared exactly.
    Click("a");
    // Checked straight after the click without a wait: the pause, its record and the start of b
    // all happen within the click.
    EXPECT_EQ(Shown("a"), (QStringList{U("已暂停33%"), kGreen, U("继续")}));
    EXPECT_EQ(Stored("a"), (QStringList{U("已暂停33%"), U("继续")}));
    EXPECT_EQ(State("b"), 1);
    EXPECT_EQ(Stored("b"), (QStringList{U("上传中0%"), U("暂停")}));
    EXPECT_EQ(State("c"), 6);

    // "开始" on a waiting upload pauses the running one and starts no third.
    ASSERT_TRUE(WaitShownText("b", afterOne));
    Click("c");
    EXPECT_EQ(Shown("b"), (QStringList{U("已暂停33%"), kGreen, U("继续")}));
    EXPECT_EQ(Stored("b"), (QStringList{U("已暂停33%"), U("继续")}));
    EXPECT_EQ(State("c"), 1);
    EXPECT_EQ(State("a"), 0);
    EXPECT_EQ(State("d"), 6);

    // "继续" while another runs and d waits: the other pauses and the
    // clicked one runs, not d.
    ASSERT_TRUE(WaitShownText("c", afterOne));
    Click("a");
    EXPECT_EQ(Shown("c"), (QStringList{U("已暂停33%"), kGreen, U("继续")}));
    EXPECT_EQ(State("a"), 1);
    EXPECT_EQ(State("d"), 6);
    // Asks the manager as well as the row, since the two keep the state separately and must agree
    // that d is still waiting.
    EXPECT_EQ(YunUploadMgr::GetInstance()->TaskState(Uuid("d").toStdString()), 6);
    // a goes on from the store's unfinished upload; then d, the waiting one.
    ASSERT_TRUE(WaitState("a", 2));
    ASSERT_TRUE(WaitState("d", 2));
    DrainReplies();
    // Paused uploads aren't picked up when the queue runs empty; they stay at 0 until someone
    // continues them.
    EXPECT_EQ(State("b"), 0);
    EXPECT_EQ(State("c"), 0);
    EXPECT_FALSE(list_->IsUploading());

    // The paused ones go on when continued.
    for (const char* name : {"b", "c"}) {
        // Each one is finished before the next is clicked, because continuing c while b runs would
        // pause b again.
        Click(name);
        EXPECT_EQ(State(name), 1);
        ASSERT_TRUE(WaitState(name, 2)) << name;
    }
    for (const QString& name : names) ExpectStored(name);
    // One initiation for each of the four files, in spite of the pauses: a continued upload that
    // began anew would raise the count. Pausing doesn't abort the store's upload either.
    EXPECT_EQ(TheWorld().store.Count("InitiateMultipartUpload"), 4);
    EXPECT_EQ(TheWorld().store.Count("AbortMultipartUpload"), 0);
    EXPECT_EQ(RequestsOf("saveVideo").size(), 4u);
}

TEST_F(UploadListTest, FailedTransferShowsRetryAndTheQueueGoesOn) {
    ScriptUploadFolder();
    const QStringList names{"a", "b", "c"};
    AddFiles(names, 3 * kPart);
    // Part 2 of a is the first to match, so a fails with one part already at the store, while b
    // and c go through.
    ASSERT_TRUE(TheWorld().store.Fault("kind=UploadPart&part=2&action=status&status=500"));
    Upload(names);
    ASSERT_TRUE(WaitState("a", 3));
    EXPECT_EQ(Shown("a"), (QStringList{U("上传失败"), kRed, U("重试")}));
    EXPECT_EQ(Stored("a"), (QStringList{U("上传失败"), U("重试")}));
    // The waiting ones go on from the top.
    ASSERT_TRUE(WaitState("b", 2));
    ASSERT_TRUE(WaitState("c", 2));
    const std::vector<nettest::Recorded> saved = RequestsOf("saveVideo");
    // Two records for three files: a failed transfer isn't reported to the platform. That b comes
    // before c shows the order from the top.
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].Field("title"), "b.mp4");

    // A retry of a file that has gone is refused with tip 13.
    ASSERT_TRUE(QFile::rename(PathOf("a"), PathOf("a-away")));
    Click("a");
    EXPECT_EQ(TipKind(), 13);
    // The refused retry must leave the row as it was, so that the same button works once the file
    // is back.
    EXPECT_EQ(State("a"), 3);
    EXPECT_EQ(Shown("a")[2], U("重试"));
    CloseTip();
    ASSERT_TRUE(QFile::rename(PathOf("a-away"), PathOf("a")));
    Click("a");
    // The label begins at 0% again, even though the store already has the first part.
    EXPECT_EQ(Shown("a"), (QStringList{U("上传中0%"), kGreen, U("暂停")}));
    ASSERT_TRUE(WaitState("a", 2));
    ExpectStored("a");
    // The retry continued the store's unfinished upload.
    EXPECT_EQ(TheWorld().store.Count("InitiateMultipartUpload"), 3);
    EXPECT_EQ(Stored("a"), (QStringList{U("已上传"), U("上传目录")}));
}

TEST_F(UploadListTest, DeletingUploadsStopsThemAndForgetsTheirRecords) {
    ScriptUploadFolder();
    // Four equal parts, so the first one finished shows as 25%.
    AddFiles({"a", "b"}, 4 * kPart);
    ASSERT_TRUE(TheWorld().store.Fault("kind=UploadPart&part=2&action=delay&seconds=60"));
    Upload({"a", "b"});
    ASSERT_EQ(Names(), (QStringList{"a", "b"}));
    ASSERT_TRUE(WaitShownText("a", U("上传中25%")));
    // Kept now, because Uuid looks the value up through the row, which is about to go.
    const QString running = Uuid("a");

    // The running upload, checked and deleted: its transfer stops, row and
    // record go, and the waiting one starts.
    Row("a")->SetCheckState(list_->uploadList(), Qt::Checked);
    QTest::mouseClick(list_->form()->allDeleteButton, Qt::LeftButton);
    // Deleting an upload that is still running asks with tip 10; for finished rows further down it
    // is tip 9.
    ASSERT_EQ(TipKind(), 10);
    EXPECT_TRUE(Tip()->form()->CancelButton->isVisible());
    QTest::mouseClick(Tip()->form()->EnsureButton, Qt::LeftButton);
    EXPECT_EQ(Names(), QStringList{"b"});
    EXPECT_TRUE(Record(running).empty());
    // The manager answers -1 for a task that it no longer has.
    EXPECT_EQ(YunUploadMgr::GetInstance()->TaskState(running.toStdString()), -1);
    // The checked row is gone and nothing else is checked, so there is nothing left to delete.
    EXPECT_FALSE(list_->IsDeleteButtonEnabled());
    EXPECT_EQ(State("b"), 1);
    ASSERT_TRUE(WaitState("b", 2));
    DrainReplies();
    EXPECT_EQ(RequestsOf("saveVideo").size(), 1u);
    EXPECT_EQ(TheWorld().store.Count("CompleteMultipartUpload"), 1);
    EXPECT_EQ(Records().size(), 1u);

    // b uploaded twice: deleting one finished row keeps the local mark,
    // deleting the other clears it.
    Upload({"b"});
    ASSERT_EQ(list_->UploadCount(), 2);
    // New uploads are put on top, so index 0 is the second run of b. The name would not tell the
    // two rows apart.
    ASSERT_TRUE(WaitFor([&] { return list_->UploadState(0) == 2; }, kUploadWaitMs));
    EXPECT_EQ(LocalMark("b"), U("已上传"));
    // The mark belongs to the file, not to one upload: after the first deletion a finished row for
    // b remains and the mark stays; after the second there is none and it is cleared.
    for (const bool last : {false, true}) {
        list_->UploadItem(0)->SetCheckState(list_->uploadList(), Qt::Checked);
        QTest::mouseClick(list_->form()->allDeleteButton, Qt::LeftButton);
        ASSERT_EQ(TipKind(), 9);
        QTest::mouseClick(Tip()->form()->EnsureButton, Qt::LeftButton);
        EXPECT_EQ(list_->UploadCount(), last ? 0 : 1);
        EXPECT_EQ(LocalMark("b"), last ? QString() : U("已上传"));
    }
    EXPECT_TRUE(Records().empty());
    // Objects in the store and local files stay.
    EXPECT_TRUE(QFile::exists(PathOf("b")));
    // Deleting the running upload stopped the transfer on this side, without asking the store to
    // abort its unfinished upload.
    EXPECT_EQ(TheWorld().store.Count("AbortMultipartUpload"), 0);
}

TEST_F(UploadListTest, RefusedPlatformRecordLeavesTheRowFailed) {
    ScriptUploadFolder();
    AddFiles({"r1", "r2"}, 1000);
    // Two kinds of bad answer, one for each upload: a reply with code "00" and a broken reply.
    // Which file gets which doesn't matter, as both rows must end the same way.
    ScriptSaveVideo("00");
    ScriptBrokenReply("saveVideo");
    Upload({"r1", "r2"});
    for (const char* name : {"r2", "r1"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(WaitState(name, 3));
        EXPECT_EQ(Shown(name), (QStringList{U("上传失败"), kRed, U("重试")}));
        EXPECT_EQ(Stored(name), (QStringList{U("上传失败"), U("重试")}));
        // The local mark came with the finished transfer, before the refusal.
        EXPECT_EQ(LocalMark(name), U("已上传"));
        // The transfer itself succeeded, so the object is complete at the store although the row
        // says it failed.
        ExpectStored(name);
    }
    EXPECT_EQ(RequestsOf("saveVideo").size(), 2u);
    // A retry uploads the file again and is recorded this time.
    Click("r1");
    ASSERT_TRUE(WaitState("r1", 2));
    EXPECT_EQ(RequestsOf("saveVideo").size(), 3u);
}

TEST_F(UploadListTest, SecondPlatformUploadsInBlocksAndRecordsForTheFolderOwner) {
    ScriptUploadFolder("lumo/u77/video");
    UsePlatform("brivo");
    // Three full blocks and a last one of 123 bytes, so the short final block is covered too.
    AddFiles({"brivo"}, 3 * kBlock + 123);
    Upload({"brivo"});
    ASSERT_TRUE(WaitState("brivo", 2));
    DrainReplies();
    EXPECT_EQ(Shown("brivo"), (QStringList{U("已上传"), kGrey, U("上传目录")}));
    EXPECT_EQ(Stored("brivo"), (QStringList{U("已上传"), U("上传目录")}));
    rapidjson::Document blocks;
    ASSERT_TRUE(TheWorld().platform.BlockUploads(&blocks));
    // The document has one member for each block upload; exactly one means that the file wasn't
    // begun twice.
    ASSERT_TRUE(blocks.IsObject() && blocks.MemberCount() == 1);
    const rapidjson::Value& upload = blocks.MemberBegin()->value;
    ASSERT_TRUE(upload["assembled"].IsObject());
    const std::string bytes = oss_test::ReadFile(PathOf("brivo").toStdString());
    // Size and MD5 of the file the platform put together are compared with the local file, which
    // would show a block that is lost, doubled or out of order.
    EXPECT_EQ(upload["assembled"]["size"].GetInt64(), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(std::string(upload["assembled"]["md5"].GetString()),
              QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5).toHex().toStdString());
    // On this platform the blocks go to the platform itself, so the object store must have seen no
    // request at all.
    EXPECT_TRUE(TheWorld().store.Counts().empty());
    const std::vector<nettest::Recorded> saved = RequestsOf("saveVideo");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(saved[0].problems.empty());
    // This is the u77 of the folder path lumo/u77/video, where the first platform's request
    // carries kUserId.
    EXPECT_EQ(saved[0].Field("userId"), "u77");
    EXPECT_EQ(saved[0].Field("yunPath"), KeyOf("brivo", "lumo/u77/video"));
    // The time differs from run to run, so only its form is checked; exactMatch demands that the
    // whole text fits the pattern.
    EXPECT_TRUE(QRegExp(QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d"))
                    .exactMatch(QString::fromStdString(saved[0].Field("videoTime"))))
        << saved[0].Field("videoTime");
}

TEST_F(UploadListTest, RowsInEveryStateAndTheFolderView) {
    const struct {
        const char* name;
        const char* progress;
        const char* operation;
        int state;
    } rows[] = {
        {"第一课 上传中", "上传中37%", "暂停", 1},  {"第二课 等待", "等待中...", "开始", 6},
        {"第三课 暂停", "已暂停52%", "继续", 0},   {"第四课 失败", "上传失败", "重试", 3},
        {"第五课 已上传", "已上传", "上传目录", 2},
    };
    int n = 0;
    for (const auto& r : rows) {
        UploadListItemInfo info;
        info.videoName = U(r.name);
        // The counter goes up here, before the uuid uses it: the first row gets 10.5MB and a uuid
        // of 31 zeros and a 1.
        info.videoSize = QStringLiteral("%1.5MB").arg(++n * 10);
        info.videoUuid = QStringLiteral("%1").arg(n, 32, 10, QLatin1Char('0'));
        info.progressText = U(r.progress);
        info.operationText = U(r.operation);
        info.uploadState = r.state;
        info.uploadDir = U("素材库/高一/数学/第一章 集合与函数/1.1 集合的概念与表示方法/课堂实录");
        list_->AddUploadItem(info);
    }
    // A stored waiting upload shows no button text until its state comes.
    const QString waiting = Uuid(U("第二课 等待"));
    EXPECT_TRUE(Shown(U("第二课 等待"))[2].isEmpty());
    // Emitted by hand in place of a report from a running upload; these rows have no task behind
    // them.
    emit list_->OnUploadState(waiting, 6, false);
    EXPECT_EQ(Shown(U("第二课 等待")), (QStringList{U("等待中..."), kGrey, U("开始")}));
    EXPECT_EQ(Shown(U("第一课 上传中"))[1], kGreen);
    EXPECT_EQ(Shown(U("第四课 失败"))[1], kRed);
    EXPECT_EQ(Shown(U("第五课 已上传"))[1], kGrey);
    // The finished row takes no more reports.
    emit list_->OnUploadState(Uuid(U("第五课 已上传")), 1, false);
    EXPECT_EQ(Shown(U("第五课 已上传"))[0], U("已上传"));
    // One row is checked so that the saved picture shows that look as well.
    Row(U("第三课 暂停"))->SetCheckState(list_->uploadList(), Qt::Checked);
    QTest::mouseClick(list_->form()->tabButton2, Qt::LeftButton);
    testsupport::Settle();
    testsupport::SaveScreen(list_.get(), QStringLiteral("uploadui_upload_rows"));

    // The finished row's button shows where it went.
    Click(U("第五课 已上传"));
    OutputDilaog* view = list_->outputDialog();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(testsupport::WaitShown(view));
    EXPECT_EQ(view->form()->aboutLabel->text(), U("上传目录"));
    // The folder path is too long for the field: the tool tip keeps it whole, while the field
    // shows it cut, ending in the ellipsis character U+2026.
    EXPECT_EQ(view->form()->videosLineEdit->toolTip(), U("素材库/高一/数学/第一章 集合与函数/1.1 集合的概念与表示方法/课堂实录"));
    EXPECT_TRUE(view->form()->videosLineEdit->text().endsWith(QChar(0x2026)));
    testsupport::Settle();
    testsupport::SaveScreen(view, QStringLiteral("uploadui_folder_view"));
    view->close();
}

}  // namespace
