// The update run against a real program folder in a temporary folder and
// the local object store, with packages made by the zip command: items
// added, changed (also only in the letter case of their mark), deleted and
// kept; the progress of three packages; the updater's own files replaced
// with the rest; the uninstall entry; and every refusal, after which the
// folder is byte for byte what it was.

#include <gtest/gtest.h>

#include <QProcess>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/files/OssSettings.h"
#include "platform/oss/OssClient.h"
#include "platform/registry/Registry.h"
#include "platform/text/GbkCodec.h"
#include "tests/support/Waits.h"
#include "tests/updater/UpdatePublisher.h"
#include "updater/RunningPrograms.h"
#include "updater/UpdateInfo.h"
#include "updater/UpdateRun.h"
#include "updater/UpdateTransaction.h"
#include "updater/UpdateWorker.h"

namespace {

namespace fs = std::filesystem;
using namespace update_test;

constexpr char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lumora";


struct Outcome : UpdateRunSink {
    std::vector<int> progress;
    int success = 0;
    int failure = 0;
    void SetProgress(int percent) override { progress.push_back(percent); }
    void ShowSuccessView() override { ++success; }
    void ShowFailureView() override { ++failure; }
};

class UpdateRunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_store = &SharedStore();
        ASSERT_TRUE(s_store->Running());
        s_key = new oss_test::SigningKey(oss_test::MakeSigningKey());
    }

    void SetUp() override {
        ASSERT_TRUE(s_store->Reset());
        static int serial = 0;
        m_root = oss_test::FreshDir("run" + std::to_string(++serial));
        m_app = m_root / "app";
        m_new = m_root / "new";
        m_update = m_root / "data" / "Zentro" / "Lumora" / "update";
        setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
        setenv("LUMORA_MACHINE_REGISTRY", (m_root / "hklm").c_str(), 1);
        OssSettings s;
        s.uploadEndpoint = s.downloadEndpoint = s_store->IpEndpoint();
        s.bucketName = "kelvo";
        s.accessKeyId = oss_test::kKeyId;
        s.accessKeySecret = oss_test::kSecret;
        ASSERT_TRUE(SaveOssSettings(s));

        // The installed tree.
        PutFile(m_app, "Lumora", "recorder 1", true);
        PutFile(m_app, "same.txt", "kept");
        PutFile(m_app, "case.txt", "old case");
        PutFile(m_app, "SEG/a.dxf", "a 1");
        PutFile(m_app, "SEG/b.dxf", "b 1");
        PutFile(m_app, "old.txt", "to go");
        PutFile(m_app, "oldfolder/x.txt", "x");
        PutFile(m_app, "oldfolder/sub/y.txt", "y");
        oss_test::InstallPublicKey(*s_key, m_app);
        m_installed = {{"Lumora", "1"},   {"same.txt", "1"}, {"case.txt", "abc"},
                       {"SEG", "1"},      {"old.txt", "1"},  {"oldfolder", "1"}};
        WriteCurrentInfo(m_app, "1.0.0", m_installed);

        // The published tree: SEG and case.txt changed, 新文件.txt added,
        // old.txt and oldfolder gone.
        fs::create_directories(m_new);
        PutFile(m_new, "Lumora", "recorder 1", true);
        PutFile(m_new, "same.txt", "kept");
        PutFile(m_new, "case.txt", "new case");
        PutFile(m_new, "SEG/a.dxf", "a 2");
        PutFile(m_new, "SEG/c.dxf", "c 2");
        PutFile(m_new, "SEG/tools/run.sh", "#!/bin/sh\n", true);
        PutFile(m_new, "新文件.txt", "新的");
        oss_test::InstallPublicKey(*s_key, m_new);
        m_pub = Publication();
        m_pub.items = {{"Lumora", "1"}, {"same.txt", "1"}, {"case.txt", "ABC"}, {"SEG", "2"}, {"新文件.txt", "1"}};
        for (const char* name : {"SEG", "case.txt", "新文件.txt"}) m_pub.packages[name] = ZipItem(m_new, name);
    }

    // The published information, checked with m_app's key, and m_app's
    // installed information.
    void LoadInfos(UpdateInfo* info, CurrentInfo* current) {
        LoadSignedUpdateInfo(plat::Utf8ToWide((m_update / "lumora_update_info.ini").string()),
                             plat::Utf8ToWide((m_app / "update_key.pem").string()), info);
        LoadCurrentInfo(plat::Utf8ToWide((m_app / "lumora_cur_info.ini").string()), current);
    }

    // Publishes m_pub and runs one update of programFolder (m_app unless
    // given), with the key and installed information of m_app.
    Outcome RunUpdate(const fs::path& programFolder = fs::path()) {
        EXPECT_TRUE(Publish(*s_store, m_pub, *s_key, m_update));
        UpdateInfo info;
        CurrentInfo current;
        LoadInfos(&info, &current);
        Outcome outcome;
        const fs::path folder = programFolder.empty() ? m_app : programFolder;
        UpdateRun run(plat::Utf8ToWide(folder.string() + "/"), L"lumora://open?userId=5#x", info, current, &outcome);
        run.DoUpdate();
        m_lists = {run.AddOrUpdateList(), run.DeleteList(), run.OwnFileList(), run.OtherFileList()};
        return outcome;
    }

    // The published tree as installed: with the published information.
    std::map<std::string, std::string> Expected() {
        oss_test::WriteFile(m_new / "lumora_cur_info.ini", oss_test::ReadFile(m_update / "lumora_update_info.ini"));
        return TreeDigest(m_new);
    }

    static oss_test::LocalStore* s_store;
    static oss_test::SigningKey* s_key;
    fs::path m_root, m_app, m_new, m_update;
    std::map<std::string, std::string> m_installed;
    Publication m_pub;
    std::vector<std::vector<std::wstring>> m_lists;
};

