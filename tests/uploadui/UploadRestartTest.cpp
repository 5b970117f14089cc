// Uploads across a restart of the program: the recording program's main
// window runs in a child process of the test (this program again), uploads a
// recording through its panel and folder dialog and then quits through the
// quit tip, or is killed with SIGKILL; a second child starts the main window
// again on the same data folder, as the next start of the program does. The
// test itself reads the records from the file, never through a store of its
// own (a store keeps what it read).

#include <gtest/gtest.h>

#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <cstdlib>
#include <map>

#include <rapidjson/document.h>

#include "app/core/DataFolder.h"
#include "app/core/IniStores.h"
#include "app/core/StringHelpers.h"
#include "app/core/UserInfoJson.h"
#include "app/files/InfoListWidget.h"
#include "app/files/MyUploadListWidgetItem.h"
#include "app/files/OssAccess.h"
#include "app/files/Ui_UploadDirDialog.h"
#include "app/files/UploadDirDialog.h"
#include "app/files/YunUploadMgr.h"
#include "app/shell/QuitTipDialog.h"
#include "app/widgets/MyPushButton.h"
#include "app/widgets/MyQTreeWidgetItem.h"
#include "platform/oss/OssClient.h"
#include "platform/oss/OssCrc64.h"
#include "tests/support/MainWindowTestAccess.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"
#include "tests/uploadui/UploadWorld.h"

using namespace uploadui;
using testsupport::WaitFor;

namespace {

const char kModeVar[] = "LUMORA_UPLOADUI_MODE";
const char kNameVar[] = "LUMORA_UPLOADUI_NAME";
const char kQuitAtVar[] = "LUMORA_UPLOADUI_QUIT_AT";

QString U(const char* text) { return QString::fromUtf8(text); }

QString VideoFolder() { return testsupport::TestTmpDir() + QStringLiteral("/videos"); }
QString PathOf(const QString& name) { return VideoFolder() + QLatin1Char('/') + name + QStringLiteral(".mp4"); }

MyUploadListWidgetItem* OnlyUpload(InfoListWidget* list) {
    return list && list->UploadCount() == 1 ? list->UploadItem(0) : nullptr;
}

// The records of MyUploadFiles.json as the file holds them: per record
// field name to text.
std::vector<std::map<std::string, QString>> FileRecords() {
    std::vector<std::map<std::string, QString>> out;
    QFile file(GetDataDirRuleA() + QStringLiteral("/MyUploadFiles.json"));
    if (!file.open(QIODevice::ReadOnly)) return out;
    const QByteArray text = file.readAll();
    rapidjson::Document doc;
    doc.Parse(text.constData(), static_cast<size_t>(text.size()));
    if (!doc.IsObject() || !doc.HasMember(kUserId) || !doc[kUserId].IsArray()) return out;
    for (const auto& record : doc[kUserId].GetArray()) {
        std::map<std::string, QString> fields;
        for (const auto& member : record.GetObject()) {
            if (member.value.IsString()) fields[member.name.GetString()] = AnsiToQString(member.value.GetString());
        }
        out.push_back(fields);
    }
    return out;
}

// The children. "quit" and "run": the main window lists the recording; its
// upload button, the folder dialog's "确定"; then quit through the quit tip
// at the given progress, or run until killed. "paused" and "resume": the
// next start, which finds the upload paused and leaves it alone, or takes it
// up by itself and sees it to its end.
TEST(UploadChild, DISABLED_MainWindow) {
    ASSERT_TRUE(IsChild());
    const std::string mode = std::getenv(kModeVar);
    const QString name = QString::fromUtf8(std::getenv(kNameVar));
    if (mode == "paused" || mode == "resume") {
        TestMainWindow w;
        RECMainWindowTestAccess a(&w);
        w.on_ShowMainWindow();
        InfoListWidget* list = a.infoList();
        MyUploadListWidgetItem* row = OnlyUpload(list);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->GetVideoName(), name);
        if (mode == "paused") {
            EXPECT_EQ(row->ProgressLabel()->text(), U("已暂停37%"));
            EXPECT_EQ(row->OperationButton()->text(), U("继续"));
            EXPECT_EQ(list->UploadState(0), 0);
            EXPECT_TRUE(YunUploadMgr::GetInstance()->Tasks().empty());
            // A quiet spell: no transfer starts.
            EXPECT_TRUE(testsupport::QuietFor(1500, [&] { return list->UploadState(0) != 0 || list->IsUploading(); }));
        } else {
            EXPECT_EQ(list->UploadState(0), 1);
            EXPECT_TRUE(WaitFor([&] { return list->UploadState(0) == 2; }, 120000));
            DrainReplies();
            EXPECT_EQ(row->ProgressLabel()->text(), U("已上传"));
        }
        w.ReleaseResource();
        return;
    }
    RECMainWindow w;
    RECMainWindowTestAccess a(&w);
    w.on_ShowMainWindow();
    InfoListWidget* list = a.infoList();
    ASSERT_NE(list, nullptr);
    MyQListWidgetItem* row = nullptr;
    for (int i = 0; i < list->LocalCount(); ++i) {
        if (list->LocalItem(i)->GetVideoName() == name) row = list->LocalItem(i);
    }
    ASSERT_NE(row, nullptr) << "not listed: " << name.toStdString();
    QWidget* rowWidget = list->localList()->itemWidget(row);
    rowWidget->findChild<MyPushButton*>(QStringLiteral("MyPushButton"))->click();
    UploadDirDialog* dialog = list->uploadDirDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(WaitFor(
        [dialog] {
            auto* folder = dynamic_cast<MyQTreeWidgetItem*>(dialog->form()->treeWidget->currentItem());
            return dialog->PendingRequests() == 0 && folder && folder->getCanUpload() == 1;
        },
        30000));
    dialog->form()->EnsureButton->click();
    ASSERT_NE(OnlyUpload(list), nullptr);
    if (mode == "quit") {
        const QString quitAt = QString::fromUtf8(std::getenv(kQuitAtVar));
        ASSERT_TRUE(WaitFor([&] { return OnlyUpload(list)->ProgressLabel()->text() == quitAt; }, 120000));
        testsupport::WhenModal([](QWidget* modal) {
            auto* tip = qobject_cast<QuitTipDialog*>(modal);
            ASSERT_NE(tip, nullptr);
            tip->form()->ensureQuitButton->click();
        });
        w.close();
        FAIL() << "the confirmed quit did not end the process";
    }
    QCoreApplication::exec();
}

class UploadRestartTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetPeers();
        QFile::remove(GetDataDirRuleA() + QStringLiteral("/MyUploadFiles.json"));
        QDir(VideoFolder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(VideoFolder()));
        UserInfoJson::Instance().WriteUserInfo(QStringLiteral("defaultVideoPath"), VideoFolder());
    }
    void TearDown() override {
        if (child_.state() != QProcess::NotRunning) {
            child_.kill();
            child_.waitForFinished(30000);
        }
        testsupport::FlushDeferredDeletes();
    }

    // A recording of that many bytes, known to the main window's list.
    void MakeRecording(const QString& name, int bytes) {
        oss_test::WriteFile(PathOf(name).toStdString(), oss_test::PatternBytes(static_cast<size_t>(bytes), 5));
        VideoFilesIni::Instance().WriteVideoInfo(PathOf(name), QStringLiteral("60"), QString::number(bytes));
    }
    void StartChild(const QString& mode, const QString& name, const QString& quitAt = QString()) {
        QProcessEnvironment env = ChildEnvironment();
        env.insert(QString::fromLatin1(kModeVar), mode);
        env.insert(QString::fromLatin1(kNameVar), name);
        env.insert(QString::fromLatin1(kQuitAtVar), quitAt);
        child_.setProcessEnvironment(env);
        child_.setProcessChannelMode(QProcess::ForwardedChannels);
        child_.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=UploadChild.DISABLED_MainWindow"),
                      QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(child_.waitForStarted(30000));
    }
    // Runs the next start of the program to its end; true when it passed.
    bool Restart(const QString& mode, const QString& name) {
        StartChild(mode, name);
        return child_.waitForFinished(180000) && child_.exitStatus() == QProcess::NormalExit &&
               child_.exitCode() == 0;
    }
    static std::string Key(const QString& uuid) { return std::string(kYunPath) + "/" + uuid.toStdString() + ".mp4"; }

    QProcess child_;
};

TEST_F(UploadRestartTest, QuitAt37PercentComesBackPausedAndWaitsForTheUser) {
    // 8 parts; the 4th stalls, so the upload stands at 37 % when the
    // program quits.
    MakeRecording(QStringLiteral("quit"), 8 * kPart);
    ScriptUploadFolder();
    ASSERT_TRUE(TheWorld().store.Fault("kind=UploadPart&part=4&action=delay&seconds=60"));
    StartChild(QStringLiteral("quit"), QStringLiteral("quit"), U("上传中37%"));
    ASSERT_TRUE(child_.waitForFinished(180000));
    EXPECT_EQ(child_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child_.exitCode(), 0);
    std::vector<std::map<std::string, QString>> records = FileRecords();
    ASSERT_EQ(records.size(), 1u);
    std::map<std::string, QString> record = records[0];
    EXPECT_EQ(record["uploadProgress"], U("已暂停37%"));
    EXPECT_EQ(record["uploadState"], U("继续"));
    EXPECT_EQ(record["videoPath"], PathOf(QStringLiteral("quit")));
    EXPECT_EQ(record["videoByteSize"], QString::number(8 * kPart));
    EXPECT_EQ(record["uploadDir"], U("素材库/C"));
    EXPECT_EQ(record["yunUrl"], QString::fromLatin1(kYunPath));
    const size_t partsSent = TheWorld().store.PartLog().size();
    EXPECT_EQ(partsSent, 4u);

    // The next start shows the upload paused and leaves it alone.
    EXPECT_TRUE(Restart(QStringLiteral("paused"), QStringLiteral("quit")));
    EXPECT_EQ(TheWorld().store.PartLog().size(), partsSent);
    EXPECT_EQ(TheWorld().store.Count("InitiateMultipartUpload"), 1);
    ASSERT_EQ(FileRecords().size(), 1u);
    EXPECT_EQ(FileRecords()[0], record);
}

