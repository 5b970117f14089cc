// The whole road on the test display with the real programs of a program
// folder in a temporary folder: Lumora finds a newer signed release in the
// local object store and starts the updater; the updater window's buttons,
// pressed with the pointer, install the update and restart Lumora with
// "restart#..." (its window opens, no new update check), or refuse it and
// start Lumora with "refuse#...". A recording program that runs is asked
// about with the program's tip dialog. Cancel and the window's close at each
// view end the updater without a crash, leaving the old tree (the new one
// after success) and no work folder.

#include <gtest/gtest.h>

#include <signal.h>

#include <QProcess>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <string>

#include "platform/oss/OssClient.h"
#include "tests/startup/StartupTestSupport.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/Screens.h"
#include "tests/support/Waits.h"
#include "tests/support/XPing.h"
#include "tests/updater/UpdatePublisher.h"

namespace {

namespace fs = std::filesystem;
using namespace update_test;

constexpr char kSession[] = "lumora://open?userId=5&appName=kelvo";

// Points of the skin's buttons in the window (430 x 320 at 96 dpi).
constexpr int kButtonRow = 284;
constexpr int kUpdateX = 150;   // btn_update
constexpr int kRefuseX = 280;   // btn_refuse
constexpr int kRestartX = 215;  // btn_restart, btn_cancel, btn_close
// Points of the tip dialog's buttons on its panel; the window holds the
// panel inside a shadow margin when a compositor runs.
constexpr int kTipPanelWidth = 440;
constexpr int kTipButtonY = 78;
constexpr int kTipEnsureX = 320;
constexpr int kTipCancelX = 390;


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

// A shown window of that exact title, of that process when pid is given.
std::string VisibleWindow(const std::string& title, qint64 pid = 0) {
    QStringList args = {"search", "--onlyvisible"};
    if (pid) args << "--pid" << QString::number(pid);
    args << "--name" << QString::fromStdString("^" + title + "$");
    // xdotool's pattern is not exact for these texts: the name is compared.
    for (const QString& id : QString::fromStdString(Tool(args)).split('\n', Qt::SkipEmptyParts)) {
        if (Tool({"getwindowname", id}) == title) return id.toStdString();
    }
    return std::string();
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

    // Whether the window stands where it is centred after it was shown, so
    // that points of it are clicked where it stays.
    static bool Centred(const std::string& window) {
        auto value = [](const std::string& shell, const char* key) {
            const size_t at = shell.find(key);
            return at == std::string::npos ? -1 : std::atoi(shell.c_str() + at + std::strlen(key));
        };
        const std::string display = Tool({"getdisplaygeometry"});
        const std::string geometry = Tool({"getwindowgeometry", "--shell", QString::fromStdString(window)});
        const int screenWidth = std::atoi(display.c_str());
        return value(geometry, "X=") == (screenWidth - value(geometry, "WIDTH=")) / 2;
    }

    // A point of the tip dialog's panel, clicked.
    void ClickTip(const std::string& tip, int x, int y) {
        const std::string geometry = Tool({"getwindowgeometry", "--shell", QString::fromStdString(tip)});
        const size_t at = geometry.find("WIDTH=");
        const int width = at == std::string::npos ? kTipPanelWidth : std::atoi(geometry.c_str() + at + 6);
        const int margin = (width - kTipPanelWidth) / 2;
        Click(tip, x + margin, y + margin);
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

    // The updater started by the test itself with the published information
    // in the user's update folder; its window.
    std::string StartUpdater(QProcess** updater) {
        EXPECT_TRUE(Publish(*s_store, m_pub, m_key, m_root / "data" / "Zentro" / "Lumora" / "update"));
        *updater = m_run.Launch("Lumora_update", {QString("UAC_REGISTER_FLAG#") + kSession});
        std::string window;
        EXPECT_TRUE(testsupport::WaitFor(
            [&] {
                window = VisibleWindow("星帆录制更新工具", (*updater)->processId());
                return !window.empty() && Centred(window);
            },
            30000, 100));
        return window;
    }

    bool UpdaterLine(const std::string& text) { return AnyLine(Logs(m_app, "Lumora_update"), text); }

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

// A recording program that runs is asked about with the tip dialog: Cancel
// keeps it and the notes, OK ends it and the update runs.
TEST_F(UpdateFlow, RunningRecorderIsAskedAboutWithTheTipDialog) {
    // A recorder that opens no window of its own (its frame would lie over
    // the updater's): the program folder's "Lumora" is a sleeping program.
    fs::copy_file("/bin/sleep", m_app / "Lumora", fs::copy_options::overwrite_existing);
    QProcess* recorder = m_run.Launch("Lumora", {"600"});
    QProcess* updater = nullptr;
    const std::string window = StartUpdater(&updater);
    ASSERT_FALSE(window.empty());
    const auto before = TreeDigest(m_app);

    Click(window, kUpdateX, kButtonRow);
    std::string tip;
    auto tipShown = [&] { return !(tip = VisibleWindow("提示", updater->processId())).empty(); };
    ASSERT_TRUE(testsupport::WaitFor(tipShown, 30000, 100));
    testsupport::SaveRootScreen("updater_recorder_running");
    ClickTip(tip, kTipCancelX, kTipButtonY);
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return UpdaterLine("update - UploadUpdate::OnUpdateClick() recorder kept running, no update run"); },
        30000, 50));
    EXPECT_TRUE(VisibleWindow("提示", updater->processId()).empty());
    EXPECT_EQ(recorder->state(), QProcess::Running);
    EXPECT_EQ(TreeDigest(m_app), before);

