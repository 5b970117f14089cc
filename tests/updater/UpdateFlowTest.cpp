// The whole road on the test display with the real programs of a program
// folder in a temporary folder: Lumora finds a newer signed release in the
// local object store and starts the updater; the updater window's buttons,
// pressed with the pointer, install the update and restart Lumora with
// "restart#..." (its window opens, no new update check), or refuse it and
// start Lumora with "refuse#...".

#include <gtest/gtest.h>

#include <signal.h>

#include <QProcess>

#include <regex>
#include <string>

#include "platform/oss/OssClient.h"
#include "tests/startup/StartupTestSupport.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/Waits.h"
#include "tests/updater/UpdatePublisher.h"

namespace {

namespace fs = std::filesystem;
using namespace update_test;

constexpr char kSession[] = "lumora://open?userId=5&appName=kelvo";

// Points of the skin's buttons in the window (430 x 320 at 96 dpi).
constexpr int kButtonRow = 284;
constexpr int kUpdateX = 150;   // btn_update
constexpr int kRefuseX = 280;   // btn_refuse
constexpr int kRestartX = 215;  // btn_restart


std::string Tool(const QStringList& args) {
    QProcess p;
    p.start("xdotool", args);
    p.waitForFinished(10000);
    return p.readAllStandardOutput().trimmed().toStdString();
}

// The trace lines of every process of program in folder, with the pids.
std::map<long long, std::vector<std::string>> Logs(const fs::path& folder, const std::string& program) {
    std::map<long long, std::vector<std::string>> logs;
    const std::regex name("^" + program + R"(_\d{6}_([0-9a-f]+)_\d+\.log$)");
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::smatch m;
        const std::string file = entry.path().filename().string();
        if (!std::regex_match(file, m, name)) continue;
        const long long pid = std::stoll(m[1].str(), nullptr, 16);
        logs[pid] = startup_test::TraceLines(folder, program, pid);
    }
    return logs;
}

bool AnyLine(const std::map<long long, std::vector<std::string>>& logs, const std::string& text, long long* pid = nullptr) {
    for (const auto& [p, lines] : logs)
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos) {
                if (pid) *pid = p;
                return true;
            }
    return false;
}

