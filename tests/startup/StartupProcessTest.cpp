// Start-up decisions with real processes of the program and the updater on
// the test display: a first launch opens its window, later launches forward
// to it (or not) and end, the updater's command words skip the update check,
// and a newer published release hands over to the updater with the exact
// argument. Each test runs the programs from a folder of its own (copies of
// the deliverables, so that their program folder, trace logs and settings are
// the test's) as a user with a home and runtime folder of its own.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/files/OssAccess.h"
#include "tests/oss/HttpIoEnvironment.h"
#include "tests/oss/StoreTest.h"
#include "tests/startup/StartupTestSupport.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/Waits.h"

namespace {

namespace fs = std::filesystem;
using namespace startup_test;

constexpr char kReceived[] = "lumo - RECMainWindow::nativeEvent() receive WM_COPYDATA cmdLine=";

// The checks read the programs' trace logs: every 20 ms is often enough.
bool WaitFor(const std::function<bool()>& done, int limitMs) { return testsupport::WaitFor(done, limitMs, 20); }

bool Contains(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

::testing::Environment* const g_httpIo = ::testing::AddGlobalTestEnvironment(new oss_test::HttpIoEnvironment);

class Startup : public oss_test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        if (HasFatalFailure()) return;
        // Short folder names: the instance socket's path must stay short.
        static int serial = 0;
        m_root = oss_test::FreshDir("c" + std::to_string(++serial));
        ASSERT_TRUE(m_run.Prepare(m_root, {"Lumora", "Lumora_update"}));
        m_app = m_run.AppDir();
        WriteVersionIni(m_app / "lumora_cur_info.ini", "1.0.0");
        oss_test::InstallPublicKey(TestKey(), m_app);
        ASSERT_TRUE(ConfigureStore(*s_store, m_root / "data"));
    }

    void TearDown() override { m_run.StopAll(); }

    QProcess* Launch(const std::string& argument) {
        QProcess* process = m_run.Launch("Lumora", QStringList{QString::fromStdString(argument)});
        m_pids[process] = process->processId();  // 0 once it has ended
        return process;
    }

    // A first instance that runs its window and listens for later launches.
    QProcess* LaunchFirst(const std::string& argument) {
        QProcess* first = Launch(argument);
        const fs::path socket = m_root / "run" / "Lumora" / "LumoraRunOneInstance";
        EXPECT_TRUE(WaitFor([&] { return fs::exists(socket) || first->state() == QProcess::NotRunning; }, 60000));
        EXPECT_EQ(first->state(), QProcess::Running);
        return first;
    }

    // A later launch: ends by itself, with 0. The deadline only guards
    // against a launch that stays: a start of the program on a busy machine
    // takes seconds.
    void LaunchSecond(const std::string& argument) {
        QProcess* second = Launch(argument);
        ASSERT_TRUE(second->waitForFinished(30000)) << argument;
        EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second->exitCode(), 0) << argument;
        EXPECT_TRUE(Contains(Lines(second), "lumo - WinMain bInstanceExist=1"));
    }

    std::vector<std::string> Lines(QProcess* process) const {
        return TraceLines(m_app, "Lumora", m_pids.at(process));
    }

    bool WaitForLine(QProcess* process, const std::string& text, int limitMs = 30000) const {
        return WaitFor([&] { return Contains(Lines(process), text); }, limitMs);
    }

    // The forwarded texts the first instance logged, in order.
    std::vector<std::string> Received(QProcess* first) const {
        std::vector<std::string> texts;
        for (const std::string& line : Lines(first)) {
            const size_t at = line.find(kReceived);
            if (at != std::string::npos) texts.push_back(line.substr(at + std::string(kReceived).size()));
        }
        return texts;
    }

    testsupport::ProgramRun m_run;
    fs::path m_root;
    fs::path m_app;
    std::map<QProcess*, qint64> m_pids;
};


TEST_F(Startup, FirstLaunchOpensItsWindowWithOrWithoutUserId) {
    QProcess* withUser = LaunchFirst("lumora://open?userId=501&appName=kelvo");
    EXPECT_TRUE(WaitForLine(withUser, "lumo - OpenMainWindow userId not empty"));
    EXPECT_TRUE(Contains(Lines(withUser), "lumo - WinMain bInstanceExist=0"));
    EXPECT_TRUE(Contains(Lines(withUser), "lumo - SetUserInfo userId=501"));
    EXPECT_EQ(s_store->Count("GetObject"), 1);  // the update check ran once
    withUser->kill();
    withUser->waitForFinished(5000);

    // The lock of a killed instance is stale: the next launch is first again.
    QProcess* noUser = LaunchFirst("lumora://open?appName=kelvo");
    EXPECT_TRUE(WaitForLine(noUser, "lumo - OpenMainWindow userId is empty"));
    EXPECT_TRUE(Contains(Lines(noUser), "lumo - WinMain bInstanceExist=0"));
}

