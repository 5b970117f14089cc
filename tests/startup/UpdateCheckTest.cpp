// The update check against the local object store: which package folder is
// asked, what counts as an update (only a newer release), and what happens to
// the downloaded information.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/files/OssAccess.h"
#include "app/shell/UpdateCheck.h"
#include "tests/oss/HttpIoEnvironment.h"
#include "tests/oss/StoreTest.h"
#include "tests/startup/StartupTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace startup_test;

struct VersionCase {
    // Becomes part of the test's name, so it has to be unique and made of letters and digits only.
    const char* name;
    std::string published;
    std::string installed;
    bool newer;
};

class VersionOrder : public ::testing::TestWithParam<VersionCase> {};

// Versions compare part by part as numbers: in "1.10.0" against "1.9.9" the second part decides,
// 10 over 9, where text order would say the opposite. Missing parts count as zero and a leading v
// of either case is ignored. A malformed version on either side is never newer, but an empty
// installed one loses to a valid published one. The HugeParts row has parts too large for a 64-bit
// integer, so converting them to one would not do.
TEST_P(VersionOrder, OnlyNewerIsAnUpdate) {
    EXPECT_EQ(IsNewerVersion(GetParam().published, GetParam().installed), GetParam().newer);
}

INSTANTIATE_TEST_SUITE_P(
    Update, VersionOrder,
    ::testing::Values(VersionCase{"Equal", "1.2.3", "1.2.3", false},
                      VersionCase{"NewerPatch", "1.2.4", "1.2.3", true},
                      VersionCase{"NumericNotText", "1.10.0", "1.9.9", true},
                      VersionCase{"Older", "1.2.3", "1.10.0", false},
                      VersionCase{"MissingPartIsZero", "1.2", "1.2.0", false},
                      VersionCase{"LongerIsNewer", "1.2.0.1", "1.2", true},
                      VersionCase{"LeadingZeros", "01.002", "1.2", false},
                      VersionCase{"LeadingV", "V2.0", "v1.9", true},
                      VersionCase{"NothingInstalled", "1.0", "", true},
                      VersionCase{"NothingPublished", "", "", false},
                      VersionCase{"PublishedNoVersion", "new", "1.0", false},
                      VersionCase{"InstalledNoVersion", "2.0", "beta", false},
                      VersionCase{"EmptyPart", "1..2", "1.0", false},
                      VersionCase{"HugeParts", "1.99999999999999999999", "1.99999999999999999998", true}),
    [](const auto& info) { return std::string(info.param.name); });

::testing::Environment* const g_httpIo = ::testing::AddGlobalTestEnvironment(new oss_test::HttpIoEnvironment);

// Gives each test an installed program folder and a separate download folder, with the store
// configured and the public key in place. No installed version is written here: a test that needs
// one writes lumora_cur_info.ini itself, and leaving it out is a case of its own.
class UpdateCheck : public oss_test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so this one has to stop by
        // itself before using the store.
        if (HasFatalFailure()) return;
        m_root = oss_test::FreshDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_TRUE(ConfigureStore(*s_store, m_root / "data"));
        fs::create_directories(m_root / "app");
        fs::create_directories(m_root / "update");
        oss_test::InstallPublicKey(TestKey(), m_root / "app");
        // The check takes its folders as strings with the trailing slash, unlike the paths used
        // elsewhere in the fixture.
        m_app = (m_root / "app").string() + "/";
        m_download = (m_root / "update").string() + "/";
    }
    fs::path Downloaded() const { return m_root / "update" / "lumora_update_info.ini"; }

    fs::path m_root;
    std::string m_app;
    std::string m_download;
};

TEST_F(UpdateCheck, NewerPublishedVersionIsDueAndKeepsTheDownload) {
    WriteVersionIni(m_root / "app" / "lumora_cur_info.ini", "1.2.3");
    ASSERT_TRUE(PublishVersion(kPackageKey, "1.2.4"));
    EXPECT_TRUE(CheckNeedUpdateIn(m_app, m_download));
    std::string version;
    // Reading the version back from the download folder shows that the kept file is the published
    // one, not just that some file exists.
    ReadIniVersion(Downloaded().string(), &version);
    EXPECT_EQ(version, "1.2.4");
    EXPECT_TRUE(fs::exists(Downloaded().string() + ".sig"));  // for the updater's own check
    EXPECT_EQ(s_store->Count("GetObject"), 2);                 // the information and its signature
}

