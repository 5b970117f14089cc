#include <gtest/gtest.h>

#include <QString>

#include <sstream>

#include "TraceLog.h"
#include "app/core/DataProtect.h"
#include "app/core/IniMigration.h"
#include "app/core/IniStores.h"
#include "app/core/UploadFilesJson.h"
#include "app/core/UserInfoJson.h"
#include "tests/core/ChildProcess.h"

namespace {

namespace fs = std::filesystem;

using core_test::AllCaseFiles;
using core_test::DISABLED_Child;
using core_test::ChildDataDir;
using core_test::ChildOptions;
using core_test::ReadFile;
using core_test::WriteFile;

const ChildOptions kWithPlatform{"[XfAddress]\nxfaddress=https://p.example/\nname=kelvo\ndisplayName=K\n"};

// The "LoginDialog::" lines this process logged, in order.
std::vector<std::string> MigrationLines() {
    ForceWrite(nullptr, TRC_LEVEL_INFO, "lumo - flush");
    std::vector<std::string> lines;
    for (const auto& file : AllCaseFiles()) {
        if (file.first.extension() != ".log") continue;
        std::istringstream in(file.second);
        std::string line;
        while (std::getline(in, line)) {
            const size_t at = line.find("LoginDialog::");
            if (at == std::string::npos) continue;
            if (line.find(" WAR-") == std::string::npos) continue;  // every outcome is a warning line
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line.substr(at));
        }
    }
    return lines;
}

const char kOldUploads[] =
    "[uuid-a]\nuserId=u1\nvideoPath=/v/a.mp4\nvideoByteSize=10\nuploadProgress=\xD2\xD1\xC9\xCF\xB4\xAB\n"
    "uploadState=1\nyunUrl=https://oss/a\nvideoUuid=uuid-a\nuploadDir=d\npathId=p\nparams=x=1\n"
    "[empty]\n"
    "[uuid-b]\nuserId=u2\nvideoPath=/v/b.mp4\nvideoUuid=uuid-b\n";

// Base64 of the UTF-8 password "旧密码pw", as earlier versions kept it.
const char kOldPasswordBase64[] = "5pen5a+G56CBcHc=";
const char kOldPasswordUtf8[] = "\xE6\x97\xA7\xE5\xAF\x86\xE7\xA0\x81pw";

std::string OldUserInfo(const std::string& quality) {
    // GB2312 text: the video path holds GBK "视频".
    return "[conf]\ndefaultVideoPath=/home/t/\xCA\xD3\xC6\xB5\nrecordQuality=" + quality +
           "\n[login]\nuserName=teacher\npassword=" + kOldPasswordBase64 + "\nlogin_remember=true\n";
}

CHILD_TEST(MigrationCopiesUploadRecords) {
    WriteFile(ChildDataDir() / "MyUploadFiles.ini", kOldUploads);
    UploadFilesIniToJson();
    const std::vector<UploadRecordFields> u1 = UploadFilesJson::Instance().ReadJson("u1");
    ASSERT_EQ(u1.size(), 1u);
    EXPECT_EQ(u1[0].videoUuid, L"uuid-a");
    EXPECT_EQ(u1[0].yunUrl, L"https://oss/a");
    EXPECT_EQ(u1[0].params, L"x=1");
    EXPECT_EQ(u1[0].uploadProgress, L"\u5DF2\u4E0A\u4F20");
    const std::vector<UploadRecordFields> u2 = UploadFilesJson::Instance().ReadJson("u2");
    ASSERT_EQ(u2.size(), 1u);
    EXPECT_EQ(u2[0].videoPath, L"/v/b.mp4");
    // The old file is left as it was.
    EXPECT_EQ(ReadFile(ChildDataDir() / "MyUploadFiles.ini"), kOldUploads);
    EXPECT_EQ(MigrationLines(), (std::vector<std::string>{"LoginDialog::UploadFilesIniToJson() start conversion"}));
}

CHILD_TEST(MigrationSkipsWhenJsonExists) {
    WriteFile(ChildDataDir() / "MyUploadFiles.ini", kOldUploads);
    WriteFile(ChildDataDir() / "MyUploadFiles.json", "{}");
    WriteFile(ChildDataDir() / "UserInfo.ini", OldUserInfo("high"));
    WriteFile(ChildDataDir() / "UserInfo.json", "{}");
    UploadFilesIniToJson();
    UserInfoIniToJson();
    EXPECT_EQ(ReadFile(ChildDataDir() / "MyUploadFiles.json"), "{}");
    EXPECT_EQ(ReadFile(ChildDataDir() / "UserInfo.json"), "{}");
    EXPECT_EQ(MigrationLines(), (std::vector<std::string>{
                                    "LoginDialog::UploadFilesIniToJson() start conversion",
                                    "LoginDialog::UploadFilesIniToJson() jsonPath exist",
                                    "LoginDialog::UserInfoIniToJson() start conversion",
                                    "LoginDialog::UserInfoIniToJson() jsonPath exist",
                                }));
}

