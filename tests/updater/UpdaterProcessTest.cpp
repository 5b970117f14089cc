// The real Lumora_update on the test display: the sub-command it takes from
// each form of command line, the run without the flag, the message box
// when its skin folder is missing, and the window without usable update
// information. What it took is read from its trace log.

#include <gtest/gtest.h>

#include <signal.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text/GbkCodec.h"
#include "tests/oss/LocalStore.h"
#include "tests/support/WaitUntil.h"

namespace {

namespace fs = std::filesystem;

bool WaitFor(const std::function<bool()>& condition, int ms) {
    return testsupport::WaitUntil(condition, ms, 50) || condition();
}

// The updater's trace lines (GBK in the file, returned as UTF-8) from the
// "update - " on.
std::vector<std::string> UpdaterLines(const fs::path& folder, long long pid) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "%04llx", pid);
    const std::regex name(std::string(R"(^Lumora_update_\d{6}_)") + hex + R"(_\d+\.log$)");
    std::vector<std::string> lines;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!std::regex_match(entry.path().filename().string(), name)) continue;
        std::istringstream in(oss_test::ReadFile(entry.path()));
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const size_t at = line.find("update - ");
            if (at != std::string::npos) lines.push_back(line.substr(at));
        }
    }
    return lines;
}

bool HasLineStarting(const std::vector<std::string>& lines, const std::string& start) {
    for (const std::string& line : lines)
        if (line.rfind(start, 0) == 0) return true;
    return false;
}

// Whether a window of that exact title is on the test display.
bool WindowShown(const std::string& title) {
    QProcess search;
    search.start("xdotool", {"search", "--onlyvisible", "--name", QString::fromStdString("^" + title + "$")});
    search.waitForFinished(10000);
    return search.exitCode() == 0 && !search.readAllStandardOutput().trimmed().isEmpty();
}

class UpdaterProcess : public ::testing::Test {
protected:
    void SetUp() override {
        static int serial = 0;
        m_root = oss_test::FreshDir("proc" + std::to_string(++serial));
        m_app = m_root / "app";
        fs::create_directories(m_app);
        const fs::path bin = std::getenv("LUMORA_BIN_DIR");
        fs::copy_file(bin / "Lumora_update", m_app / "Lumora_update");
        fs::copy(bin / "themes", m_app / "themes", fs::copy_options::recursive);
        const fs::path update = m_root / "data" / "Zentro" / "Lumora" / "update";
        fs::create_directories(update);
        oss_test::WriteFile(update / "lumora_update_info.ini",
                            plat::Utf8ToGbk("[files]\nLumora=2\n[update_content]\ncontent=修复问题&新增功能\n"));
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert("HOME", QString::fromStdString(m_root.string()));
        m_env.insert("XDG_DATA_HOME", QString::fromStdString((m_root / "data").string()));
        m_env.insert("LD_LIBRARY_PATH", QString::fromStdString(bin.string()));
        m_env.remove("QT_QPA_PLATFORM");
    }

    void TearDown() override {
        for (auto& p : m_processes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    QProcess* Start(const std::vector<std::string>& args) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(m_env);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        QStringList list;
        for (const std::string& a : args) list << QString::fromStdString(a);
        process->start(QString::fromStdString((m_app / "Lumora_update").string()), list);
        EXPECT_TRUE(process->waitForStarted(10000));
        m_processes.push_back(std::move(process));
        return m_processes.back().get();
    }

    // Ends a process of this test by its pid, once its last awaited line is out.
    static void Stop(QProcess* process) {
        ::kill(static_cast<pid_t>(process->processId()), SIGKILL);
        process->waitForFinished(10000);
    }

    fs::path m_root;
    fs::path m_app;
    QProcessEnvironment m_env;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

TEST_F(UpdaterProcess, SubCommandOfEachCommandLine) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string subCommand;
    };
    const Case cases[] = {
        {"quotes, blanks and a second '#'",
         {"UAC_REGISTER_FLAG#\"/opt/lumora/Lumora\" #?userId=5&realName=5byg&note=a b#c"},
         "\"/opt/lumora/Lumora\" #?userId=5&realName=5byg&note=a b#c"},
        {"the flag at the end", {"UAC_REGISTER_FLAG#"}, ""},
        {"no '#' behind the flag", {"UAC_REGISTER_FLAG"}, "UAC_REGISTER_FLAG"},
        {"text before the flag in its argument", {"--x=UAC_REGISTER_FLAG#a#b"}, "a#b"},
        {"the flag in a later argument", {"first", "UAC_REGISTER_FLAG", "#p", "q"}, "p q"},
        {"Chinese parameters", {"UAC_REGISTER_FLAG#lumora://open?name=张老师"}, "lumora://open?name=张老师"},
        // Toolkit options in the sub-command are text, not options.
        {"toolkit options behind the flag", {"UAC_REGISTER_FLAG#x", "-platform", "nosuch"}, "x -platform nosuch"},
        // The log line is cut at 2048 bytes; the window still opens.
        {"an over-long line", {"UAC_REGISTER_FLAG#" + std::string(3000, 'p')},
         std::string(2048 - std::string("update - WinMain sSubCmd=").size(), 'p')},
    };
    // All at once: each is a process of its own with its own log.
    std::vector<QProcess*> processes;
    for (const Case& c : cases) processes.push_back(Start(c.args));
    for (size_t i = 0; i < processes.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const long long pid = processes[i]->processId();
        std::vector<std::string> lines;
        // The window is up once its notes are shown.
        EXPECT_TRUE(WaitFor(
            [&] {
                lines = UpdaterLines(m_app, pid);
                return HasLineStarting(lines, "update - UploadUpdate::ShowUpdateContent() Start ShowUpdateContent");
            },
            30000));
        EXPECT_TRUE(HasLineStarting(lines, "update - WinMain update1 start"));
        std::vector<std::string> taken;
        for (const std::string& line : lines)
            if (line.rfind("update - WinMain sSubCmd=", 0) == 0) taken.push_back(line);
        EXPECT_EQ(taken, std::vector<std::string>{"update - WinMain sSubCmd=" + cases[i].subCommand});
        EXPECT_EQ(processes[i]->state(), QProcess::Running);
        Stop(processes[i]);
    }
}

