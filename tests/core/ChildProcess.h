#pragma once

// Store tests run each case in a fresh process, since the stores are
// process-wide singletons that cache their files: the parent links its own
// executable into a folder of the case (as "Lumora", the program's name, so
// net.ini and the log files live there), points HOME and XDG_DATA_HOME below
// it and runs just that case. CHILD_TEST defines both halves.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/sys/SysInfo.h"
#include "tests/core/TestDirs.h"

namespace core_test {

// The case folder of the running child (its program folder).
inline fs::path ChildDir() {
    return fs::path(plat::ExeDir());
}

inline fs::path ChildDataDir() {
    return fs::path(std::getenv("XDG_DATA_HOME")) / "Zentro" / "Lumora";
}

struct ChildOptions {
    std::string netIni;             // written beside the copy when not empty
    std::string exeName = "Lumora";
};

inline void RunChild(const std::string& caseName, const ChildOptions& options = {}) {
    const fs::path dir = FreshDir("case-" + caseName);
    const fs::path exe = dir / options.exeName;
    // A hard link costs no space; the kernel names the child by the link.
    std::error_code ec;
    fs::create_hard_link(plat::ExePath(), exe, ec);
    if (ec) fs::copy_file(plat::ExePath(), exe);
    if (!options.netIni.empty()) WriteFile(dir / "net.ini", options.netIni);
    const fs::path home = dir / "home";
    fs::create_directories(home / ".local" / "share");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", QString::fromStdString(home.string()));
    env.insert("XDG_DATA_HOME", QString::fromStdString((home / ".local" / "share").string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((home / ".config").string()));
    env.insert("LUMORA_TEST_TMP", QString::fromStdString((dir / "tmp").string()));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setWorkingDirectory(QString::fromStdString(dir.string()));
    child.start(QString::fromStdString(exe.string()),
                {QString::fromStdString("--gtest_filter=DISABLED_Child." + caseName),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForStarted(10000));
    const bool finished = child.waitForFinished(120000);
    const std::string output = child.readAll().toStdString();
    fs::remove(exe, ec);
    ASSERT_TRUE(finished) << output;
    const bool passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
                        output.find("[  PASSED  ] 1 test") != std::string::npos;
    EXPECT_TRUE(passed) << output;
}

// Disabled by name, so only a child asked for one of its cases runs it.
class DISABLED_Child : public ::testing::Test {};

// Every file below the case folder (data, logs, set-aside copies) as text.
inline std::vector<std::pair<fs::path, std::string>> AllCaseFiles() {
    std::vector<std::pair<fs::path, std::string>> files;
    for (const auto& entry : fs::recursive_directory_iterator(ChildDir())) {
        if (!entry.is_regular_file() || entry.path().filename() == plat::ExeFileName()) continue;
        files.emplace_back(entry.path(), ReadFile(entry.path()));
    }
    return files;
}

}  // namespace core_test

#define CHILD_TEST_OPT(name, options)                                   \
    TEST(Stores, name) { core_test::RunChild(#name, options); }         \
    TEST_F(DISABLED_Child, name)

#define CHILD_TEST(name) CHILD_TEST_OPT(name, core_test::ChildOptions())