    Click(window, kUpdateX, kButtonRow);
    ASSERT_TRUE(testsupport::WaitFor(tipShown, 30000, 100));
    ClickTip(tip, kTipEnsureX, kTipButtonY);
    EXPECT_TRUE(recorder->waitForFinished(30000));
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return UpdaterLine("update - UploadUpdate::ShowSuccessView() shown"); }, 60000, 50));
    EXPECT_EQ(oss_test::ReadFile(m_app / "readme.txt"), "new notes");
    EXPECT_EQ(updater->state(), QProcess::Running);
}

// Cancel and the window's close at each view: the updater ends at once
// without a crash; the tree is the old one (the new one after success) and
// no work folder is left.
TEST_F(UpdateFlow, CancelAndCloseAtEachView) {
    enum class Out { kCancel, kCloseButton, kCloseRequest };
    struct Case {
        const char* what;
        std::function<void()> arrange;  // before the start
        bool update;                              // press the update button
        const char* reached;                      // log line of the view, null: the notes
        Out out;
        bool newTree;
        bool fetching = false;  // wait for the first package's request
        bool fallback = false;  // the failure's message box, closed first
    };
    const Case cases[] = {
        {"notes, window closed", [] {}, false, nullptr, Out::kCloseRequest, false},
        {"download, cancel",
         [] { ASSERT_TRUE(s_store->Fault("kind=GetObject&action=delay&seconds=90")); }, true,
         "update - UploadUpdate::DoUpdate() AppPath=", Out::kCancel, false, true},
        {"download, window closed",
         [] { ASSERT_TRUE(s_store->Fault("kind=GetObject&action=delay&seconds=90")); }, true,
         "update - UploadUpdate::DoUpdate() AppPath=", Out::kCloseRequest, false, true},
        {"download retries, cancel",
         [] { ASSERT_TRUE(s_store->Fault("kind=GetObject&action=status&status=500&times=-1")); },
         true, "AlyunDownUpdateAndAddFiles failed", Out::kCancel, false},
        {"failure, close button", [this] { m_pub.digests["readme.txt"] = std::string(64, 'a'); }, true,
         "update - UploadUpdate::ShowFailureView() shown", Out::kCloseButton, false, false, true},
        {"failure, window closed", [this] { m_pub.digests["readme.txt"] = std::string(64, 'a'); }, true,
         "update - UploadUpdate::ShowFailureView() shown", Out::kCloseRequest, false, false, true},
        {"success, window closed", [] {}, true, "update - UploadUpdate::ShowSuccessView() shown",
         Out::kCloseRequest, true},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!first) {
            TearDown();
            m_pub = Publication();
            SetUp();
        }
        first = false;
        const auto before = TreeDigest(m_app);
        c.arrange();
        QProcess* updater = nullptr;
        const std::string window = StartUpdater(&updater);
        ASSERT_FALSE(window.empty());
        if (c.update) Click(window, kUpdateX, kButtonRow);
        if (c.reached) {
            ASSERT_TRUE(testsupport::WaitFor([&] { return UpdaterLine(c.reached); }, 60000, 50));
        }
        if (c.fetching) {
            ASSERT_TRUE(testsupport::WaitFor([&] { return s_store->Count("GetObject") > 0; }, 30000, 50));
        }
        if (c.fallback) {
            std::string box;
            const qint64 pid = updater->processId();
            ASSERT_TRUE(testsupport::WaitFor([&] { return !(box = VisibleWindow("提示", pid)).empty(); }, 30000, 100));
            testsupport::SaveRootScreen("updater_failure_fallback");
            ASSERT_TRUE(testsupport::RequestClose(std::stoul(box)));
            ASSERT_TRUE(testsupport::WaitFor([&] { return VisibleWindow("提示", pid).empty(); }, 30000, 100));
        }
        if (c.out == Out::kCancel || c.out == Out::kCloseButton) {
            Click(window, kRestartX, kButtonRow);
            // Well before the stalled download would have ended.
            ASSERT_TRUE(updater->waitForFinished(30000));
        } else {
            // A request that reaches the window while the closing message box
            // still blocks it is not seen (as a click on the title bar's
            // close then): asked again until the updater ends, well before
            // the stalled download would have.
            ASSERT_TRUE(testsupport::WaitFor(
                [&] { return testsupport::RequestClose(std::stoul(window)) && updater->waitForFinished(3000); }, 30000, 0));
        }
        EXPECT_EQ(updater->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(updater->exitCode(), 0);
        EXPECT_FALSE(fs::exists(m_app / ".lumora_update"));
        EXPECT_FALSE(fs::exists(m_app / ".lumora_update.retired"));
        if (c.newTree) {
            EXPECT_EQ(oss_test::ReadFile(m_app / "readme.txt"), "new notes");
        } else {
            EXPECT_EQ(TreeDigest(m_app), before);
        }
    }
}

}  // namespace
