// The updater's object fetch against the local object store: into a path
// with Chinese characters given in GBK, a missing object, a reply cut in the
// middle of the body, a wrong secret, and what reaches the trace log.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "TraceLog.h"
#include "app/files/OssSettings.h"
#include "platform/sys/SysInfo.h"
#include "platform/text/GbkCodec.h"
#include "tests/oss/LocalStore.h"
#include "tests/oss/StoreTest.h"
#include "tests/support/TraceLines.h"
#include "updater/UpdateInfo.h"
#include "updater/UploadPanel.h"

namespace {

namespace fs = std::filesystem;

// Runs UploadPanel::GetObjectToFile against a running store and judges each fetch by its result,
// by the files on disk and by the trace log. A test publishes an object with Publish, which has
// its own options, and fetches it with Fetch, which depends on the settings last saved by
// Configure. Those settings are looked up under XDG_DATA_HOME, so SetUp points that variable at a
// fresh folder before it saves them. A broken reply is ordered from the store with Fault just
// before the fetch that is to meet it.
std::vector<std::string> LoggedLines() { return testsupport::TraceLines("update - UploadPanelTest flush"); }

class UpdaterFetch : public oss_test::StoreTest {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(oss::HttpIoInitialize(nullptr, 0), 0);  // for the store's control requests
        StoreTest::SetUpTestSuite();
    }
    // The reverse of the setup: the store goes first, while the HTTP layer its control requests
    // need is still up.
    static void TearDownTestSuite() {
        StoreTest::TearDownTestSuite();
        oss::HttpIoDeinitialize();
    }

    void SetUp() override {
        StoreTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so without this check
        // the setup would go on without a usable store.
        if (HasFatalFailure()) return;
        // Static, because gtest makes a new fixture object for each test; the folders become
        // fetch1, fetch2 and so on within one process.
        static int serial = 0;
        m_root = oss_test::FreshDir("fetch" + std::to_string(++serial));
        setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
        Configure(oss_test::kSecret);
    }

    // Must return void for ASSERT_TRUE to compile. Calling it again replaces the saved settings,
    // which is how a test switches to a wrong secret.
    static void Configure(const std::string& secret) {
        OssSettings s;
        s.uploadEndpoint = s_store->IpEndpoint();
        s.downloadEndpoint = s_store->IpEndpoint();
        s.bucketName = "kelvo";
        s.accessKeyId = oss_test::kKeyId;
        s.accessKeySecret = secret;
        ASSERT_TRUE(SaveOssSettings(s));
    }

    // Signs with the correct secret whatever Configure has saved, so an object can be in the store
    // while the fetch itself is refused.
    static bool Publish(const std::string& key, const std::string& data) {
        oss::RequestOptions options;
        options.config.endpoint = s_store->IpEndpoint();
        options.config.accessKeyId = oss_test::kKeyId;
        options.config.accessKeySecret = oss_test::kSecret;
        options.ctl = std::make_unique<oss::HttpController>();
        return oss::PutObjectFromBuffer(options, "kelvo", key, data).IsOk();
    }

    // Passes the local path in GBK and the key in UTF-8, the two encodings the fetch expects. The
    // tests mostly need the bool; result tells a refusal from other failures.
    static bool Fetch(const fs::path& local, const std::string& key, int64_t maxBytes = kMaxPackageBytes,
                      UploadPanel::Fetch* result = nullptr) {
        bool ok = false;
        const UploadPanel::Fetch got =
            UploadPanel::GetObjectToFile(plat::Utf8ToGbk(local.string()), key, L"unused", maxBytes, &ok);
        // The flag and the returned value report the same outcome twice, and they must agree for
        // each fetch made through here.
        EXPECT_EQ(ok, got == UploadPanel::Fetch::kDone);
        if (result) *result = got;
        return ok;
    }

    // No file at path, no ".tmp" beside it, nothing else in its folder.
    static void ExpectNothingLeft(const fs::path& path) {
        EXPECT_FALSE(fs::exists(path));
        EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
        // fs::is_empty throws for a missing folder, hence the check first. The emptiness test also
        // finds temporary files under other names, so a test may call this only while its folder
        // holds nothing of its own.
        if (fs::is_directory(path.parent_path())) {
            EXPECT_TRUE(fs::is_empty(path.parent_path()));
        }
    }

    fs::path m_root;
};

