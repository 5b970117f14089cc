/*
 * Gives each panel test its own URL prefix on the login test server and its own video folder, both
 * named after the running test. The constructor resets the server and fills the settings
 * singletons before it opens the main window; the destructor closes that window, then sets the
 * user type to -1. Request queries walk the server's log anew on every call.
 */
#include "tests/panels/PanelsSession.h"

#include <gtest/gtest.h>

#include <QDir>

#include "app/core/IniStores.h"
#include "app/core/UserInfo.h"
#include "app/portal/NetSettings.h"
#include "app/record/Mp4RecordMgr.h"
#include "platform/text/GbkCodec.h"
#include "tests/login/LoginTestEnv.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/Waits.h"

namespace panelstest {

void InitOnce() {
    // The static's initialiser runs on the first call only, so later sessions keep these timeouts.
    static bool once = [] {
        testsupport::InitRecording();
        NetSettings::Instance().SetRequestTimeoutMs(30000);
        NetSettings::Instance().SetReceiveTimeoutMs(30000);
        return true;
    }();
    (void)once;
}

Session::Session(int userType) {
    InitOnce();
    EXPECT_TRUE(logintest::ResetServer());
    // current_test_info() is null outside a running test, so a Session must be made inside one.
    // For a test named Foo the prefix is "Foo/" and Api("x") gives "/Foo/ws/xfLumora/x".
    m_prefix = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "/";
    NetIni::Instance().SetInfo(logintest::HttpBase(m_prefix), "kelvo", plat::Utf8ToGbk("测试学校"));
    CUserInfo::Instance().SetUserId("u1");
    CUserInfo::Instance().SetUserType(userType);
    m_dir = QString::fromStdString(logintest::TestRoot()) + "/" + QString::fromStdString(m_prefix);
    QDir(m_dir).removeRecursively();
    QDir().mkpath(m_dir);
    m_window = testsupport::OpenMainWindow(m_dir, QRect(220, 160, 646, 486));
}

Session::~Session() {
    EXPECT_TRUE(testsupport::CloseRecordingWindow(m_window));
    CUserInfo::Instance().SetUserType(-1);
}

std::string Session::Api(const char* endpoint) const { return "/" + m_prefix + "ws/xfLumora/" + endpoint; }

int Session::Seen(const char* endpoint) const {
    const std::string path = Api(endpoint);
    int count = 0;
    for (const logintest::Seen& seen : logintest::Requests()) count += seen.path == path ? 1 : 0;
    return count;
}

std::string Session::LastField(const char* endpoint, const char* field) const {
    const std::string path = Api(endpoint);
    std::string value;
    for (const logintest::Seen& seen : logintest::Requests()) {
        if (seen.path != path) continue;
        // Cleared for each match, so a last request without the field gives an empty string, not
        // an older request's value.
        value.clear();
        for (const auto& f : seen.fields) {
            if (f.first == field) value = f.second;
        }
    }
    return value;
}

bool Session::AddReply(const char* endpoint, int delayMs, const char* body) {
    logintest::Reply reply;
    reply.path = Api(endpoint);
    reply.body = body;
    reply.delayMs = delayMs;
    return logintest::AddReply(reply);
}

void Session::EndRecording() {
    m_window->EndRecordFromMiniWidget();
    RECMainWindowTestAccess a(m_window.get());
    // An empty path is taken as the end of optimising; a timeout after 60 s fails the test but
    // does not stop it.
    EXPECT_TRUE(testsupport::WaitFor([&] { return a.optimisePath().isEmpty(); }, 60000));
}

int Session::State() { return CMp4RecordMgr::Instance()->GetRecordState(); }

}  // namespace panelstest
