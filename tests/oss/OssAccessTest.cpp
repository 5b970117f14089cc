// The program's object-storage access: settings with the protected secret,
// directory markers and downloads through the configured endpoints, and
// what reaches the trace log.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "TraceLog.h"
#include "app/core/DataProtect.h"
#include "app/core/Log.h"
#include "app/files/OssAccess.h"
#include "app/files/OssSettings.h"
#include "platform/ini/PrivateProfile.h"
#include "platform/sys/SysInfo.h"
#include "tests/oss/HttpIoEnvironment.h"
#include "tests/oss/LocalStore.h"
#include "tests/support/TraceLines.h"

namespace {

namespace fs = std::filesystem;
using oss_test::LocalStore;
using oss_test::ReadFile;

// Every line this process logged so far.
std::vector<std::string> LoggedLines() { return testsupport::TraceLines("lumo - OssAccessTest flush"); }

// Lines logged since the mark that contain text.
std::vector<std::string> LinesWith(const std::string& text, size_t mark) {
    // The whole log is read again on each call, and mark is an index into that list. Lines from
    // earlier tests lie before it and are skipped; a mark at or past the end gives an empty
    // result.
    const std::vector<std::string> lines = LoggedLines();
    std::vector<std::string> found;
    for (size_t i = mark; i < lines.size(); ++i) {
        if (lines[i].find(text) != std::string::npos) found.push_back(lines[i]);
    }
    return found;
}

::testing::Environment* const g_httpIo =
    ::testing::AddGlobalTestEnvironment(new oss_test::HttpIoEnvironment(/*removeTraceLogs=*/true));

// Upload and download go to two separate stores, so the request counts of each show which endpoint
// a call really used. Both stores live for the whole suite, while settings, home folder and log
// mark are new for each test.
class OssAccess : public ::testing::Test {
protected:
    // A fatal assertion here leaves the pointers set but a store possibly not running, which is
    // why SetUp asks for both the pointer and Running().
    static void SetUpTestSuite() {
        std::string error;
        s_upload = new LocalStore;
        s_download = new LocalStore;
        ASSERT_TRUE(s_upload->Start({}, &error)) << error;
        ASSERT_TRUE(s_download->Start({}, &error)) << error;
    }
    static void TearDownTestSuite() {
        // The destructor stops the child process, so deleting is enough even for a store that
        // failed to start.
        delete s_upload;
        delete s_download;
        s_upload = s_download = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(s_upload && s_upload->Running() && s_download && s_download->Running());
        // Counts, faults and objects survive from the previous test unless they are dropped here;
        // the exact counts below depend on it.
        ASSERT_TRUE(s_upload->Reset());
        ASSERT_TRUE(s_download->Reset());
        m_home = oss_test::FreshDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The settings file is looked up through these variables, so they must point into the
        // fresh folder before the first load or save. Otherwise a test would read and overwrite
        // the settings of the user who runs it.
        setenv("HOME", m_home.c_str(), 1);
        setenv("XDG_DATA_HOME", (m_home / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_home / "config").c_str(), 1);
        // Taken last, so that whatever was logged before the test body does not count in
        // LinesWith.
        m_mark = LoggedLines().size();
    }

    // Settings with each endpoint on its own store.
    static OssSettings Configured() {
        OssSettings s;
        // One endpoint is path-style and the other virtual-host style, so the two also differ in
        // how the bucket is addressed.
        s.uploadEndpoint = s_upload->IpEndpoint();
        s.downloadEndpoint = s_download->HostEndpoint();
        s.bucketName = "kelvo";
        s.accessKeyId = oss_test::kKeyId;
        s.accessKeySecret = oss_test::kSecret;
        return s;
    }