TEST_F(UpdaterFetch, ObjectLandsAtAChinesePath) {
    const std::string data = oss_test::PatternBytes(300 * 1024, 7);
    ASSERT_TRUE(Publish("lumora/包/中文组件.zip", data));
    const fs::path folder = m_root / "程序目录";
    fs::create_directories(folder);
    const fs::path local = folder / "中文组件.zip";
    EXPECT_TRUE(Fetch(local, "lumora/包/中文组件.zip"));
    EXPECT_EQ(oss_test::ReadFile(local), data);
    EXPECT_FALSE(fs::exists(local.string() + ".tmp"));
    bool logged = false;
    for (const std::string& line : LoggedLines())
        logged |= line.find("update - UploadPanel::GetObjectToFile() download succ alyunPath=lumora/包/中文组件.zip") !=
                  std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(UpdaterFetch, FailuresLeaveNeitherFileNorTmp) {
    const std::string data = oss_test::PatternBytes(200 * 1024, 3);
    ASSERT_TRUE(Publish("lumora/cut.zip", data));
    const fs::path folder = m_root / "app";
    fs::create_directories(folder);

    EXPECT_FALSE(Fetch(folder / "missing.zip", "lumora/missing.zip"));
    ExpectNothingLeft(folder / "missing.zip");
    bool logged404 = false;
    for (const std::string& line : LoggedLines())
        logged404 |= line.find("GetObjectToFile failed code=404 error_code=NoSuchKey") != std::string::npos;
    EXPECT_TRUE(logged404);

    // The cut comes after 65536 of 204800 bytes, so part of the body has already arrived when the
    // fetch fails.
    ASSERT_TRUE(s_store->Fault("kind=GetObject&action=cut&after=65536"));
    EXPECT_FALSE(Fetch(folder / "cut.zip", "lumora/cut.zip"));
    ExpectNothingLeft(folder / "cut.zip");

    // A failed fetch leaves an older file at the path as it was.
    oss_test::WriteFile(folder / "cut.zip", "older");
    ASSERT_TRUE(s_store->Fault("kind=GetObject&action=cut&after=1000"));
    EXPECT_FALSE(Fetch(folder / "cut.zip", "lumora/cut.zip"));
    // The old content survives only if the partial body never goes into the target path directly.
    EXPECT_EQ(oss_test::ReadFile(folder / "cut.zip"), "older");
    EXPECT_FALSE(fs::exists(folder / "cut.zip.tmp"));
}

// A store that sends more than the bound, announced or without end, is
// stopped at the bound; so is one for which the disk has no room.
TEST_F(UpdaterFetch, TransferStopsAtItsBound) {
    const std::string data = oss_test::PatternBytes(300 * 1024, 5);
    ASSERT_TRUE(Publish("lumora/big.zip", data));
    const fs::path folder = m_root / "app";
    fs::create_directories(folder);
    // Starts as kDone, so a result that is not filled in would fail the kRefused checks below.
    UploadPanel::Fetch result = UploadPanel::Fetch::kDone;

    // The bound of 200 bytes is far below the 307200 bytes of the object.
    EXPECT_FALSE(Fetch(folder / "big.zip", "lumora/big.zip", 200, &result));
    EXPECT_EQ(result, UploadPanel::Fetch::kRefused);
    ExpectNothingLeft(folder / "big.zip");

    ASSERT_TRUE(s_store->Fault("kind=GetObject&action=endless"));
    EXPECT_FALSE(Fetch(folder / "big.zip", "lumora/big.zip", 4 << 20, &result));
    EXPECT_EQ(result, UploadPanel::Fetch::kRefused);
    ExpectNothingLeft(folder / "big.zip");
    // The store got to send what the socket buffers held beyond the bound.
    EXPECT_LT(s_store->Count("EndlessMiB"), 64);

    // With a bound of 2^62 bytes no disk has room. The count stays at 2, from the two fetches
    // above, which shows that the refusal comes before a request is sent.
    EXPECT_FALSE(Fetch(folder / "big.zip", "lumora/big.zip", int64_t{1} << 62, &result));
    EXPECT_EQ(result, UploadPanel::Fetch::kRefused);
    EXPECT_EQ(s_store->Count("GetObject"), 2) << "no request without room";

    // The bound is inclusive: an object of exactly 307200 bytes passes a bound of 307200.
    EXPECT_TRUE(Fetch(folder / "big.zip", "lumora/big.zip", static_cast<int64_t>(data.size()), &result));
    EXPECT_EQ(oss_test::ReadFile(folder / "big.zip"), data);
    // Compares all nine permission bits, so access for the group or others would fail as well as a
    // missing owner bit.
    EXPECT_EQ(fs::status(folder / "big.zip").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(UpdaterFetch, WrongSecretFailsAndNoSecretIsLogged) {
    ASSERT_TRUE(Publish("lumora/lumx_config.ini", "[conf]\nLumoraExePath=/x\n"));
    const std::string wrong = "Zz9Yy8Xx7Ww6Vv5Uu4Tt3Ss2Rr1Qq0";
    // A distinctive text, so that finding it in a log line can only mean the secret was written
    // out.
    Configure(wrong);
    const fs::path local = m_root / "lumx_config.ini";
    EXPECT_FALSE(Fetch(local, "lumora/lumx_config.ini"));
    EXPECT_FALSE(fs::exists(local));
    EXPECT_FALSE(fs::exists(local.string() + ".tmp"));

    // Unconfigured: nothing is sent, the missing values are named.
    setenv("XDG_DATA_HOME", (m_root / "empty").c_str(), 1);
    EXPECT_FALSE(Fetch(local, "lumora/lumx_config.ini"));

    // The log is read once, after both failed fetches, so the search for secrets covers the
    // refused request and the unconfigured case together.
    bool logged403 = false;
    bool loggedMissing = false;
    for (const std::string& line : LoggedLines()) {
        EXPECT_EQ(line.find(wrong), std::string::npos) << line;
        EXPECT_EQ(line.find(oss_test::kSecret), std::string::npos) << line;
        logged403 |= line.find("GetObjectToFile failed code=403") != std::string::npos;
        loggedMissing |= line.find("not configured: downloadEndpoint, accessKeyId, accessKeySecret missing") !=
                         std::string::npos;
    }
    EXPECT_TRUE(logged403);
    EXPECT_TRUE(loggedMissing);
}

}  // namespace
