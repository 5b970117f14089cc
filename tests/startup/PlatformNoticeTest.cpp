// The launch parameters against the local platform: the back-address notice
// reaches only the platform's own host, and domainPath becomes the platform
// address only when the platform confirms it.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <string>
#include <vector>

#include "app/core/IniStores.h"
#include "app/core/UserInfo.h"
#include "app/core/UserInfoJson.h"
#include "app/shell/CommandLine.h"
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
    // The server's own address, given without the trailing '/'.
    const std::string other = "http://localhost:" + std::to_string(World().server.HttpPort());
    nettest::Script reply;
    reply.path = "/ws/xfLumora/checkUrl";
    reply.body = R"({"code":"10000","message":"ok","appName":"brivo","displayName":"Brivo Test"})";
    ASSERT_TRUE(World().server.Add(reply));
    SetCmdInfo("?userId=1&appName=kelvo&domainPath=" + other);
    Settle();
    ASSERT_EQ(RequestsTo("/ws/xfLumora/checkUrl").size(), 1u);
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

TEST_F(LaunchOnPlatform, UnconfirmedDomainPathLeavesThePlatformAddress) {
    nettest::Script refused;
    refused.path = "/elsewhere/ws/xfLumora/checkUrl";
    refused.body = R"({"code":"20001","message":"unknown"})";
    ASSERT_TRUE(World().server.Add(refused));
    SetCmdInfo("?userId=1&appName=kelvo&domainPath=" + m_base + "elsewhere/");
    // An unreachable address fails the same way.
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
