/*
 * Holds the fixtures that the settings-dialog tests share: one World with a local platform server
 * and object store, helpers that script replies and read back recorded requests, and helpers that
 * drive a SetDialog. A global test environment, registered while statics are initialised, starts
 * both servers before the first test and stops them after the last. A test typically resets the
 * peers, scripts replies, loads a dialog, runs an edit, then inspects the requests. Scripts and
 * requests live in the shared servers, so they carry over between tests until ResetPeers.
 */
#include "tests/settings/SettingsWorld.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "app/core/DataFolder.h"
#include "app/core/IniStores.h"
#include "app/core/TextCoding.h"
#include "app/core/UserInfo.h"
#include "app/core/WorkerThreads.h"
#include "app/files/OssAccess.h"
#include "app/files/OssSettings.h"
#include "app/portal/NetSettings.h"
#include "app/settings/SetDialog.h"
#include "app/widgets/LmTipDialog.h"
#include "tests/peers/LocalPeers.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"

namespace settingstest {

World& TheWorld() {
    static World world;
    return world;
}

void UsePlatform(const std::string& name) {
    NetIni::Instance().SetInfo(TheWorld().platform.HttpBase(), name, "Test");
}

// A failed ASSERT returns from this helper only, so the calling test goes on unless it checks for
// fatal failures itself.
void ResetPeers() {
    ASSERT_TRUE(TheWorld().platform.Reset());
    ASSERT_TRUE(TheWorld().store.Reset());
    UsePlatform("kelvo");
}

void ScriptMarkList(const std::string& schemesJson) {
    nettest::Script script;
    script.path = "/ws/xfLumora/getWaterMark";
    script.body = R"({"code":"10000","message":"ok","seccess":)" + schemesJson + "}";
    ASSERT_TRUE(TheWorld().platform.Add(script));
}

void ScriptEdit(const std::string& code, const std::string& markId) {
    nettest::Script script;
    script.path = "/ws/xfLumora/editWaterMark";
    // markId goes in unquoted: "10000" and "7" give {"code":"10000","message":"m","markId":7}. An
    // empty markId drops the whole key, as a key without a value would not be JSON.
    script.body = R"({"code":")" + code + R"(","message":"m")" +
                  (markId.empty() ? std::string() : R"(,"markId":)" + markId) + "}";
    ASSERT_TRUE(TheWorld().platform.Add(script));
}

void ScriptHeldEdit(const std::string& markId, int delayMs) {
    nettest::Script script;
    script.path = "/ws/xfLumora/editWaterMark";
    script.body = R"({"code":"10000","message":"ok","markId":)" + markId + "}";
    script.delayMs = delayMs;
    ASSERT_TRUE(TheWorld().platform.Add(script));
}

std::vector<nettest::Recorded> RequestsOf(const std::string& endpoint) {
    std::vector<nettest::Recorded> found;
    for (const nettest::Recorded& r : TheWorld().platform.Requests()) {
        if (r.path == "/ws/xfLumora/" + endpoint) found.push_back(r);
    }
    return found;
}

void DrainRequests() {
    // Shared and atomic: the worker thread sets it, possibly after a timed-out wait has already
    // left this function.
    auto done = std::make_shared<std::atomic<bool>>(false);
    ASSERT_TRUE(PostToCurlThread([done] { done->store(true); }));
    ASSERT_TRUE(testsupport::WaitFor([&] { return done->load(); }, 30000));
}

std::vector<nettest::Recorded> UploadsToPlatform() {
    std::vector<nettest::Recorded> found;
    for (const nettest::Recorded& r : TheWorld().platform.Requests()) {
        if (r.path == "/upload/recordToolUpload.htm") found.push_back(r);
    }
    return found;
}

std::unique_ptr<SetDialog> LoadedDialog(IMarkBoard* board) {
    auto dialog = std::make_unique<SetDialog>(nullptr, nullptr, board);
    // EXPECT rather than ASSERT, which cannot be used in a function returning a value; after a
    // timeout the caller still gets a dialog, without its data.
    EXPECT_TRUE(testsupport::WaitFor([&] { return dialog->IsServerDataLoaded(); }, 30000));
    return dialog;
}

bool RunEdit(const std::function<void(SetDialog::MarkEditFinished finished)>& start) {
    // Counted, not flagged, so that a second report shows up. Shared ownership keeps a report
    // arriving after the timeout from writing to a dead stack frame.
    auto reports = std::make_shared<int>(0);
    auto done = std::make_shared<bool>(false);
    start([reports, done](bool took) {
        ++*reports;
        *done = took;
    });
    // Never inside the call: the report comes through the event loop.
    EXPECT_EQ(*reports, 0);
    EXPECT_TRUE(testsupport::WaitFor([&] { return *reports > 0; }, 40000)) << "no report";
    // Gives a wrongly repeated report the chance to arrive before the count is checked.
    testsupport::Settle();
    EXPECT_EQ(*reports, 1);
    return *done;
}

void ExpectEditNotice(SetDialog* dialog, const char* title, const char* reason) {
    LmTipDialog* tip = dialog->GetMarkEditTip();
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->isVisible());
    EXPECT_EQ(tip->form()->tipTextLabe->text(), QString::fromUtf8(title));
    EXPECT_EQ(tip->form()->supplementLabel->text(), QString::fromUtf8(reason));
    tip->form()->EnsureButton->click();
    EXPECT_FALSE(tip->isVisible());
}

QString FreshImageFolder() {
    QString folder;
    SetDialog::GetWaterMarkDir(folder);
    // Deletes everything below the folder, so nothing a test wants to keep may be there.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    return folder;
}

bool WritePicture(const QString& path, int w, int h, const char* colour) {
    QImage image(w, h, QImage::Format_RGB32);
    // A QImage of a given size starts with uninitialised pixels, so the fill must cover it before
    // saving.
    image.fill(QColor(QLatin1String(colour)));
    return image.save(path);
}

namespace {

class SettingsEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        testsupport::TestApp();
        // Otherwise closing a test's last window would ask the application to quit.
        QApplication::setQuitOnLastWindowClosed(false);
        m_http.Start();
        World& world = TheWorld();
        peers::StartPeers(&world.platform, &world.store, world.signSuffix, kBucket);

        CUserInfo::Instance().SetUserId(kUserId);
        CUserInfo::Instance().SetWaterMarkPath(kWaterMarkPath);
        CUserInfo::Instance().SetRealName(L"王老师");
        UsePlatform("kelvo");
    }

    void TearDown() override {
        TheWorld().store.Stop();
        TheWorld().platform.Stop();
        m_http.Stop();
    }

private:
    peers::HttpSetup m_http;
};

// The comma expression turns the registration into an initialiser. GoogleTest owns the environment
// and deletes it.
const bool kInstalled = (::testing::AddGlobalTestEnvironment(new SettingsEnvironment), true);

}  // namespace

}  // namespace settingstest