class UpdateFlow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_store = &SharedStore();
        ASSERT_TRUE(s_store->Running());
    }

    void SetUp() override {
        ASSERT_TRUE(s_store->Reset());
        static int serial = 0;
        m_root = oss_test::FreshDir("f" + std::to_string(++serial));
        ASSERT_TRUE(m_run.Prepare(m_root, {"Lumora", "Lumora_update"}));
        m_app = m_run.AppDir();
        fs::copy(fs::path(std::getenv("LUMORA_BIN_DIR")) / "themes", m_app / "themes", fs::copy_options::recursive);
        ASSERT_TRUE(startup_test::ConfigureStore(*s_store, m_root / "data"));
        m_key = oss_test::MakeSigningKey();
        oss_test::InstallPublicKey(m_key, m_app);
        PutFile(m_app, "readme.txt", "old notes");
        WriteCurrentInfo(m_app, "1.0.0", {{"Lumora", "1"}, {"readme.txt", "1"}, {"themes", "1"}});

        const fs::path pub = m_root / "pub";
        PutFile(pub, "readme.txt", "new notes");
        PutFile(pub, "docs/guide.txt", "guide");
        m_pub.version = "1.0.1";
        m_pub.items = {{"Lumora", "1"}, {"readme.txt", "2"}, {"themes", "1"}, {"docs", "1"}};
        for (const char* name : {"readme.txt", "docs"}) m_pub.packages[name] = ZipItem(pub, name);
        // Published as the update check finds it: the information and its signature in the store.
        const fs::path staged = m_root / "staged";
        ASSERT_TRUE(Publish(*s_store, m_pub, m_key, staged));
        ASSERT_TRUE(PutObject(*s_store, startup_test::kPackageKey, oss_test::ReadFile(staged / "lumora_update_info.ini")));
        ASSERT_TRUE(PutObject(*s_store, std::string(startup_test::kPackageKey) + ".sig",
                              oss_test::ReadFile(staged / "lumora_update_info.ini.sig")));
    }

    void TearDown() override {
        m_run.StopAll();
        for (long long pid : m_detached) ::kill(static_cast<pid_t>(pid), SIGKILL);
    }

    // Lumora hands over and ends; the updater's window comes up.
    std::string LaunchUntilUpdaterWindow() {
        QProcess* lumora = m_run.Launch("Lumora", {kSession});
        EXPECT_TRUE(lumora->waitForFinished(60000));
        EXPECT_EQ(lumora->exitCode(), 0);
        long long updater = 0;
        EXPECT_TRUE(testsupport::WaitFor(
            [&] { return AnyLine(Logs(m_app, "Lumora_update"), "Start ShowUpdateContent", &updater); }, 60000, 50));
        if (updater) m_detached.push_back(updater);
        std::string window;
        EXPECT_TRUE(testsupport::WaitFor(
            [&] {
                window = Tool({"search", "--onlyvisible", "--name", "^星帆录制更新工具$"});
                return !window.empty();
            },
            30000, 100));
        return window.substr(0, window.find('\n'));
    }

    // A grab of the real window on the test display.
    void Shot(const std::string& window, const std::string& name) {
        QProcess grab;
        grab.start("import", {"-window", QString::fromStdString(window),
                              QString::fromStdString((oss_test::TestRoot() / (name + ".png")).string())});
        grab.waitForFinished(20000);
    }

    void Click(const std::string& window, int x, int y) {
        Tool({"mousemove", "--window", QString::fromStdString(window), QString::number(x), QString::number(y)});
        Tool({"click", "1"});
    }

    // The Lumora started by the updater with that command word: its pid.
    long long RestartedLumora(const std::string& word) {
        long long pid = 0;
        EXPECT_TRUE(testsupport::WaitFor(
            [&] {
                const auto logs = Logs(m_app, "Lumora");
                return AnyLine(logs, std::string("lumo - WinMain lpCmd=") + kSession + " scmdleft=" + word, &pid) &&
                       AnyLine(logs, "lumo - OpenMainWindow userId not empty");
            },
            60000, 50));
        if (pid) m_detached.push_back(pid);
        return pid;
    }

    static oss_test::LocalStore* s_store;
    testsupport::ProgramRun m_run;
    fs::path m_root, m_app;
    oss_test::SigningKey m_key;
    Publication m_pub;
    std::vector<long long> m_detached;
};

oss_test::LocalStore* UpdateFlow::s_store = nullptr;

TEST_F(UpdateFlow, UpdateThenRestart) {
    const std::string window = LaunchUntilUpdaterWindow();
    ASSERT_FALSE(window.empty());
    Shot(window, "updater_notes");
    Click(window, kUpdateX, kButtonRow);
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return AnyLine(Logs(m_app, "Lumora_update"), "update - UploadUpdate::DoUpdate() iProgress=100"); }, 60000,
        50));
    EXPECT_EQ(oss_test::ReadFile(m_app / "readme.txt"), "new notes");
    EXPECT_EQ(oss_test::ReadFile(m_app / "docs" / "guide.txt"), "guide");
    EXPECT_EQ(oss_test::ReadFile(m_app / "lumora_cur_info.ini"),
              oss_test::ReadFile(m_root / "staged" / "lumora_update_info.ini"));
    const int checks = s_store->Count("GetObject");
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return AnyLine(Logs(m_app, "Lumora_update"), "update - UploadUpdate::ShowSuccessView() shown"); }, 30000,
        50));
    Shot(window, "updater_success");
    Click(window, kRestartX, kButtonRow);
    EXPECT_GT(RestartedLumora("restart"), 0);
    EXPECT_EQ(s_store->Count("GetObject"), checks);  // no new update check
}

TEST_F(UpdateFlow, RefuseStartsLumoraWithRefuse) {
    const std::string window = LaunchUntilUpdaterWindow();
    ASSERT_FALSE(window.empty());
    const auto before = TreeDigest(m_app);
    Click(window, kRefuseX, kButtonRow);
    EXPECT_GT(RestartedLumora("refuse"), 0);
    EXPECT_FALSE(fs::exists(m_root / "data" / "Zentro" / "Lumora" / "update" / "lumora_update_info.ini"));
    EXPECT_EQ(TreeDigest(m_app), before);
}

}  // namespace