TEST_F(UpdaterProcess, WithoutTheFlagNothingOpens) {
    const std::vector<std::vector<std::string>> lines = {{}, {"uac_register_flag#x"}, {"UAC_REGISTER#x", "FLAG"}};
    for (const auto& args : lines) {
        QProcess* p = Start(args);
        ASSERT_TRUE(p->waitForFinished(20000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
    }
    // Each left its two first lines and nothing more.
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(m_app)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("Lumora_update_", 0) != 0) continue;
        ++files;
        std::vector<std::string> got;
        std::istringstream in(oss_test::ReadFile(entry.path()));
        for (std::string line; std::getline(in, line);) {
            const size_t at = line.find("update - ");
            if (at != std::string::npos) got.push_back(line.substr(at, line.find(' ', at + 9) - at));
        }
        EXPECT_EQ(got, (std::vector<std::string>{"update - WinMain", "update - WinMain"})) << name;
    }
    EXPECT_EQ(files, lines.size());
}

TEST_F(UpdaterProcess, MissingSkinFolderShowsTheResourceBox) {
    fs::remove_all(m_app / "themes" / "default");
    QProcess* p = Start({"UAC_REGISTER_FLAG#x"});
    const long long pid = p->processId();
    EXPECT_TRUE(WaitFor([&] { return WindowShown("提示1"); }, 30000));
    EXPECT_FALSE(WindowShown("星帆录制更新工具"));
    EXPECT_TRUE(HasLineStarting(UpdaterLines(m_app, pid), "update - GlobalManager::Startup() cannot open"));
    Stop(p);
}

// Without update information it may use (none, or unsigned) the window says
// there is no update and offers only its close button.
TEST_F(UpdaterProcess, WithoutUsableInformationTheWindowSaysThereIsNoUpdate) {
    const fs::path info = m_root / "data" / "Zentro" / "Lumora" / "update" / "lumora_update_info.ini";
    for (const bool present : {true, false}) {
        SCOPED_TRACE(present ? "unsigned information" : "no information");
        if (!present) fs::remove(info);
        QProcess* p = Start({"UAC_REGISTER_FLAG#x"});
        const long long pid = p->processId();
        ASSERT_TRUE(WaitFor([&] { return WindowShown("星帆录制更新工具"); }, 30000));
        ASSERT_TRUE(WaitFor(
            [&] {
                return HasLineStarting(UpdaterLines(m_app, pid),
                                       "update - UploadUpdate::ShowUpdateContent() no usable update information");
            },
            30000));
        if (present) {
            QProcess grab;
            grab.start("import", {"-window", "root",
                                  QString::fromStdString((oss_test::TestRoot() / "updater_no_update.png").string())});
            EXPECT_TRUE(grab.waitForFinished(20000));
        }
        // Its close button, where the other views have theirs.
        QProcess search;
        search.start("xdotool", {"search", "--onlyvisible", "--name", "^星帆录制更新工具$"});
        search.waitForFinished(10000);
        const QString window = QString::fromLatin1(search.readAllStandardOutput()).split('\n').first();
        QProcess click;
        click.start("xdotool", {"mousemove", "--window", window, "215", "284", "click", "1"});
        click.waitForFinished(10000);
        ASSERT_TRUE(p->waitForFinished(30000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
    }
}

}  // namespace
