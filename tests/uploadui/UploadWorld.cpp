/*
 * Sets up and scripts the surroundings the upload tests run in. A global test environment starts
 * the HTTP thread and, in the parent process, the platform server and object store held by one
 * shared World; a child process takes the platform's address and the sign suffix from its
 * environment variables instead. Tests reset the peers first, then queue scripted replies, drive
 * the application, and finally read back the recorded requests or the upload records. ResetPeers
 * also restores the platform setting and the session user, so one test's choices do not leak into
 * the next.
 */
#include "tests/uploadui/UploadWorld.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>

#include "app/core/IniStores.h"
#include "app/core/TextCoding.h"
#include "app/core/UploadFilesJson.h"
#include "app/core/UserInfo.h"
#include "app/files/UploadDirDialog.h"
#include "app/portal/NetSettings.h"
#include "tests/peers/LocalPeers.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"

namespace uploadui {

namespace {

const char kChildVar[] = "LUMORA_UPLOADUI_CHILD";
const char kPlatformVar[] = "LUMORA_UPLOADUI_PLATFORM";
const char kSignVar[] = "LUMORA_UPLOADUI_SIGN";

// Quotes text as a JSON string: a"b becomes "a\"b". Only quotes and backslashes are escaped, so
// UTF-8 passes through unchanged and callers must not pass control characters.
std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The child's own World has no running server, so its address has to come from the parent.
std::string PlatformAddress() {
    if (IsChild()) return std::getenv(kPlatformVar) ? std::getenv(kPlatformVar) : "";
    return TheWorld().platform.HttpBase();
}

}  // namespace

World& TheWorld() {
    static World world;
    return world;
}

// Only the presence of the variable counts; an empty value still marks a child.
bool IsChild() { return std::getenv(kChildVar) != nullptr; }

QProcessEnvironment ChildEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildVar), QStringLiteral("1"));
    // Read at call time, so the platform server must already be running when a child's environment
    // is built.
    env.insert(QString::fromLatin1(kPlatformVar), QString::fromStdString(TheWorld().platform.HttpBase()));
    env.insert(QString::fromLatin1(kSignVar), QString::fromStdString(TheWorld().signSuffix));
    return env;
}

void UsePlatform(const std::string& name) { NetIni::Instance().SetInfo(PlatformAddress(), name, "Test"); }

void ResetPeers() {
    // A failed assertion returns from this function alone: the steps below are skipped, but the
    // calling test goes on unless it checks for the failure.
    ASSERT_TRUE(TheWorld().platform.Reset());
    ASSERT_TRUE(TheWorld().store.Reset());
    UsePlatform("kelvo");
    CUserInfo::Instance().SetUserId(kUserId);
    CUserInfo::Instance().SetPathId("");
}

std::string Dir(const std::string& pathId, const std::string& name, int canUpload, const std::string& yunPath,
                const std::string& params) {
    return "{\"pathId\":" + JsonText(pathId) + ",\"dirName\":" + JsonText(name) +
           ",\"canUpload\":" + std::to_string(canUpload) + ",\"yunPath\":" + JsonText(yunPath) +
           ",\"params\":" + JsonText(params) + "}";
}

void ScriptDir(const std::string& code, int haveGradeSubject, const std::vector<std::string>& dirs) {
    std::string list;
    // The comma goes before every entry but the first, so two folders give [a,b] and no folders
    // give an empty list.
    for (const std::string& dir : dirs) list += (list.empty() ? "" : ",") + dir;
    nettest::Script script;
    script.path = "/ws/xfLumora/getDir";
    script.body = "{\"code\":" + JsonText(code) + ",\"message\":\"m\",\"haveGradeSubject\":" +
                  std::to_string(haveGradeSubject) + ",\"infos\":{\"seccess\":[" + list + "]}}";
    ASSERT_TRUE(TheWorld().platform.Add(script));
}