// The store's credentials ship with every client: only the maker's signature
// makes a published file an update.
TEST_F(UpdateCheck, UnsignedOrWronglySignedInformationIsNoUpdate) {
    WriteVersionIni(m_root / "app" / "lumora_cur_info.ini", "1.2.3");
    // A well-formed key pair whose public half is never installed, so its signatures are genuine
    // but not the maker's.
    const oss_test::SigningKey stranger = oss_test::MakeSigningKey();
    struct Case {
        const char* what;
        std::string signature;
    };
    // Each row publishes 1.2.4 over an installed 1.2.3, so the version alone would make it due and
    // only the signature can refuse it. "Other bytes" uses the right key on the 1.2.5 body: a
    // signature made for one release must not vouch for another.
    const Case cases[] = {
        {"no signature", ""},
        {"another key", oss_test::SignEd25519(stranger, VersionBody("1.2.4"))},
        {"other bytes", oss_test::SignEd25519(TestKey(), VersionBody("1.2.5"))},
        {"not a signature", "garbage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each row from an empty store, so that no signature from the row before can stand
        // beside the new body.
        ASSERT_TRUE(s_store->Reset());
        ASSERT_TRUE(PublishWithSignature(kPackageKey, "1.2.4", c.signature));
        EXPECT_FALSE(CheckNeedUpdateIn(m_app, m_download));
        EXPECT_FALSE(fs::exists(Downloaded()));
        EXPECT_FALSE(fs::exists(Downloaded().string() + ".sig"));
    }
    // Without the installed key nothing is an update, signed or not.
    ASSERT_TRUE(PublishVersion(kPackageKey, "1.2.4"));
    // The publication just made is correctly signed and newer, which leaves the missing key as the
    // only reason for a refusal.
    fs::remove(m_root / "app" / "update_key.pem");
    EXPECT_FALSE(CheckNeedUpdateIn(m_app, m_download));
}

// Both publications carry a valid signature, so the version decides. 1.9.9 against 1.10.0 also
// catches a comparison by text, which would call 1.9.9 newer and keep the download.
TEST_F(UpdateCheck, EqualOrOlderPublishedVersionIsNoUpdateAndTheDownloadIsGone) {
    WriteVersionIni(m_root / "app" / "lumora_cur_info.ini", "1.10.0");
    for (const char* published : {"1.10.0", "1.9.9"}) {
        ASSERT_TRUE(PublishVersion(kPackageKey, published));
        EXPECT_FALSE(CheckNeedUpdateIn(m_app, m_download)) << published;
        EXPECT_FALSE(fs::exists(Downloaded())) << published;
    }
}

// No lumora_cur_info.ini is written in this test; the result matches the NothingInstalled row of
// the version table.
TEST_F(UpdateCheck, MissingInstalledInformationMakesAnyPublishedVersionDue) {
    ASSERT_TRUE(PublishVersion(kPackageKey, "1.0.0"));
    EXPECT_TRUE(CheckNeedUpdateIn(m_app, m_download));
    EXPECT_TRUE(fs::exists(Downloaded()));
}

TEST_F(UpdateCheck, MissingObjectIsNoUpdateAndDeletesNothing) {
    WriteVersionIni(m_root / "app" / "lumora_cur_info.ini", "1.0.0");
    oss_test::WriteFile(Downloaded(), "kept");  // left by an earlier check
    EXPECT_FALSE(CheckNeedUpdateIn(m_app, m_download));
    EXPECT_EQ(oss_test::ReadFile(Downloaded()), "kept");
    // One request only: once the information itself is not found, its signature is not asked for.
    EXPECT_EQ(s_store->Count("GetObject"), 1);
}

// A check that got no usable answer is told apart from "no update", so the
// menu can say the check failed.
TEST_F(UpdateCheck, FailedCheckIsToldApartFromNoUpdate) {
    WriteVersionIni(m_root / "app" / "lumora_cur_info.ini", "1.2.3");
    // The publish step is a function because the loop resets the store before each row; anything
    // published while the table is built would be wiped before its check.
    struct Case {
        const char* what;
        std::function<bool()> publish;
        UpdateCheckResult result;
    };
    // Only a signed file that could be fetched and compared yields kNoUpdate. A missing signature
    // counts as kFailed, although CheckNeedUpdateIn returns false for both results.
    const Case cases[] = {
        {"nothing published", [] { return true; }, UpdateCheckResult::kFailed},
        {"store failing", [&] { return s_store->Fault("kind=GetObject&action=status&status=503&times=-1"); },
         UpdateCheckResult::kFailed},
        {"no signature", [] { return PublishWithSignature(kPackageKey, "1.2.4", ""); }, UpdateCheckResult::kFailed},
        {"equal version", [] { return PublishVersion(kPackageKey, "1.2.3"); }, UpdateCheckResult::kNoUpdate},
        {"older version", [] { return PublishVersion(kPackageKey, "1.2.2"); }, UpdateCheckResult::kNoUpdate},
        {"newer version", [] { return PublishVersion(kPackageKey, "1.2.4"); }, UpdateCheckResult::kUpdate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This also has to end the 503 fault of the second row; if it lasted, the equal, older and
        // newer rows would come out as kFailed too.
        ASSERT_TRUE(s_store->Reset());
        ASSERT_TRUE(c.publish());
        EXPECT_EQ(CheckForUpdateIn(m_app, m_download), c.result);
    }
}

TEST_F(UpdateCheck, LocalTestInstallFetchesTheTestFolder) {
    // The tag is stored as the ver value of system.ini, which is why the version writer serves
    // here.
    WriteVersionIni(m_root / "app" / "system.ini", "localTest");
    WriteVersionIni(m_root / "app" / "lumora_cur_info.ini", "1.0.0");
    // The two folders hold different versions so that the result tells which was asked: the normal
    // one equals the installed 1.0.0 and gives no update, while the test one offers 1.0.1.
    ASSERT_TRUE(PublishVersion(kPackageKey, "1.0.0"));
    ASSERT_TRUE(PublishVersion(kTestPackageKey, "1.0.1"));
    EXPECT_TRUE(CheckNeedUpdateIn(m_app, m_download));
    std::string version;
    ReadIniVersion(Downloaded().string(), &version);
    EXPECT_EQ(version, "1.0.1");

    // Any other installed tag asks the normal folder.
    WriteVersionIni(m_root / "app" / "system.ini", "LocalTest");
    EXPECT_FALSE(CheckNeedUpdateIn(m_app, m_download));
}

TEST_F(UpdateCheck, PublishedFileWithoutVersionIsNothingToUpdate) {
    oss::RequestOptions options;
    InitOssRequestOptions(&options, false, false);
    // Uploaded directly because VersionBody always writes a ver line. The bucket has to be the one
    // ConfigureStore sets.
    ASSERT_TRUE(PutObjectFromBuffer(options, "kelvo", kPackageKey, "[conf]\nother=1\n").IsOk());
    EXPECT_FALSE(CheckNeedUpdateIn(m_app, m_download));
    EXPECT_FALSE(fs::exists(Downloaded()));
}

// A missing file leaves the caller's string untouched, while an existing file without the key
// clears it. A caller that must tell "no file" from an old value therefore has to set the string
// beforehand.
TEST(UpdateIni, ReadsOnlyAnExistingFile) {
    const fs::path dir = oss_test::FreshDir("ini");
    // A value that is not empty, so that "untouched" and "cleared" can be told apart below.
    std::string version = "preset";
    ReadIniVersion((dir / "missing.ini").string(), &version);
    EXPECT_EQ(version, "preset");
    oss_test::WriteFile(dir / "nokey.ini", "[conf]\nother=1\n");
    ReadIniVersion((dir / "nokey.ini").string(), &version);
    EXPECT_EQ(version, "");
    // The ver=9 under [other] comes first and must be passed over; the blanks around the [conf]
    // value are trimmed, so " 3.4.5 " reads as "3.4.5".
    oss_test::WriteFile(dir / "ver.ini", "[other]\nver=9\n[conf]\nver = 3.4.5 \n");
    ReadIniVersion((dir / "ver.ini").string(), &version);
    EXPECT_EQ(version, "3.4.5");
}

}  // namespace
