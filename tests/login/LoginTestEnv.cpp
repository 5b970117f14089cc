/*
 * Brings up one local platform, the HTTP worker thread and empty data folders for the whole run,
 * and gives the tests short calls to script replies and read back requests. The environment
 * registers itself during static initialisation; its set-up runs before the first test and its
 * tear-down after the last. All helpers for the platform work on the same server object, so
 * scripted replies and recorded requests carry over from test to test unless a test resets them.
 */
#include "tests/login/LoginTestEnv.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>

#include "TraceLog.h"
#include "app/core/TextCoding.h"
#include "app/core/WorkerThreads.h"
#include "app/portal/NetSettings.h"
#include "platform/sys/SysInfo.h"
#include "platform/text/GbkCodec.h"
#include "tests/netapi/PlatformServer.h"
#include "tests/support/PlatformPeer.h"
#include "tests/support/Screens.h"
#include "tests/support/TestApp.h"
#include "tests/support/TraceLines.h"
#include "tests/support/Waits.h"

namespace logintest {

namespace fs = std::filesystem;

namespace {

// Shared by the environment, which starts and stops it, and the free functions below, whose ports
// are meaningful only after the set-up.
nettest::PlatformServer g_server;

class LoginEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const fs::path root = TestRoot();
        fs::remove_all(root / "data");
        fs::remove_all(root / "config");
        fs::create_directories(root / "data");
        fs::create_directories(root / "config");
        // Set before the application object and the stores come into use, so that their files land
        // in the test folder and not in the user's own.
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        testsupport::TestApp();
        QCoreApplication::setApplicationName(QStringLiteral("Lumora"));

        // Must come before the worker thread starts, as curl's global set-up is not safe beside
        // other threads in every build.
        ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
        m_curl = std::make_unique<CurlThread>(kCurlThreadId, "Curl http thread");
        ASSERT_TRUE(m_curl->Start());

        nettest::TestCerts certs;
        // A fatal failure inside a called function ends only that function; the macro makes the
        // set-up stop here too.
        ASSERT_NO_FATAL_FAILURE(testsupport::StartTestPlatform(&g_server, "server", "lgn", &certs));
        NetSettings& settings = NetSettings::Instance();
        settings.SetCaFile(certs.ca.string());
        settings.SetConsentHost("127.0.0.1:" + std::to_string(g_server.HttpsPort()));
        settings.SetTermsHost("terms.example");
    }

    void TearDown() override {
        g_server.Stop();
        // The thread has to be gone before curl's global clean-up takes away what it uses.
        m_curl.reset();
        curl_global_cleanup();
    }

private:
    std::unique_ptr<CurlThread> m_curl;
};

// The initialiser is there for its side effect, registering before main runs the tests. The
// framework takes ownership and deletes the environment.
const bool kInstalled = (::testing::AddGlobalTestEnvironment(new LoginEnvironment), true);

}  // namespace

std::string TestRoot() {
    return testsupport::TestTmpDir().toStdString();
}

std::string HttpBase(const std::string& prefix) {
    return g_server.HttpBase() + prefix;
}

int HttpPort() {
    return g_server.HttpPort();
}

int HttpsPort() {
    return g_server.HttpsPort();
}

bool AddReply(const Reply& reply) {
    nettest::Script script;
    script.path = reply.path;
    script.status = reply.status;
    script.body = reply.body;
    script.delayMs = reply.delayMs;
    return g_server.Add(script);
}

bool ResetServer() {
    return g_server.Reset();
}

std::vector<Seen> Requests() {
    std::vector<Seen> list;
    for (const nettest::Recorded& recorded : g_server.Requests()) {
        list.push_back(Seen{recorded.path, recorded.query, recorded.problems, recorded.fields});
    }
    return list;
}

bool WaitUntil(const std::function<bool()>& done, int limitMs) {
    return testsupport::WaitFor(done, limitMs);
}

bool SaveScreenshot(QWidget* widget, const std::string& name) {
    return !testsupport::SaveScreen(widget, QString::fromStdString(name)).isNull();
}

std::vector<std::string> LoggedLines() { return testsupport::TraceLines("lumo - login test flush"); }

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

std::string G(const char* utf8) {
    return plat::Utf8ToGbk(utf8);
}

}  // namespace logintest