void ScriptUploadFolder(const std::string& yunPath) {
    // The order matters: the first getDir request gets the top level, the second the list below
    // it.
    ScriptDir("10000", 1, {Dir("0001", "素材库", 0, "", "p0")});
    ScriptDir("10000", 1, {Dir("0001_0002_0003_0004", "C", 1, yunPath, "pC")});
}

void ScriptBrokenReply(const std::string& endpoint) {
    nettest::Script script;
    script.path = "/ws/xfLumora/" + endpoint;
    script.body = "<html>busy</html>";
    script.contentType = "text/html";
    ASSERT_TRUE(TheWorld().platform.Add(script));
}

void ScriptSaveVideo(const std::string& code) {
    nettest::Script script;
    script.path = "/ws/xfLumora/saveVideo";
    script.body = "{\"code\":" + JsonText(code) + ",\"message\":\"refused\"}";
    ASSERT_TRUE(TheWorld().platform.Add(script));
}

std::vector<nettest::Recorded> RequestsOf(const std::string& endpoint) {
    std::vector<nettest::Recorded> found;
    for (const nettest::Recorded& r : TheWorld().platform.Requests()) {
        if (r.path == "/ws/xfLumora/" + endpoint) found.push_back(r);
    }
    return found;
}

std::vector<std::vector<std::string>> DirRequests() {
    std::vector<std::vector<std::string>> out;
    for (const nettest::Recorded& r : RequestsOf("getDir")) {
        out.push_back({r.Field("pathId"), r.Field("subDirLevel"), r.Field("params")});
    }
    return out;
}

std::vector<UploadRecordFields> Records() { return UploadFilesJson::Instance().ReadJson(kUserId); }

// Without a match, *out keeps its former contents, so check the result before using it.
bool RecordOf(const QString& uuid, UploadRecordFields* out) {
    for (const UploadRecordFields& r : Records()) {
        if (QString::fromStdWString(r.videoUuid) == uuid) {
            *out = r;
            return true;
        }
    }
    return false;
}

QString Progress(const UploadRecordFields& r) { return QString::fromStdWString(r.uploadProgress); }
QString Operation(const UploadRecordFields& r) { return QString::fromStdWString(r.uploadState); }

bool WaitDialogIdle(UploadDirDialog* dialog, int timeoutMs) {
    return testsupport::WaitFor([dialog] { return dialog->PendingRequests() == 0; }, timeoutMs);
}

void DrainReplies() {
    // Shared with the posted callback, so the promise still exists if the wait times out and the
    // callback runs later.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> future = done->get_future();
    // When posting fails there is nothing to wait for. A timeout is not reported either; both
    // cases go on to serve the GUI events.
    if (PostToCurlThread([done] { done->set_value(); })) future.wait_for(std::chrono::seconds(30));
    testsupport::Settle();
}

namespace {

class UploadEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        testsupport::TestApp();
        // Closing a test's last window must not end the application while later tests still need
        // it.
        QApplication::setQuitOnLastWindowClosed(false);
        m_http.Start();
        World& world = TheWorld();
        if (IsChild()) {
            const char* sign = std::getenv(kSignVar);
            // The child must use the parent's suffix, since the parent's server was started with
            // it.
            world.signSuffix = sign ? sign : "";
            NetSettings::Instance().SetSignSuffix(world.signSuffix);
        } else {
            peers::StartPeers(&world.platform, &world.store, world.signSuffix, kBucket);
        }
        CUserInfo::Instance().SetUserId(kUserId);
        // Comes after the peers are started because the parent reads the server's address here.
        UsePlatform("kelvo");
    }

    void TearDown() override {
        // The peers belong to the parent; a child ending must leave them running for the restart
        // that follows.
        if (!IsChild()) {
            TheWorld().store.Stop();
            TheWorld().platform.Stop();
        }
        m_http.Stop();
    }

private:
    peers::HttpSetup m_http;
};

// The initializer registers the environment before main runs the tests; the comma expression
// merely yields a value to store. GoogleTest takes ownership of the object and deletes it.
const bool kInstalled = (::testing::AddGlobalTestEnvironment(new UploadEnvironment), true);

}  // namespace

}  // namespace uploadui