oss_test::LocalStore* UpdateRunTest::s_store = nullptr;
oss_test::SigningKey* UpdateRunTest::s_key = nullptr;

TEST_F(UpdateRunTest, InstallsThePublishedTree) {
    const Outcome out = RunUpdate();
    EXPECT_EQ(out.success, 1);
    EXPECT_EQ(out.failure, 0);
    EXPECT_EQ(TreeDigest(m_app), Expected());
    EXPECT_FALSE(fs::exists(m_app / kWorkFolderName));
    // Map order; the letter-case change counts; equal items are not fetched.
    EXPECT_EQ(m_lists[0], (std::vector<std::wstring>{L"SEG", L"case.txt", plat::Utf8ToWide("新文件.txt")}));
    EXPECT_EQ(m_lists[1], (std::vector<std::wstring>{L"old.txt", L"oldfolder"}));
    EXPECT_TRUE(m_lists[2].empty());
    EXPECT_EQ(s_store->Count("GetObject"), 3);
    // Three packages: 21, 43, 65; then unpacking to 80 and replacing to 100.
    ASSERT_GE(out.progress.size(), 4u);
    EXPECT_EQ(std::vector<int>(out.progress.begin(), out.progress.begin() + 3), (std::vector<int>{21, 43, 65}));
    EXPECT_TRUE(std::is_sorted(out.progress.begin(), out.progress.end()));
    EXPECT_EQ(out.progress.back(), 100);
    EXPECT_TRUE((fs::status(m_app / "SEG/tools/run.sh").permissions() & fs::perms::owner_exec) != fs::perms::none);
}