    fs::path m_home;
    size_t m_mark = 0;
    static LocalStore* s_upload;
    static LocalStore* s_download;
};

LocalStore* OssAccess::s_upload = nullptr;
LocalStore* OssAccess::s_download = nullptr;

TEST_F(OssAccess, SettingsKeepTheSecretProtected) {
    // The home folder is empty, so these are the defaults. The bucket name has one, which is why
    // it does not appear in the lists of missing settings below.
    const OssSettings none = LoadOssSettings();
    EXPECT_EQ(none.uploadEndpoint, "");
    EXPECT_EQ(none.downloadEndpoint, "");
    EXPECT_EQ(none.bucketName, "kelvo");
    EXPECT_EQ(none.accessKeyId, "");
    EXPECT_EQ(none.accessKeySecret, "");
    // The flag selects which endpoint is required: false asks for the upload endpoint, true for
    // the download endpoint. The other one may be empty without being reported.
    EXPECT_EQ(MissingOssSettings(none, false), "uploadEndpoint, accessKeyId, accessKeySecret");
    EXPECT_EQ(MissingOssSettings(none, true), "downloadEndpoint, accessKeyId, accessKeySecret");

    OssSettings s = Configured();
    s.caFile = "/etc/lumora/ca.pem";
    ASSERT_TRUE(SaveOssSettings(s));
    const std::string path = OssSettingsPath();
    EXPECT_EQ(path, (m_home / "data/Zentro/Lumora/oss.ini").string());
    const std::string file = ReadFile(path);
    EXPECT_EQ(file.find(oss_test::kSecret), std::string::npos);
    EXPECT_TRUE(IsProtectedSecret(plat::GetPrivateProfileString("oss", "accessKeySecret", "", path)));
    // The mask covers all six group and other bits: mode 0600 passes, 0640 fails.
    EXPECT_EQ((fs::status(path).permissions() & (fs::perms::group_all | fs::perms::others_all)), fs::perms::none);

    const OssSettings back = LoadOssSettings();
    EXPECT_EQ(back.uploadEndpoint, s.uploadEndpoint);
    EXPECT_EQ(back.downloadEndpoint, s.downloadEndpoint);
    EXPECT_EQ(back.accessKeyId, s.accessKeyId);
    EXPECT_EQ(back.accessKeySecret, s.accessKeySecret);
    EXPECT_EQ(back.caFile, s.caFile);
    EXPECT_EQ(MissingOssSettings(back, false), "");

    // A secret provisioned in clear is used and replaced by its protected form.
    ASSERT_TRUE(plat::WritePrivateProfileString("oss", "accessKeySecret", "ClearSecretClearSecretClearSec", path.c_str()));
    // The order of these three checks matters. The first load returns the clear text and rewrites
    // the file, the file is then searched, and the second load has to get the same secret back
    // from the protected form.
    EXPECT_EQ(LoadOssSettings().accessKeySecret, "ClearSecretClearSecretClearSec");
    EXPECT_EQ(ReadFile(path).find("ClearSecret"), std::string::npos);
    EXPECT_EQ(LoadOssSettings().accessKeySecret, "ClearSecretClearSecretClearSec");

    // Under another user's key (here: a lost key file) the secret reads empty.
    fs::remove(m_home / "data/Zentro/Lumora/protect.key");
    // The settings file itself is still there, so the empty secret comes from the failed opening
    // and not from a missing entry.
    EXPECT_EQ(LoadOssSettings().accessKeySecret, "");
    EXPECT_FALSE(LinesWith("accessKeySecret cannot be opened", m_mark).empty());
}

TEST_F(OssAccess, UnconfiguredStorageSaysSoAndSendsNothing) {
    EXPECT_FALSE(AliyunCreateDir("a/b/"));
    EXPECT_FALSE(GetObjectToFile((m_home / "u.ini").string(), "LumoraAutoUpdatePackage/lumora_update_info.ini"));
    // With both stores running and reset, empty counts show that the calls gave up before sending
    // a request.
    EXPECT_TRUE(s_upload->Counts().empty());
    EXPECT_TRUE(s_download->Counts().empty());
    // Exactly one line each: the marker call complains about the upload endpoint, the download
    // call about the download endpoint.
    EXPECT_EQ(LinesWith("object storage is not configured: uploadEndpoint, accessKeyId, accessKeySecret missing", m_mark).size(), 1u);
    EXPECT_EQ(LinesWith("object storage is not configured: downloadEndpoint, accessKeyId, accessKeySecret missing", m_mark).size(), 1u);
    EXPECT_EQ(LinesWith("lumo - YunUploadMgr::AliyunCreateDir() AliyunCreateDir failed code=-1 error_code=NotConfigured", m_mark).size(), 1u);
    EXPECT_EQ(LinesWith("lumo - GetObjectToFile put object from file failed,code=-1 error_code=NotConfigured", m_mark).size(), 1u);
}

TEST_F(OssAccess, DirectoryMarkersGoToTheUploadEndpoint) {
    ASSERT_TRUE(SaveOssSettings(Configured()));
    EXPECT_TRUE(AliyunCreateDir("a/b/c/"));
    EXPECT_TRUE(AliyunCreateDir("a/b/c/"));  // put again before every upload
    EXPECT_TRUE(AliyunCreateDir("w/m/", OssCaller::kSetDialog));
    // Three requests for two different keys: a repeated marker is sent again and not remembered
    // from the first call.
    EXPECT_EQ(s_upload->Count("PutObject"), 3);
    EXPECT_TRUE(s_download->Counts().empty());
    std::string marker;
    // An empty string alone would prove nothing, as marker starts out empty. The true result shows
    // that the zero-byte object exists.
    ASSERT_TRUE(s_upload->StoredObject("kelvo", "a/b/c/", &marker));
    EXPECT_EQ(marker, "");
    // The caller argument changes the class name in the log line: two calls used the default, one
    // named the dialog.
    EXPECT_EQ(LinesWith("lumo - YunUploadMgr::AliyunCreateDir() AliyunCreateDir succ", m_mark).size(), 2u);
    EXPECT_EQ(LinesWith("lumo - SetDialog::AliyunCreateDir() AliyunCreateDir succ", m_mark).size(), 1u);

    ASSERT_TRUE(s_upload->Fault("kind=PutObject&status=500&code=InternalError"));
    EXPECT_FALSE(AliyunCreateDir("a/b/c/"));
    const std::vector<std::string> failed =
        LinesWith("lumo - YunUploadMgr::AliyunCreateDir() AliyunCreateDir failed code=500 error_code=InternalError "
                  "error_msg=injected failure request_id=",
                  m_mark);
    ASSERT_EQ(failed.size(), 1u);
    // The id must be 24 upper-case hex digits and end the line, so nothing may be logged after it.
    EXPECT_TRUE(std::regex_search(failed[0], std::regex("request_id=[0-9A-F]{24}$")));
}

TEST_F(OssAccess, DownloadsComeFromTheDownloadEndpoint) {
    ASSERT_TRUE(SaveOssSettings(Configured()));
    // The object exists only at the download store.
    oss::RequestOptions options;
    // These options are used to place the object directly, and the next two checks make sure they
    // point at the download store before anything is put there.
    InitOssRequestOptions(&options, false, true);
    EXPECT_EQ(options.config.endpoint, s_download->HostEndpoint());
    EXPECT_FALSE(options.config.isCname);
    ASSERT_TRUE(oss::PutObjectFromBuffer(options, "kelvo", "LumoraAutoUpdatePackage/lumora_update_info.ini",
                                         "[conf]\nver=2.0\n")
                    .IsOk());

    // An ANSI (GBK) path: "更新" in GBK bytes, written under its UTF-8 name.
    const std::string folder = (m_home / "update").string();
    fs::create_directories(folder);
    // Four GBK bytes stand for the two characters that take six bytes in UTF-8. The dot ends the
    // last hex escape, as it is no hex digit.
    const std::string ansiPath = folder + "/\xb8\xfc\xd0\xc2.ini";
    const fs::path utf8Path = fs::path(folder) / "\xe6\x9b\xb4\xe6\x96\xb0.ini";
    ASSERT_TRUE(GetObjectToFile(ansiPath, "LumoraAutoUpdatePackage/lumora_update_info.ini"));
    EXPECT_EQ(ReadFile(utf8Path), "[conf]\nver=2.0\n");
    // The upload store does not hold the object, so a request sent there would fail as well as
    // show up in this count.
    EXPECT_EQ(s_upload->Count("GetObject"), 0);
    EXPECT_EQ(s_download->Count("GetObject"), 1);
    // The log names the path in UTF-8.
    EXPECT_EQ(LinesWith("lumo - GetObjectToFile localPath=" + utf8Path.string() + " succ", m_mark).size(), 1u);

    // A key that does not exist: false, the store's status and code logged, no file.
    const std::string missingTarget = folder + "/missing.ini";
    EXPECT_FALSE(GetObjectToFile(missingTarget, "LumoraAutoUpdatePackageTest/lumora_update_info.ini"));
    EXPECT_FALSE(fs::exists(missingTarget));
    // The temporary name beside the target must be gone too, not just the target.
    EXPECT_FALSE(fs::exists(missingTarget + ".tmp"));
    EXPECT_EQ(LinesWith("lumo - GetObjectToFile put object from file failed,code=404 error_code=NoSuchKey", m_mark).size(), 1u);
}

TEST_F(OssAccess, WrongSecretIsLoggedWithoutTheSecret) {
    OssSettings s = Configured();
    // As long as the right secret, so the request is complete and signed, and it is the store that
    // refuses it.
    const std::string wrong = "WrongSecretWrongSecretWrong123";
    s.accessKeySecret = wrong;
    ASSERT_TRUE(SaveOssSettings(s));
    EXPECT_FALSE(AliyunCreateDir("a/b/"));
    EXPECT_FALSE(GetObjectToFile((m_home / "x.ini").string(), "k.ini"));
    const std::vector<std::string> marker = LinesWith(
        "lumo - YunUploadMgr::AliyunCreateDir() AliyunCreateDir failed code=403 error_code=SignatureDoesNotMatch", m_mark);
    ASSERT_EQ(marker.size(), 1u);
    EXPECT_TRUE(std::regex_search(marker[0], std::regex("error_msg=The request signature .* request_id=[0-9A-F]{24}$")));
    EXPECT_EQ(LinesWith("lumo - GetObjectToFile put object from file failed,code=403 error_code=SignatureDoesNotMatch",
                        m_mark)
                  .size(),
              1u);

    // Neither secret, right or wrong, in any line of this process's log.
    const std::vector<std::string> all = LoggedLines();
    // An empty log would let the loop below pass without checking a line.
    ASSERT_FALSE(all.empty());
    // The whole log is searched, not just the part after the mark, so lines from earlier tests in
    // this process are covered as well.
    for (const std::string& line : all) {
        EXPECT_EQ(line.find(wrong), std::string::npos) << line;
        EXPECT_EQ(line.find(oss_test::kSecret), std::string::npos) << line;
    }
    EXPECT_EQ(ReadFile(OssSettingsPath()).find(wrong), std::string::npos);
}

}  // namespace