TEST_F(UploadRestartTest, KilledMidUploadResumesByItselfAfterTheRestart) {
    const QString name = QStringLiteral("killed");
    MakeRecording(name, 7 * kPart + 777);
    ScriptUploadFolder();
    // The sixth part is on its way when the program is killed.
    ASSERT_TRUE(TheWorld().store.Fault("kind=UploadPart&part=6&action=delay&seconds=60"));
    StartChild(QStringLiteral("run"), name);
    // The record has caught up with the fifth part when the kill comes.
    const QString atKill = U("上传中%1%").arg(5LL * kPart * 100 / (7LL * kPart + 777));
    const bool reached = WaitFor(
        [&] {
            const auto records = FileRecords();
            return TheWorld().store.PartLog().size() == 6 && records.size() == 1 &&
                   records[0].at("uploadProgress") == atKill;
        },
        120000);
    ::kill(static_cast<pid_t>(child_.processId()), SIGKILL);
    ASSERT_TRUE(child_.waitForFinished(30000));
    ASSERT_TRUE(reached) << "the child did not reach the sixth part";
    EXPECT_EQ(child_.exitStatus(), QProcess::CrashExit);
    std::vector<std::map<std::string, QString>> records = FileRecords();
    ASSERT_EQ(records.size(), 1u);
    const QString uuid = records[0]["videoUuid"];
    EXPECT_EQ(records[0]["uploadState"], U("暂停"));
    EXPECT_EQ(records[0]["uploadProgress"], atKill);
    EXPECT_EQ(TheWorld().store.Count("InitiateMultipartUpload"), 1);
    EXPECT_TRUE(RequestsOf("saveVideo").empty());

    // The next start takes the running upload up again by itself.
    ASSERT_TRUE(Restart(QStringLiteral("resume"), name));
    EXPECT_EQ(TheWorld().store.Count("InitiateMultipartUpload"), 1);
    EXPECT_EQ(TheWorld().store.Count("AbortMultipartUpload"), 0);
    const std::string file = oss_test::ReadFile(PathOf(name).toStdString());
    std::string stored;
    ASSERT_TRUE(TheWorld().store.StoredObject(kBucket, Key(uuid), &stored));
    EXPECT_TRUE(stored == file);
    oss::RequestOptions options;
    InitOssRequestOptions(&options, false, true);
    oss::KeyValues headers;
    const std::string back = (testsupport::TestTmpDir() + QStringLiteral("/back.bin")).toStdString();
    const oss::Status status = oss::GetObjectToFile(options, kBucket, Key(uuid), back, {}, {}, &headers);
    ASSERT_TRUE(status.IsOk()) << status.errorCode << " " << status.errorMsg;
    EXPECT_EQ(oss::HeaderValue(headers, "x-oss-hash-crc64ecma"), std::to_string(oss::Crc64(0, file.data(), file.size())));
    EXPECT_TRUE(oss_test::ReadFile(back) == file);

    // One platform record with exactly the fields of the upload.
    const std::vector<nettest::Recorded> saved = RequestsOf("saveVideo");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(saved[0].problems.empty()) << (saved[0].problems.empty() ? "" : saved[0].problems[0]);
    std::vector<std::string> fieldNames;
    for (const auto& field : saved[0].fields) fieldNames.push_back(field.first);
    EXPECT_EQ(fieldNames, (std::vector<std::string>{"userId", "params", "salt", "key", "pathId", "yunPath", "title",
                                                    "version", "appName"}));
    EXPECT_EQ(saved[0].Field("userId"), kUserId);
    EXPECT_EQ(saved[0].Field("params"), "pC");
    EXPECT_EQ(saved[0].Field("pathId"), "0001_0002_0003_0004");
    EXPECT_EQ(saved[0].Field("yunPath"), Key(uuid));
    EXPECT_EQ(saved[0].Field("title"), "killed.mp4");
    records = FileRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["uploadProgress"], U("已上传"));
    EXPECT_EQ(records[0]["uploadState"], U("上传目录"));
}

}  // namespace