TEST_F(UpdateRunTest, EqualMapsOnlyRecordTheNewInformation) {
    m_pub.items = m_installed;
    m_pub.packages.clear();
    m_pub.version = "1.0.1";
    const auto before = TreeDigest(m_app);
    const Outcome out = RunUpdate();
    EXPECT_EQ(out.success, 1);
    EXPECT_EQ(s_store->Count("GetObject"), 0);
    EXPECT_EQ(oss_test::ReadFile(m_app / "lumora_cur_info.ini"), oss_test::ReadFile(m_update / "lumora_update_info.ini"));
    auto after = TreeDigest(m_app);
    after.erase("lumora_cur_info.ini");
    auto expected = before;
    expected.erase("lumora_cur_info.ini");
    EXPECT_EQ(after, expected);
}

// The updater's program and runtime library are replaced in the same
// transaction as the rest: the installed tree is wholly the new one, no
// second stage is started, and a later update of them installs too.
TEST_F(UpdateRunTest, OwnFilesAreReplacedWithTheRestAndALaterUpdateRuns) {
    PutFile(m_app, "libTessel.so", "runtime 1", true);
    PutFile(m_app, "Lumora_update", "updater 1", true);
    PutFile(m_app, "system.ini", "[logout]\nlogdir=/elsewhere\n");
    m_installed["libTessel.so"] = "1";
    m_installed["Lumora_update"] = "1";
    m_installed["system.ini"] = "1";
    WriteCurrentInfo(m_app, "1.0.0", m_installed);
    const fs::path out = m_root / "update2.args";
    PutFile(m_app, "Lumora_update2", "#!/bin/sh\nprintf '%s' \"$*\" > '" + out.string() + "'\n", true);
    PutFile(m_new, "Lumora_update2", "#!/bin/sh\nprintf '%s' \"$*\" > '" + out.string() + "'\n", true);
    PutFile(m_new, "libTessel.so", "runtime 2", true);
    PutFile(m_new, "Lumora_update", "updater 2", true);
    PutFile(m_new, "system.ini", "[logout]\nlogdir=/published\n");
    m_pub.items = m_installed;
    for (const char* name : {"libTessel.so", "Lumora_update", "system.ini"}) {
        m_pub.items[name] = "2";
        m_pub.packages[name] = ZipItem(m_new, name);
    }
    m_pub.items.erase("old.txt");
    m_pub.items.erase("oldfolder");
    m_pub.items["SEG"] = "2";
    m_pub.items["case.txt"] = "ABC";
    m_pub.items["新文件.txt"] = "1";
    m_pub.versionInfo = " Lumora \t& 2.0.0 &&Zentro Tech ";
    plat::RegKey key;
    ASSERT_EQ(plat::RegKey::Create(plat::RegRoot::kLocalMachine, kUninstallKey, &key), plat::RegResult::kOk);
    ASSERT_EQ(key.SetString("DisplayIcon", "C:\\old\\*.ico"), plat::RegResult::kOk);

    const Outcome run = RunUpdate();
    EXPECT_EQ(run.success, 1);
    EXPECT_EQ(run.failure, 0);
    // Map order of the own files; the tree is the published one, without
    // packages beside the own files.
    EXPECT_EQ(m_lists[2], (std::vector<std::wstring>{L"Lumora_update", L"libTessel.so"}));
    // A published system.ini keeps the log in the user's folder.
    const std::string ini = oss_test::ReadFile(m_app / "system.ini");
    EXPECT_NE(ini.find("logdir=" + (m_root / "data" / "Zentro" / "Lumora" / "log").string()), std::string::npos) << ini;
    fs::copy_file(m_app / "system.ini", m_new / "system.ini", fs::copy_options::overwrite_existing);
    EXPECT_EQ(TreeDigest(m_app), Expected());
    EXPECT_EQ(oss_test::ReadFile(m_app / "libTessel.so"), "runtime 2");
    EXPECT_EQ(oss_test::ReadFile(m_app / "Lumora_update"), "updater 2");
    EXPECT_FALSE(fs::exists(m_app / "libTessel.so.zip"));
    EXPECT_FALSE(fs::exists(out));  // no second stage
    // The trimmed fields; the icon marked with '*' points at the program folder.
    std::string value;
    key.GetString("DisplayName", &value);
    EXPECT_EQ(value, "Lumora 2.0.0");
    key.GetString("DisplayVersion", &value);
    EXPECT_EQ(value, "2.0.0");
    key.GetString("Publisher", &value);
    EXPECT_EQ(value, "Zentro Tech");
    key.GetString("DisplayIcon", &value);
    EXPECT_EQ(value, m_app.string() + "/slidepix.exe");

    // A newer update of the updater alone installs over it.
    m_pub.version = "2.1.0";
    m_pub.items["Lumora_update"] = "3";
    PutFile(m_new, "Lumora_update", "updater 3", true);
    m_pub.packages = {{"Lumora_update", ZipItem(m_new, "Lumora_update")}};
    ASSERT_TRUE(s_store->Reset());
    const Outcome later = RunUpdate();
    EXPECT_EQ(later.success, 1);
    EXPECT_EQ(s_store->Count("GetObject"), 1);
    EXPECT_EQ(TreeDigest(m_app), Expected());
    EXPECT_EQ(oss_test::ReadFile(m_app / "Lumora_update"), "updater 3");
}

