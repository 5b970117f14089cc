// An update run killed at each of its steps (after the download, while
// unpacking, while replacing, before the information file): the next start
// of the updater leaves the program folder exactly as it was, and the real
// Lumora of that folder opens its window on the test display. And a sweep
// over every change the transaction makes to the file system, clean-up
// included, with an update that also changes the updater's own program and
// runtime library: after each kill and a start of the updater the folder is
// wholly the old or wholly the new tree, and a newer update then succeeds.

#include <gtest/gtest.h>

#include <QProcess>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/files/OssSettings.h"
#include "platform/oss/OssClient.h"
#include "tests/startup/StartupTestSupport.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/Waits.h"
#include "tests/updater/UpdatePublisher.h"
#include "updater/UpdateTransaction.h"

namespace {

namespace fs = std::filesystem;
using namespace update_test;


bool Contains(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

class UpdateKill : public ::testing::TestWithParam<std::pair<const char*, int>> {
protected:
    static void SetUpTestSuite() {
        s_store = &SharedStore();
        ASSERT_TRUE(s_store->Running());
    }

    static oss_test::LocalStore* s_store;
};

oss_test::LocalStore* UpdateKill::s_store = nullptr;

TEST_P(UpdateKill, NextUpdaterStartRestoresTheOldTree) {
    ASSERT_TRUE(s_store->Reset());
    static int serial = 0;
    const fs::path root = oss_test::FreshDir("k" + std::to_string(++serial));
    testsupport::ProgramRun run;
    ASSERT_TRUE(run.Prepare(root, {"Lumora", "Lumora_update", "update_run_until_killed"}));
    const fs::path app = run.AppDir();
    ASSERT_TRUE(startup_test::ConfigureStore(*s_store, root / "data"));
    const oss_test::SigningKey key = oss_test::MakeSigningKey();

    PutFile(app, "readme.txt", "old notes");
    PutFile(app, "SEG/a.dxf", "a 1");
    PutFile(app, "SEG/b.dxf", "b 1");
    PutFile(app, "old.txt", "to go");
    oss_test::InstallPublicKey(key, app);
    WriteCurrentInfo(app, "1.0.0", {{"Lumora", "1"}, {"readme.txt", "1"}, {"SEG", "1"}, {"old.txt", "1"}});
    const fs::path pub = root / "pub";
    PutFile(pub, "readme.txt", "new notes");
    PutFile(pub, "SEG/a.dxf", "a 2");
    PutFile(pub, "SEG/c.dxf", "c 2");
    PutFile(pub, "docs/新.txt", "new");
    Publication p;
    p.items = {{"Lumora", "1"}, {"readme.txt", "2"}, {"SEG", "2"}, {"docs/新.txt", "1"}};
    for (const char* name : {"readme.txt", "SEG", "docs/新.txt"}) p.packages[name] = ZipItem(pub, name);
    ASSERT_TRUE(Publish(*s_store, p, key, root / "data" / "Zentro" / "Lumora" / "update"));
    const auto before = TreeDigest(app);

    QProcess* killed = run.Launch("update_run_until_killed",
                                  {QString::fromStdString(app.string() + "/"), QString::number(GetParam().second)});
    ASSERT_TRUE(killed->waitForFinished(60000));
    ASSERT_EQ(killed->exitStatus(), QProcess::CrashExit) << "the run passed " << GetParam().first;
    EXPECT_TRUE(fs::exists(app / kWorkFolderName));
    EXPECT_NE(TreeDigest(app), before);  // the work folder at least

    QProcess* updater = run.Launch("Lumora_update", {});
    ASSERT_TRUE(updater->waitForFinished(60000));
    EXPECT_EQ(updater->exitCode(), 0);
    EXPECT_EQ(TreeDigest(app), before);

    QProcess* lumora = run.Launch("Lumora", {"restart#lumora://open?userId=5"});
    EXPECT_TRUE(testsupport::WaitFor(
        [&] {
            return Contains(startup_test::TraceLines(app, "Lumora", lumora->processId()),
                            "lumo - OpenMainWindow userId not empty") ||
                   lumora->state() == QProcess::NotRunning;
        },
        60000, 50));
    EXPECT_EQ(lumora->state(), QProcess::Running);
    run.StopAll();
}

// Three packages and one item to delete (four items): 65 after the
// downloads, 68 after the first package unpacked, 85 after the first item
// replaced, 100 once all are and only the information file is left.
INSTANTIATE_TEST_SUITE_P(Steps, UpdateKill,
                         ::testing::Values(std::make_pair("after the download", 65),
                                           std::make_pair("mid-unpack", 68), std::make_pair("mid-replace", 85),
                                           std::make_pair("before the information file", 100)),
                         [](const auto& info) {
                             std::string name = info.param.first;
                             for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// Runs a copy of program of run's folder to its end; its exit code, -1 when
// it crashed (the kill), with its output in *out.
int RunToEnd(testsupport::ProgramRun& run, const std::string& program, const QStringList& args,
             std::string* out = nullptr) {
    QProcess p;
    p.setProcessEnvironment(run.Environment());
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.setReadChannel(QProcess::StandardOutput);
    p.start(QString::fromStdString((run.AppDir() / program).string()), args);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(10000);
        return -2;
    }
    if (out) *out = p.readAllStandardOutput().toStdString();
    return p.exitStatus() == QProcess::CrashExit ? -1 : p.exitCode();
}

TEST(UpdateKillSweep, EveryStepLeavesTheOldOrTheNewTreeAndANewerUpdateRuns) {
    oss_test::LocalStore& store = SharedStore();
    ASSERT_TRUE(store.Running());
    ASSERT_TRUE(store.Reset());
    const fs::path root = oss_test::FreshDir("sweep");
    testsupport::ProgramRun run;
    ASSERT_TRUE(run.Prepare(root, {"Lumora_update", "update_run_until_killed"}));
    const fs::path app = run.AppDir();
    ASSERT_TRUE(startup_test::ConfigureStore(store, root / "data"));
    const fs::path updateDir = root / "data" / "Zentro" / "Lumora" / "update";
    const oss_test::SigningKey key = oss_test::MakeSigningKey();
    const fs::path bin = std::getenv("LUMORA_BIN_DIR");
    // Working programs in every version: an ELF file runs with bytes added
    // at its end.
    const std::string updater = oss_test::ReadFile(bin / "Lumora_update");
    const std::string runtime = oss_test::ReadFile(bin / "libTessel.so");

    // Installed: version 1.
    PutFile(app, "libTessel.so", runtime, true);
    PutFile(app, "readme.txt", "old notes");
    PutFile(app, "SEG/a.dxf", "a 1");
    PutFile(app, "SEG/b.dxf", "b 1");
    PutFile(app, "old.txt", "to go");
    oss_test::InstallPublicKey(key, app);
    WriteCurrentInfo(app, "1.0.0",
                     {{"Lumora_update", "1"}, {"libTessel.so", "1"}, {"readme.txt", "1"}, {"SEG", "1"}, {"old.txt", "1"}});
    const fs::path base = root / "base";
    CopyTree(app, base);
    const auto oldTree = TreeDigest(app);

    // Version 2 changes the updater and its runtime library with the rest;
    // version 3 changes the updater again.
    const fs::path pub2 = root / "pub2";
    PutFile(pub2, "Lumora_update", updater + "\nversion 2\n", true);
    PutFile(pub2, "libTessel.so", runtime + "\nversion 2\n", true);
    PutFile(pub2, "readme.txt", "new notes");
    PutFile(pub2, "SEG/a.dxf", "a 2");
    PutFile(pub2, "SEG/c.dxf", "c 2");
    PutFile(pub2, "docs/新.txt", "new");
    Publication v2;
    v2.prefix = "v2/";
    v2.items = {{"Lumora_update", "2"}, {"libTessel.so", "2"}, {"readme.txt", "2"}, {"SEG", "2"}, {"docs/新.txt", "1"}};
    for (const auto& item : v2.items) v2.packages[item.first] = ZipItem(pub2, item.first);
    ASSERT_TRUE(Publish(store, v2, key, root / "info2"));
    const fs::path pub3 = root / "pub3";
    PutFile(pub3, "Lumora_update", updater + "\nversion 3\n", true);
    PutFile(pub3, "libTessel.so", runtime + "\nversion 2\n", true);
    PutFile(pub3, "readme.txt", "newest notes");
    PutFile(pub3, "docs/新.txt", "new");
    Publication v3;
    v3.version = "3.0.0";
    v3.prefix = "v3/";
    v3.items = {{"Lumora_update", "3"}, {"libTessel.so", "2"}, {"readme.txt", "3"}, {"docs/新.txt", "1"}};
    for (const auto& item : v3.items) v3.packages[item.first] = ZipItem(pub3, item.first);
    ASSERT_TRUE(Publish(store, v3, key, root / "info3"));
    auto publish = [&](const char* info) {
        fs::create_directories(updateDir);
        for (const char* file : {"lumora_update_info.ini", "lumora_update_info.ini.sig"})
            fs::copy_file(root / info / file, updateDir / file, fs::copy_options::overwrite_existing);
    };
    auto reset = [&] {
        fs::remove_all(app);
        CopyTree(base, app);
    };
    auto finished = [&] {
        return !fs::exists(app / kWorkFolderName) && !fs::exists(app / kRetiredFolderName);
    };

    // Unkilled runs: the new trees, and the number of changes of the run.
    publish("info2");
    std::string out;
    ASSERT_EQ(RunToEnd(run, "update_run_until_killed", {QString::fromStdString(app.string() + "/"), "-1"}, &out), 0);
    const auto newTree = TreeDigest(app);
    ASSERT_NE(newTree, oldTree);
    EXPECT_EQ(oss_test::ReadFile(app / "Lumora_update"), updater + "\nversion 2\n");
    EXPECT_EQ(oss_test::ReadFile(app / "libTessel.so"), runtime + "\nversion 2\n");
    EXPECT_FALSE(fs::exists(app / "Lumora_update.zip"));
    EXPECT_FALSE(fs::exists(app / "libTessel.so.zip"));
    EXPECT_TRUE(finished());
    const long steps = std::atol(out.substr(out.rfind("steps=") + 6).c_str());
    ASSERT_GT(steps, 20) << out;
    publish("info3");
    ASSERT_EQ(RunToEnd(run, "update_run_until_killed", {QString::fromStdString(app.string() + "/"), "-1"}), 0);
    const auto newestTree = TreeDigest(app);
    EXPECT_EQ(oss_test::ReadFile(app / "Lumora_update"), updater + "\nversion 3\n");

    int oldSeen = 0;
    int newSeen = 0;
    for (long step = 1; step <= steps; ++step) {
        SCOPED_TRACE("killed after change " + std::to_string(step) + " of " + std::to_string(steps));
        reset();
        publish("info2");
        ASSERT_EQ(RunToEnd(run, "update_run_until_killed",
                           {QString::fromStdString(app.string() + "/"), "-1", QString::number(step)}),
                  -1);
        // The next start of the updater (the program folder's own, old or new).
        ASSERT_EQ(RunToEnd(run, "Lumora_update", {}), 0);
        const auto tree = TreeDigest(app);
        EXPECT_TRUE(tree == oldTree || tree == newTree);
        oldSeen += tree == oldTree;
        newSeen += tree == newTree;
        EXPECT_TRUE(finished());
        // A newer update then installs.
        publish("info3");
        EXPECT_EQ(RunToEnd(run, "update_run_until_killed", {QString::fromStdString(app.string() + "/"), "-1"}), 0);
        EXPECT_EQ(TreeDigest(app), newestTree);
        if (HasFailure()) break;
    }
    std::printf("kill points: %ld, old tree after %d, new tree after %d\n", steps, oldSeen, newSeen);
    // Kills before the commit mark roll back, kills after it keep the new tree.
    EXPECT_GT(oldSeen, 0);
    EXPECT_GT(newSeen, 0);
}

}  // namespace