CHILD_TEST(MigrationWithoutOldFiles) {
    UploadFilesIniToJson();
    UserInfoIniToJson();
    EXPECT_EQ(MigrationLines(), (std::vector<std::string>{
                                    "LoginDialog::UploadFilesIniToJson() start conversion",
                                    "LoginDialog::UploadFilesIniToJson() iniPath not exist",
                                    "LoginDialog::UserInfoIniToJson() start conversion",
                                    "LoginDialog::UserInfoIniToJson() iniPath not exist",
                                }));
    // An old upload file without sections writes nothing, so the check repeats.
    WriteFile(ChildDataDir() / "MyUploadFiles.ini", "; nothing here\n");
    UploadFilesIniToJson();
    EXPECT_FALSE(fs::exists(ChildDataDir() / "MyUploadFiles.json"));
}

CHILD_TEST(MigrationWithoutDataFolder) {
    WriteFile(fs::path(std::getenv("XDG_DATA_HOME")) / "Zentro", "not a folder");
    UploadFilesIniToJson();
    UserInfoIniToJson();
    EXPECT_EQ(MigrationLines(), (std::vector<std::string>{
                                    "LoginDialog::UploadFilesIniToJson() start conversion",
                                    "LoginDialog::UploadFilesIniToJson() lumoPath not exist",
                                    "LoginDialog::UserInfoIniToJson() start conversion",
                                    "LoginDialog::UserInfoIniToJson() lumoPath not exist",
                                }));
}

CHILD_TEST_OPT(MigrationMovesLoginProtected, kWithPlatform) {
    WriteFile(ChildDataDir() / "UserInfo.ini", OldUserInfo("high"));
    UserInfoIniToJson();

    UserInfoJson& store = UserInfoJson::Instance();
    QString text;
    ASSERT_TRUE(store.ReadJson("defaultVideoPath", &text));
    EXPECT_EQ(text, QString::fromUtf8("/home/t/视频"));
    ASSERT_TRUE(store.ReadJson("recordQuality", &text));
    EXPECT_EQ(text, "high");

    QString user;
    QString stored;
    bool remember = false;
    std::string url, name, display;
    std::vector<PlatformEntry> platforms;
    ASSERT_TRUE(store.ReadLoginMsg(&user, &stored, &remember, &url, &name, &display, &platforms));
    EXPECT_EQ(user, "teacher");
    EXPECT_TRUE(remember);
    EXPECT_EQ(url, "https://p.example/");
    EXPECT_EQ(name, "kelvo");
    EXPECT_EQ(display, "K");
    std::string clear;
    ASSERT_TRUE(UnprotectSecret(stored.toStdString(), &clear));
    EXPECT_EQ(clear, kOldPasswordUtf8);

    // Once moved, the old file's readable copy of the password is gone; the
    // rest of the old file stays.
    const std::string old = ReadFile(ChildDataDir() / "UserInfo.ini");
    EXPECT_EQ(old.find(kOldPasswordBase64), std::string::npos);
    EXPECT_NE(old.find("userName=teacher"), std::string::npos);
    EXPECT_NE(old.find("recordQuality=high"), std::string::npos);
    for (const auto& file : AllCaseFiles()) {
        EXPECT_EQ(file.second.find(kOldPasswordBase64), std::string::npos) << file.first;
        EXPECT_EQ(file.second.find(kOldPasswordUtf8), std::string::npos) << file.first;
    }

    // A second start only notes that the JSON files exist.
    UserInfoIniToJson();
    const std::vector<std::string> lines = MigrationLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "LoginDialog::UserInfoIniToJson() start conversion");
    EXPECT_EQ(lines[2], "LoginDialog::UserInfoIniToJson() jsonPath exist");
}

CHILD_TEST(MigrationWithoutPlatformKeepsSettingsOnly) {
    ASSERT_EQ(NetIni::Instance().GetAddress(), "");
    WriteFile(ChildDataDir() / "UserInfo.ini", OldUserInfo(""));
    UserInfoIniToJson();
    UserInfoJson& store = UserInfoJson::Instance();
    QString text;
    EXPECT_TRUE(store.ReadJson("defaultVideoPath", &text));
    EXPECT_FALSE(store.ReadJson("recordQuality", &text));
    const std::string json = ReadFile(ChildDataDir() / "UserInfo.json");
    EXPECT_EQ(json.find("login"), std::string::npos);
    EXPECT_EQ(json.find("recordQuality"), std::string::npos);
}

}  // namespace