TEST_F(UpdateRunTest, UninstallEntryKeepsAnIconWithoutStarAndNeverMakesTheKey) {
    m_pub.versionInfo = "Lumora";
    const Outcome missing = RunUpdate();
    EXPECT_EQ(missing.success, 1);  // no key: nothing written, still a success
    EXPECT_FALSE(fs::exists(m_root / "hklm"));

    SetUp();
    m_pub.versionInfo = "Lumora";
    plat::RegKey key;
    ASSERT_EQ(plat::RegKey::Create(plat::RegRoot::kLocalMachine, kUninstallKey, &key), plat::RegResult::kOk);
    ASSERT_EQ(key.SetString("DisplayIcon", "/opt/lumora/icon.png"), plat::RegResult::kOk);
    EXPECT_EQ(RunUpdate().success, 1);
    std::string value;
    key.GetString("DisplayIcon", &value);
    EXPECT_EQ(value, "/opt/lumora/icon.png");
    key.GetString("DisplayName", &value);
    EXPECT_EQ(value, "Lumora ");  // one field: an empty version after the blank
    EXPECT_EQ(key.GetString("Publisher", &value), plat::RegResult::kOk);
    EXPECT_EQ(value, "");
}

// Nothing of a refused update reaches the program folder.
TEST_F(UpdateRunTest, RefusalsLeaveTheTreeAsItWas) {
    struct Case {
        const char* what;
        std::function<void(Publication&)> change;
        int fetches;  // GetObject requests expected
    };
    const std::string slip = RawZip({{"SEG/a.dxf", "a 2"}, {"SEG/../../evil.txt", "evil"}});
    const std::string outside = RawZip({{"SEG/a.dxf", "a 2"}, {"other.txt", "outside the item"}});
    const std::string link = RawZip({{"SEG/a.dxf", "a 2"}, {"SEG/passwd", "/etc/passwd", 0120777}});
    const std::string device = RawZip({{"SEG/dev", "", 0060644}});
    const Case cases[] = {
        {"unsigned information", [](Publication& p) { p.signing = Signing::kNone; }, 0},
        {"signed by another key", [](Publication& p) { p.signing = Signing::kStranger; }, 0},
        {"signature of other bytes", [](Publication& p) { p.signing = Signing::kOtherBytes; }, 0},
        {"an older version", [](Publication& p) { p.version = "0.9.9"; }, 0},
        {"no version", [](Publication& p) { p.version = "latest"; }, 0},
        {"a bad digest", [](Publication& p) { p.digests["case.txt"] = std::string(64, 'a'); }, 2},
        {"a missing digest", [](Publication& p) { p.digests["新文件.txt"] = ""; }, 3},
        {"a zip-slip entry", [&](Publication& p) { p.packages["SEG"] = slip; }, 3},
        {"an entry outside the item", [&](Publication& p) { p.packages["SEG"] = outside; }, 3},
        {"a link entry", [&](Publication& p) { p.packages["SEG"] = link; }, 3},
        {"a device entry", [&](Publication& p) { p.packages["SEG"] = device; }, 3},
        {"not a zip", [&](Publication& p) { p.packages["SEG"] = "PK no archive"; }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        const auto before = TreeDigest(m_app);
        c.change(m_pub);
        const Outcome out = RunUpdate();
        EXPECT_EQ(out.failure, 1);
        EXPECT_EQ(out.success, 0);
        EXPECT_EQ(TreeDigest(m_app), before);
        EXPECT_FALSE(fs::exists(m_app / kWorkFolderName));
        EXPECT_FALSE(fs::exists(m_root / "evil.txt"));
        EXPECT_EQ(s_store->Count("GetObject"), c.fetches);
    }
}

TEST_F(UpdateRunTest, TenFailedFetchesGiveUpWithNothingLeft) {
    const auto before = TreeDigest(m_app);
    m_pub.packages.erase("case.txt");  // the second package is not in the store
    const auto started = std::chrono::steady_clock::now();
    const Outcome out = RunUpdate();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    EXPECT_EQ(out.failure, 1);
    EXPECT_EQ(s_store->Count("GetObject"), 1 + 10);
    EXPECT_GE(seconds.count(), 9);  // a second of pause after each attempt
    EXPECT_EQ(TreeDigest(m_app), before);
    EXPECT_FALSE(fs::exists(m_app / kWorkFolderName));
}

// A store that sends a package without end, or more than the signed size,
// is stopped at the package's bound (its signed size; 64 MiB for an
// information without sizes), and the run ends at once with the old tree.
TEST_F(UpdateRunTest, PackageBeyondItsBoundEndsTheRunAtOnce) {
    struct Case {
        const char* what;
        bool sizes;
        const char* fault;
        int maxMiB;  // what the store may have sent: the bound and the socket buffers
    };
    const Case cases[] = {{"endless, signed size", true, "kind=GetObject&action=endless&times=-1", 8},
                          {"endless, no sizes", false, "kind=GetObject&action=endless&times=-1", 64 + 8},
                          {"larger than signed", true, "", 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        m_pub.sizes = c.sizes;
        if (!*c.fault) m_pub.sizeOverrides["SEG"] = static_cast<long long>(m_pub.packages["SEG"].size()) - 1;
        if (*c.fault) {
            ASSERT_TRUE(s_store->Fault(c.fault));
        }
        const auto before = TreeDigest(m_app);
        const Outcome out = RunUpdate();
        EXPECT_EQ(out.failure, 1);
        EXPECT_EQ(out.success, 0);
        EXPECT_EQ(s_store->Count("GetObject"), 1) << "no second attempt";
        EXPECT_LE(s_store->Count("EndlessMiB"), c.maxMiB);
        if (!c.sizes) {
            EXPECT_GE(s_store->Count("EndlessMiB"), 63);
        }
        EXPECT_EQ(TreeDigest(m_app), before);
        EXPECT_FALSE(fs::exists(m_app / kWorkFolderName));
    }
}

TEST_F(UpdateRunTest, ProgramFolderThatCannotBeWrittenIsRefusedBeforeTheDownload) {
    // Root writes into any folder: for root a file stands in for the folder.
    fs::path given = m_app;
    if (::geteuid() == 0) {
        given = m_root / "not-a-folder";
        oss_test::WriteFile(given, "");
    } else {
        fs::permissions(m_app, fs::perms(0555));
    }
    const auto before = TreeDigest(m_app);
    const Outcome out = RunUpdate(given);
    fs::permissions(m_app, fs::perms(0755));
    EXPECT_EQ(out.failure, 1);
    EXPECT_EQ(s_store->Count("GetObject"), 0);
    EXPECT_EQ(TreeDigest(m_app), before);
}

// A run on the worker stopped during a download (the store stalls) or
// during the pause between attempts (the store fails) ends at once, with no
// view, the old tree and no work folder.
TEST_F(UpdateRunTest, StoppedWorkerEndsTheRunWithTheOldTree) {
    struct Case {
        const char* what;
        const char* fault;
        int requests;  // GetObject requests seen before the stop
    };
    for (const Case& c : {Case{"stalled download", "kind=GetObject&action=delay&seconds=90", 1},
                          Case{"pause between attempts", "kind=GetObject&action=status&status=500&times=-1", 2}}) {
        SCOPED_TRACE(c.what);
        SetUp();
        ASSERT_TRUE(s_store->Fault(c.fault));
        ASSERT_TRUE(Publish(*s_store, m_pub, *s_key, m_update));
        const auto before = TreeDigest(m_app);
        UpdateInfo info;
        CurrentInfo current;
        LoadInfos(&info, &current);
        Outcome outcome;
        std::atomic<bool> finished{false};
        UpdateWorker worker;
        ASSERT_TRUE(worker.Start(
            [&] {
                UpdateRun run(plat::Utf8ToWide(m_app.string() + "/"), L"x", info, current, &outcome,
                              worker.StopSwitch());
                run.DoUpdate();
            },
            [&] { finished = true; }));
        EXPECT_FALSE(worker.Start([] {}, nullptr));  // one run per worker
        ASSERT_TRUE(testsupport::WaitFor([&] { return s_store->Count("GetObject") >= c.requests; }, 30000));
        EXPECT_TRUE(worker.Running());
        const auto stopped = std::chrono::steady_clock::now();
        worker.Stop();
        ASSERT_TRUE(testsupport::WaitFor([&] { return finished.load(); }, 30000));
        worker.Join();
        EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(20));
        EXPECT_FALSE(worker.Running());
        EXPECT_EQ(outcome.success + outcome.failure, 0);
        EXPECT_EQ(TreeDigest(m_app), before);
        EXPECT_FALSE(fs::exists(m_app / kWorkFolderName));
        EXPECT_FALSE(fs::exists(m_app / kRetiredFolderName));
    }
    UpdateWorker idle;
    idle.Join();  // never started
    EXPECT_FALSE(idle.Running());
}

// Only this user's processes of exactly that executable count as running.
TEST(RunningPrograms, OnlyTheProgramFolderExecutable) {
    const fs::path root = oss_test::FreshDir("procs");
    fs::create_directories(root / "a");
    fs::create_directories(root / "b");
    fs::copy_file("/bin/sleep", root / "a" / "Lumora");
    fs::copy_file("/bin/sleep", root / "b" / "Lumora");
    QProcess other;
    other.start(QString::fromStdString((root / "b" / "Lumora").string()), {"60"});
    ASSERT_TRUE(other.waitForStarted(10000));
    const std::string ours = fs::canonical(root / "a").string() + "/Lumora";
    EXPECT_TRUE(OwnProcessesOf(ours).empty());
    EXPECT_FALSE(EndOwnProcessesOf(ours));
    EXPECT_EQ(other.state(), QProcess::Running);

    QProcess mine;
    mine.start(QString::fromStdString(ours), {"60"});
    ASSERT_TRUE(mine.waitForStarted(10000));
    EXPECT_EQ(OwnProcessesOf(ours), std::vector<uint32_t>{static_cast<uint32_t>(mine.processId())});
    EXPECT_TRUE(EndOwnProcessesOf(ours));
    EXPECT_TRUE(mine.waitForFinished(10000));
    EXPECT_EQ(other.state(), QProcess::Running);
    other.kill();
    other.waitForFinished(10000);
}

}  // namespace