TEST_F(Startup, SecondLaunchWithUserIdForwardsItsCommandLine) {
    QProcess* first = LaunchFirst("lumora://open?userId=501");
    const int checks = s_store->Count("GetObject");
    const std::string text = "lumora://open?userId=502&realName=5byg6ICB5biI&note=a b";
    LaunchSecond(text);
    ASSERT_TRUE(WaitForLine(first, kReceived + text));
    EXPECT_EQ(Received(first), std::vector<std::string>{text});
    EXPECT_EQ(s_store->Count("GetObject"), checks);  // no update check while an instance runs
}

TEST_F(Startup, OnlyLaunchesWithASessionOrFromTheUpdaterAreForwarded) {
    QProcess* first = LaunchFirst("lumora://open?userId=501");
    LaunchSecond("lumora://open?appName=kelvo&pathId=1");       // no user id: nothing sent
    LaunchSecond("Restart#lumora://open?appName=kelvo");        // no command word: plain, no user id
    LaunchSecond(" restart#lumora://open?appName=kelvo");       // neither with a blank
    LaunchSecond("restart#0123456789");                         // ten characters: too short
    LaunchSecond("restart#lumora://open?appName=kelvo&x=1");    // forwarded without user id
    LaunchSecond("refuse#lumora://open?userId=7&x=2");
    LaunchSecond("lumora://open?userId=8&x=3");                 // plain: the whole line
    ASSERT_TRUE(WaitForLine(first, kReceived + std::string("lumora://open?userId=8&x=3")));
    // The log keeps the order of arrival: nothing else came before the last.
    EXPECT_EQ(Received(first), (std::vector<std::string>{"lumora://open?appName=kelvo&x=1",
                                                         "lumora://open?userId=7&x=2",
                                                         "lumora://open?userId=8&x=3"}));
}

TEST_F(Startup, UpdaterCommandWordsOpenTheWindowWithoutUpdateCheck) {
    ASSERT_TRUE(PublishVersion(kPackageKey, "9.0.0"));
    QProcess* refused = LaunchFirst("refuse#lumora://open?userId=5");
    EXPECT_TRUE(WaitForLine(refused, "lumo - WinMain lpCmd=lumora://open?userId=5 scmdleft=refuse"));
    EXPECT_TRUE(WaitForLine(refused, "lumo - OpenMainWindow userId not empty"));
    EXPECT_EQ(s_store->Count("GetObject"), 0);
}

TEST_F(Startup, UnsignedNewerReleaseOpensTheWindowWithoutHandOver) {
    ASSERT_TRUE(PublishWithSignature(kPackageKey, "1.0.1", ""));
    QProcess* first = LaunchFirst("lumora://open?userId=5");
    EXPECT_TRUE(WaitForLine(first, "lumo - OpenMainWindow userId not empty"));
    EXPECT_TRUE(Contains(Lines(first), "lumo - CheckNeedUpdate the update information carries no signature"));
    EXPECT_FALSE(fs::exists(m_root / "data" / "Zentro" / "Lumora" / "update" / "lumora_update_info.ini"));
    for (const auto& entry : fs::directory_iterator(m_app))
        EXPECT_NE(entry.path().filename().string().rfind("Lumora_update_", 0), 0u) << "the updater was started";
}

TEST_F(Startup, NewerPublishedReleaseHandsOverToTheUpdater) {
    ASSERT_TRUE(PublishVersion(kPackageKey, "1.0.1"));
    const std::string text = "lumora://open?userId=5&realName=5byg6ICB5biI&note=a b#c";
    QProcess* launch = Launch(text);
    ASSERT_TRUE(launch->waitForFinished(60000));
    EXPECT_EQ(launch->exitCode(), 0);
    EXPECT_FALSE(fs::exists(m_root / "run" / "Lumora" / "LumoraRunOneInstance"));  // no window
    EXPECT_TRUE(fs::exists(m_root / "data" / "Zentro" / "Lumora" / "update" / "lumora_update_info.ini"));

    // The updater is detached: find its log by name, and end it by the pid
    // its log file is named after once it has taken its sub-command.
    std::vector<std::string> updater;
    long long updaterPid = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            updater.clear();
            for (const auto& entry : fs::directory_iterator(m_app)) {
                const std::string name = entry.path().filename().string();
                if (name.rfind("Lumora_update_", 0) == 0) {
                    // Lumora_update_<yymmdd>_<pid in hex>_<n>.log
                    const size_t pidAt = name.find('_', std::string("Lumora_update_").size()) + 1;
                    updaterPid = std::stoll(name.substr(pidAt, name.find('_', pidAt) - pidAt), nullptr, 16);
                    std::istringstream in(oss_test::ReadFile(entry.path()));
                    for (std::string line; std::getline(in, line);) {
                        if (!line.empty() && line.back() == '\r') line.pop_back();
                        const size_t at = line.find("update - WinMain sSubCmd=");
                        if (at != std::string::npos) updater.push_back(line.substr(at));
                    }
                }
            }
            return !updater.empty();
        },
        30000));
    if (updaterPid > 0) ::kill(static_cast<pid_t>(updaterPid), SIGKILL);
    EXPECT_EQ(updater, (std::vector<std::string>{"update - WinMain sSubCmd=" + text}));
}

}  // namespace
