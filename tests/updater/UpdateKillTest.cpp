// An update run killed at each of its steps (after the download, while
// unpacking, while replacing, before the information file): the next start
// of the updater leaves the program folder exactly as it was, and the real
// Lumora of that folder opens its window on the test display.

#include <gtest/gtest.h>

#include <QProcess>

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

}  // namespace
