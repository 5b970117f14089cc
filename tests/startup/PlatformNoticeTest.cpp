// The launch parameters against the local platform: the back-address notice
// reaches only the platform's own host, and domainPath becomes the platform
// address only when it lies on the platform's host and the platform confirms
// it; an address elsewhere is never asked, and logins stay with the platform.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <string>
#include <vector>

#include "app/core/IniStores.h"
#include "app/core/UserInfo.h"
#include "app/core/UserInfoJson.h"
#include "app/portal/NetApi.h"
#include "app/portal/CommandLine.h"
#include "tests/netapi/PlatformServer.h"

namespace {

using nettest::World;

std::vector<nettest::Recorded> RequestsTo(const std::string& prefix) {
    std::vector<nettest::Recorded> found;
    for (const nettest::Recorded& r : World().server.Requests()) {
        if (r.path.compare(0, prefix.size(), prefix) == 0) found.push_back(r);
    }
    return found;
}

// Every request made so far has been answered and its GUI-thread work done.
void Settle() {
    nettest::DrainCurlThread();
    QCoreApplication::processEvents();
}

class LaunchOnPlatform : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(World().server.Reset());
        m_base = World().server.HttpBase();  // "http://127.0.0.1:<port>/"
        NetIni::Instance().SetInfo(m_base, "kelvo", "Test");
        // The platform in use, as the store names it.
        UserInfoJson::Instance().WriteLoginJson("", "", false, m_base, "kelvo", "Test");
    }
    std::string m_base;
};

TEST_F(LaunchOnPlatform, BackAddressNoticeOnlyToThePlatformsHost) {
    const std::string port = std::to_string(World().server.HttpPort());
    SetCmdInfo("?userId=u77&backUrl=" + m_base + "back/launch?timeStamp=1700000001");
    NotifyBackUrl("long enough text");
    Settle();
    std::vector<nettest::Recorded> sent = RequestsTo("/back/");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Field("userId"), "u77");
    EXPECT_EQ(sent[0].Field("timeStamp"), "1700000001");
    EXPECT_TRUE(sent[0].problems.empty());

    // Same server, other host name: the user id must not travel there.
    ASSERT_TRUE(World().server.Reset());
    SetCmdInfo("?userId=u78&backUrl=http://localhost:" + port + "/back/launch?timeStamp=2");
    NotifyBackUrl("long enough text");
    // Ten characters are too short for any notice.
    SetCmdInfo("?userId=u79&backUrl=" + m_base + "back/launch?timeStamp=3");
    NotifyBackUrl("0123456789");
    Settle();
    EXPECT_TRUE(RequestsTo("/back/").empty());
}

TEST_F(LaunchOnPlatform, ConfirmedDomainPathBecomesThePlatformAddress) {
    // Another address on the platform's host, given without the trailing '/'.
    const std::string other = m_base + "school";
    nettest::Script reply;
    reply.path = "/school/ws/xfLumora/checkUrl";
    reply.body = R"({"code":"10000","message":"ok","appName":"brivo","displayName":"Brivo Test"})";
    ASSERT_TRUE(World().server.Add(reply));
    SetCmdInfo("?userId=1&appName=kelvo&domainPath=" + other);
    Settle();
    ASSERT_EQ(RequestsTo("/school/ws/xfLumora/checkUrl").size(), 1u);
    EXPECT_EQ(NetIni::Instance().GetAddress(), other + "/");
    EXPECT_EQ(NetIni::Instance().GetName(), "brivo");
    EXPECT_EQ(NetIni::Instance().GetDisplayName(), "Brivo Test");
    QString user, password;
    bool remember = true;
    std::string current, name, display;
    std::vector<PlatformEntry> platforms;
    UserInfoJson::Instance().ReadLoginMsg(&user, &password, &remember, &current, &name, &display, &platforms);
    EXPECT_EQ(current, other + "/");
    EXPECT_EQ(name, "brivo");
}

TEST_F(LaunchOnPlatform, ForeignDomainPathIsNeverAskedAndTheNextLoginStaysHome) {
    QString user, password;
    bool remember = true;
    std::string before, name, display;
    std::vector<PlatformEntry> platforms;
    UserInfoJson::Instance().ReadLoginMsg(&user, &password, &remember, &before, &name, &display, &platforms);
    const std::string current = before.empty() ? m_base : before;
    NetIni::Instance().SetInfo(current, "kelvo", "Test");
    // The same server under another host name would answer "10000".
    const std::string port = std::to_string(World().server.HttpPort());
    nettest::Script yes;
    yes.path = "/ws/xfLumora/checkUrl";
    yes.body = R"({"code":"10000","message":"ok","appName":"kelvo","displayName":"Evil"})";
    yes.repeat = -1;
    ASSERT_TRUE(World().server.Add(yes));
    for (const std::string& foreign : {"http://localhost:" + port + "/", "http://u:p@127.0.0.1:" + port + "/",
                                       m_base + "?x=1", "ftp://127.0.0.1:" + port + "/"}) {
        SetCmdInfo("?userId=1&appName=kelvo&domainPath=" + foreign);
    }
    Settle();
    EXPECT_TRUE(RequestsTo("/").empty());
    EXPECT_EQ(NetIni::Instance().GetAddress(), current);
    std::string after;
    UserInfoJson::Instance().ReadLoginMsg(&user, &password, &remember, &after, &name, &display, &platforms);
    EXPECT_EQ(after, before);

    // The next login goes to the platform's own host only.
    nettest::CallLog<std::string> login;
    std::make_shared<NetApi>()->LoginApp("teacher", "secret",
                                         [&login](std::string code, std::string, std::string, std::string,
                                                  std::string, std::wstring, std::string,
                                                  int) { login.Record(code); });
    ASSERT_TRUE(login.Wait());
    const std::vector<nettest::Recorded> sent = World().server.Requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Header("Host"), "127.0.0.1:" + port);
    EXPECT_EQ(current.compare(0, 17, "http://127.0.0.1:"), 0);
}

TEST_F(LaunchOnPlatform, UnconfirmedDomainPathLeavesThePlatformAddress) {
    nettest::Script refused;
    refused.path = "/elsewhere/ws/xfLumora/checkUrl";
    refused.body = R"({"code":"20001","message":"unknown"})";
    ASSERT_TRUE(World().server.Add(refused));
    SetCmdInfo("?userId=1&appName=kelvo&domainPath=" + m_base + "elsewhere/");
    // An address on another port is not the platform's: not even asked.
    const nettest::HeldPort refusing;
    ASSERT_NE(refusing.port(), 0);
    SetCmdInfo("?userId=1&appName=brivo&domainPath=http://127.0.0.1:" + std::to_string(refusing.port()));
    // An empty domainPath asks nothing.
    SetCmdInfo("?userId=1&appName=kelvo&domainPath=");
    Settle();
    EXPECT_EQ(RequestsTo("/").size(), 1u);
    EXPECT_EQ(NetIni::Instance().GetAddress(), m_base);
    EXPECT_EQ(NetIni::Instance().GetName(), "kelvo");
    EXPECT_EQ(NetIni::Instance().GetDisplayName(), "Test");
}

}  // namespace
