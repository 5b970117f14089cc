#include <gtest/gtest.h>

#include <QString>

#include <atomic>
#include <future>
#include <regex>
#include <set>

#include "TraceLog.h"
#include "app/core/BrivoUploadProgressJson.h"
#include "app/core/DataProtect.h"
#include "app/core/IniStores.h"
#include "app/core/RtmpInfoJson.h"
#include "app/core/TextCoding.h"
#include "app/core/UploadFilesJson.h"
#include "app/core/UserInfoJson.h"
#include "app/core/WorkerThreads.h"
#include "tests/core/ChildProcess.h"

namespace {

namespace fs = std::filesystem;

using core_test::AllCaseFiles;
using core_test::DISABLED_Child;
using core_test::ChildDataDir;
using core_test::ReadFile;
using core_test::WriteFile;

const std::string kYunque = "\xD4\xC6\xC8\xB8\xBF\xCE\xCC\xC3";  // GBK of the platform's display name
const std::string kUploaded = "\xD2\xD1\xC9\xCF\xB4\xAB";       // GBK "uploaded"

// The protected passwords differ on every write; golden texts hide them.
std::string MaskProtected(const std::string& text) {
    static const std::regex kProtected("lumo-gcm1:[A-Za-z0-9+/=]+");
    return std::regex_replace(text, kProtected, "<protected>");
}

// No file of the case (stores, key file aside, log lines) holds the secret in
// the clear or merely Base64-encoded.
void ExpectSecretNowhere(const std::string& secret) {
    ForceWrite(nullptr, TRC_LEVEL_INFO, "lumo - flush before the secret check");
    std::string base64;
    Base64Encode(secret, &base64);
    bool sawLog = false;
    for (const auto& file : AllCaseFiles()) {
        EXPECT_EQ(file.second.find(secret), std::string::npos) << file.first;
        EXPECT_EQ(file.second.find(base64), std::string::npos) << file.first;
        if (file.first.extension() == ".log") sawLog = true;
    }
    EXPECT_TRUE(sawLog) << "no log file was checked";
}

CHILD_TEST(UserInfoLoginGolden) {
    UserInfoJson& store = UserInfoJson::Instance();
    store.WriteLoginJson("teacher", "pw-clear-1", true, "https://a.example/", "kelvo", kYunque);
    const fs::path file = ChildDataDir() / "UserInfo.json";
    EXPECT_EQ(MaskProtected(ReadFile(file)),
              "{\n"
              "    \"login\": [\n"
              "        {\n"
              "            \"userName\": \"teacher\",\n"
              "            \"password\": \"<protected>\",\n"
              "            \"login_remember\": true,\n"
              "            \"url\": \"https://a.example/\",\n"
              "            \"name\": \"kelvo\",\n"
              "            \"displayName\": \"" + kYunque + "\"\n"
              "        }\n"
              "    ],\n"
              "    \"currentUrl\": \"https://a.example/\"\n"
              "}");

    QString user;
    QString stored;
    bool remember = false;
    std::string url;
    std::string name;
    std::string display;
    std::vector<PlatformEntry> platforms;
    ASSERT_TRUE(store.ReadLoginMsg(&user, &stored, &remember, &url, &name, &display, &platforms));
    EXPECT_EQ(user, "teacher");
    EXPECT_TRUE(remember);
    EXPECT_EQ(url, "https://a.example/");
    EXPECT_EQ(display, kYunque);
    ASSERT_EQ(platforms.size(), 1u);
    std::string clear;
    ASSERT_TRUE(UnprotectSecret(stored.toStdString(), &clear));
    EXPECT_EQ(clear, "pw-clear-1");

    // An empty user name keeps the remembered account and takes only names.
    store.WriteLoginJson("", "", false, "https://a.example/", "kelvo2", "");
    QString stored2;
    platforms.clear();
    ASSERT_TRUE(store.ReadLoginMsg(&user, &stored2, &remember, &url, &name, &display, &platforms));
    EXPECT_EQ(user, "teacher");
    EXPECT_EQ(stored2, stored);
    EXPECT_TRUE(remember);
    EXPECT_EQ(name, "kelvo2");
    EXPECT_EQ(display, kYunque);

    // A password already in the stored form is kept as given.
    const std::string given = ProtectSecret("pw-clear-2");
    store.WriteLoginJson("second", given, false, "https://b.example/", "brivo", "b");
    platforms.clear();
    ASSERT_TRUE(store.ReadLoginMsg(&user, &stored, &remember, &url, &name, &display, &platforms));
    EXPECT_EQ(stored.toStdString(), given);
    EXPECT_EQ(url, "https://b.example/");
    EXPECT_FALSE(remember);
    ASSERT_EQ(platforms.size(), 2u);
    EXPECT_EQ(platforms[0].name, "kelvo2");
    EXPECT_EQ(platforms[1].address, "https://b.example/");

    ExpectSecretNowhere("pw-clear-1");
    ExpectSecretNowhere("pw-clear-2");
    // The key file is private to the user.
    EXPECT_EQ(fs::status(ChildDataDir() / "protect.key").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

CHILD_TEST(ProtectedFormNeedsThisUsersKey) {
    const std::string stored = ProtectSecret("topsecret");
    ASSERT_TRUE(IsProtectedSecret(stored));
    EXPECT_EQ(stored.find("topsecret"), std::string::npos);
    EXPECT_NE(ProtectSecret("topsecret"), stored);  // fresh nonce each time
    EXPECT_EQ(ProtectSecret(""), "");
    std::string clear = "untouched";
    ASSERT_TRUE(UnprotectSecret(stored, &clear));
    EXPECT_EQ(clear, "topsecret");

    // Any changed bit of the sealed text fails the tag check.
    std::string sealed;
    ASSERT_TRUE(HttpBase64Decode(stored.substr(10), &sealed));
    for (size_t i = 0; i < sealed.size(); i += 7) {
        std::string bent = sealed;
        bent[i] = static_cast<char>(bent[i] ^ 0x01);
        std::string text;
        Base64Encode(bent, &text);
        clear = "untouched";
        EXPECT_FALSE(UnprotectSecret("lumo-gcm1:" + text, &clear)) << i;
        EXPECT_EQ(clear, "untouched");
    }
    EXPECT_FALSE(UnprotectSecret("lumo-gcm1:!!", &clear));
    EXPECT_FALSE(UnprotectSecret("dG9wc2VjcmV0", &clear));

    // Another key (a damaged key file is set aside and replaced) opens nothing.
    const fs::path key = ChildDataDir() / "protect.key";
    WriteFile(key, "short");
    EXPECT_FALSE(UnprotectSecret(stored, &clear));
    EXPECT_EQ(ReadFile(key.string() + ".damaged"), "short");
    EXPECT_EQ(fs::file_size(key), 32u);
    const std::string again = ProtectSecret("topsecret");
    ASSERT_TRUE(UnprotectSecret(again, &clear));
    EXPECT_EQ(clear, "topsecret");
}

CHILD_TEST(UserInfoCurrentUrlWithoutEntry) {
    WriteFile(ChildDataDir() / "UserInfo.json",
              R"({"login":[{"url":"https://a/","name":"A","userName":"x","password":"eA=="},)"
              R"({"url":"","name":"none"},{"url":"https://b/","displayName":"B"},{"url":5}],)"
              R"("currentUrl":"https://zzz/"})");
    QString user = "untouched";
    QString password = "untouched";
    bool remember = true;
    std::string url;
    std::string name = "untouched";
    std::string display = "untouched";
    std::vector<PlatformEntry> platforms;
    EXPECT_FALSE(UserInfoJson::Instance().ReadLoginMsg(&user, &password, &remember, &url, &name, &display,
                                                       &platforms));
    EXPECT_EQ(url, "https://zzz/");
    EXPECT_EQ(user, "untouched");
    EXPECT_EQ(password, "untouched");
    EXPECT_TRUE(remember);
    ASSERT_EQ(platforms.size(), 2u);
    EXPECT_EQ(platforms[0].address, "https://a/");
    EXPECT_EQ(platforms[0].name, "A");
    EXPECT_EQ(platforms[1].displayName, "B");
}

CHILD_TEST(UserInfoOlderPasswordIsHandedBackAsStored) {
    // Base64 of the UTF-8 password: the form earlier versions stored.
    WriteFile(ChildDataDir() / "UserInfo.json",
              R"({"login":[{"userName":"old","password":"b2xkLXB3","login_remember":true,"url":"https://a/"}],)"
              R"("currentUrl":"https://a/"})");
    QString user;
    QString password;
    bool remember = false;
    std::string url, name, display;
    std::vector<PlatformEntry> platforms;
    ASSERT_TRUE(UserInfoJson::Instance().ReadLoginMsg(&user, &password, &remember, &url, &name, &display,
                                                      &platforms));
    EXPECT_EQ(password, "b2xkLXB3");
    std::string clear;
    EXPECT_FALSE(UnprotectSecret(password.toStdString(), &clear));
}

CHILD_TEST(UserInfoFlatMembers) {
    UserInfoJson& store = UserInfoJson::Instance();
    store.WriteUserInfo("defaultVideoPath", QString::fromUtf8("/home/张三/视频"));
    store.WriteUserInfo("hideMiniWidget", true);
    store.WriteUserInfo("showDragTip", "false");
    EXPECT_EQ(ReadFile(ChildDataDir() / "UserInfo.json"),
              "{\n"
              "    \"defaultVideoPath\": \"/home/\xD5\xC5\xC8\xFD/\xCA\xD3\xC6\xB5\",\n"
              "    \"hideMiniWidget\": true,\n"
              "    \"showDragTip\": \"false\"\n"
              "}");
    QString text;
    ASSERT_TRUE(store.ReadJson("defaultVideoPath", &text));
    EXPECT_EQ(text, QString::fromUtf8("/home/张三/视频"));
    bool flag = false;
    ASSERT_TRUE(store.ReadJson("hideMiniWidget", &flag));
    EXPECT_TRUE(flag);
    EXPECT_FALSE(store.ReadJson("showDragTip", &flag));
    EXPECT_FALSE(store.ReadJson("hideMiniWidget", &text));
    EXPECT_FALSE(store.ReadJson("missing", &text));

    // A member changes type when set with the other kind of value.
    store.WriteUserInfo("hideMiniWidget", QString("x"));
    EXPECT_FALSE(store.ReadJson("hideMiniWidget", &flag));
    ASSERT_TRUE(store.ReadJson("hideMiniWidget", &text));
    EXPECT_EQ(text, "x");
}

CHILD_TEST(DamagedFileIsSetAsideNotLost) {
    const fs::path file = ChildDataDir() / "UserInfo.json";
    WriteFile(file, "{\"defaultVideoPath\": \"/v\", broken");
    UserInfoJson& store = UserInfoJson::Instance();
    QString text;
    EXPECT_FALSE(store.ReadJson("defaultVideoPath", &text));
    store.WriteUserInfo("recordQuality", QString("high"));
    EXPECT_EQ(ReadFile(file), "{\n    \"recordQuality\": \"high\"\n}");
    EXPECT_EQ(ReadFile(file.string() + ".damaged"), "{\"defaultVideoPath\": \"/v\", broken");

    // A document that is not an object counts as damaged too.
    const fs::path rtmp = ChildDataDir() / "RtmpInfo.json";
    WriteFile(rtmp, "[1, 2, 3]");
    EXPECT_TRUE(RtmpInfoJson::Instance().ReadRtmpMsg().empty());
    RtmpInfoJson::Instance().WriteRtmpInfo("streamingAddress", "rtmp://h/live");
    EXPECT_EQ(MaskProtected(ReadFile(rtmp)), "{\n    \"streamingAddress\": \"<protected>\"\n}");
    EXPECT_EQ(ReadFile(rtmp.string() + ".damaged"), "[1, 2, 3]");
    // No temporary file of the atomic writes stays behind (the key is the
    // protected address's).
    for (const auto& entry : fs::directory_iterator(ChildDataDir())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "UserInfo.json" || name == "UserInfo.json.damaged" || name == "RtmpInfo.json" ||
                    name == "RtmpInfo.json.damaged" || name == "protect.key")
            << name;
    }
}

IPCameraInfo Camera(const std::string& uid, const std::string& password) {
    IPCameraInfo camera;
    camera.uid = uid;
    camera.url = "rtsp://10.0.0.9/" + uid;
    camera.userName = "admin";
    camera.password = password;
    camera.useVioce = true;
    camera.displayName = "\xD4\xC6" + uid;
    camera.width = 1280;
    camera.height = 720;
    return camera;
}

CHILD_TEST(RtmpSecretsStayProtected) {
    RtmpInfoJson& store = RtmpInfoJson::Instance();
    store.WriteRtmpInfo("streamingAddress", "rtmp://live.example/app/stream-key-77");
    store.WriteRtmpMsg(Camera("cam1", "cam-pass-9"));
    store.WriteRtmpMsg(Camera("cam2", ""));
    IPCameraInfo changed = Camera("cam1", "cam-pass-10");
    changed.useTCP = true;
    changed.width = 640;
    store.WriteRtmpMsg(changed);
    // Addresses that carry credentials of their own.
    IPCameraInfo inUrl = Camera("cam3", "");
    inUrl.url = "rtsp://admin:url-pass-3@10.0.0.9/cam3";
    store.WriteRtmpMsg(inUrl);
    IPCameraInfo token = Camera("cam4", "");
    token.url = "https://10.0.0.9/live.m3u8?token=url-token-4";
    store.WriteRtmpMsg(token);

    const std::string text = MaskProtected(ReadFile(ChildDataDir() / "RtmpInfo.json"));
    EXPECT_NE(text.find("\"streamingAddress\": \"<protected>\""), std::string::npos) << text;
    EXPECT_NE(text.find("            \"uid\": \"cam1\",\n"
                        "            \"url\": \"rtsp://10.0.0.9/cam1\",\n"
                        "            \"userName\": \"admin\",\n"
                        "            \"password\": \"<protected>\",\n"
                        "            \"useVioce\": true,\n"
                        "            \"useTCP\": true,\n"
                        "            \"displayName\": \"\xD4\xC6" "cam1\",\n"
                        "            \"width\": 640,\n"
                        "            \"height\": 720\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"password\": \"\","), std::string::npos);
    EXPECT_NE(text.find("\"uid\": \"cam3\",\n            \"url\": \"<protected>\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"uid\": \"cam4\",\n            \"url\": \"<protected>\""), std::string::npos) << text;

    const std::vector<IPCameraInfo> cameras = store.ReadRtmpMsg();
    ASSERT_EQ(cameras.size(), 4u);
    EXPECT_EQ(cameras[0].uid, "cam1");
    EXPECT_EQ(cameras[0].password, "cam-pass-10");
    EXPECT_TRUE(cameras[0].useTCP);
    EXPECT_EQ(cameras[1].password, "");
    EXPECT_EQ(cameras[2].url, "rtsp://admin:url-pass-3@10.0.0.9/cam3");
    EXPECT_EQ(cameras[3].url, "https://10.0.0.9/live.m3u8?token=url-token-4");
    std::string address;
    ASSERT_TRUE(store.ReadRtmpInfo("streamingAddress", &address));
    EXPECT_EQ(address, "rtmp://live.example/app/stream-key-77");

    for (const char* secret : {"cam-pass-9", "cam-pass-10", "url-pass-3", "url-token-4", "stream-key-77"})
        ExpectSecretNowhere(secret);
}

CHILD_TEST(RtmpDeleteMatchesTheWholeUid) {
    WriteFile(ChildDataDir() / "RtmpInfo.json",
              R"({"IPCamera":[{"uid":"","url":"u0"},{"uid":"Cam1","url":"u1"},{"uid":"cam2","url":"u2"}]})");
    RtmpInfoJson& store = RtmpInfoJson::Instance();
    // Neither a longer id beginning with a stored uid nor the empty uid match.
    EXPECT_FALSE(store.DeleteRtmpMsg("cam1-and-more"));
    EXPECT_FALSE(store.DeleteRtmpMsg("cam"));
    EXPECT_EQ(store.ReadRtmpMsg().size(), 3u);
    EXPECT_TRUE(store.DeleteRtmpMsg("CAM1"));
    std::vector<IPCameraInfo> cameras = store.ReadRtmpMsg();
    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_EQ(cameras[0].url, "u0");
    EXPECT_EQ(cameras[1].uid, "cam2");
    EXPECT_FALSE(store.DeleteRtmpMsg("CAM1"));
}

// An older file holds its secrets in the clear: they are read as they stand
// and, at that first read, written back protected.
CHILD_TEST(RtmpOlderEntriesAndMissingMembers) {
    WriteFile(ChildDataDir() / "RtmpInfo.json",
              R"({"IPCamera":[{"uid":"old","url":"rtsp://viewer:oldUrlPass@o/1","password":"plainOld","width":"wide"},)"
              R"({"uid":"bare"},{"uid":"open","url":"rtsp://o/2"}],"streamingAddress":"rtmp://s/live/oldKey"})");
    RtmpInfoJson& store = RtmpInfoJson::Instance();
    std::vector<IPCameraInfo> cameras = store.ReadRtmpMsg();
    ASSERT_EQ(cameras.size(), 3u);
    EXPECT_EQ(cameras[0].password, "plainOld");
    EXPECT_EQ(cameras[0].url, "rtsp://viewer:oldUrlPass@o/1");
    EXPECT_EQ(cameras[0].width, 0);
    EXPECT_EQ(cameras[1].url, "");
    EXPECT_FALSE(cameras[1].useVioce);
    EXPECT_EQ(cameras[1].height, 0);

    const std::string text = ReadFile(ChildDataDir() / "RtmpInfo.json");
    for (const char* secret : {"plainOld", "oldUrlPass", "oldKey"}) EXPECT_EQ(text.find(secret), std::string::npos) << text;
    EXPECT_NE(text.find("\"url\": \"rtsp://o/2\""), std::string::npos) << text;  // no credentials: as it was
    EXPECT_NE(text.find("\"width\": \"wide\""), std::string::npos) << text;    // the rest untouched

    std::string address;
    ASSERT_TRUE(store.ReadRtmpInfo("streamingAddress", &address));
    EXPECT_EQ(address, "rtmp://s/live/oldKey");
    store.WriteRtmpMsg(cameras[0]);
    cameras = store.ReadRtmpMsg();
    EXPECT_EQ(cameras[0].password, "plainOld");
    EXPECT_EQ(cameras[0].url, "rtsp://viewer:oldUrlPass@o/1");
    ExpectSecretNowhere("oldUrlPass");
}

void WriteUpload(const QString& uuid, const QString& path, const QString& progress, const QString& state,
                 const std::string& user) {
    UploadFilesJson::Instance().WriteJson(uuid, path, "1000", "", progress, state, "dir", "p1", "", user);
}

CHILD_TEST(UploadRecordsPerUser) {
    UploadFilesJson& store = UploadFilesJson::Instance();
    const QString uploaded = QString::fromUtf8("已上传");
    WriteUpload("U-1", "/v/a.mp4", "10%", "1", "u1");
    WriteUpload("U-2", QString::fromUtf8("/v/张三.mp4"), uploaded, "", "u1");
    WriteUpload("U-3", "/v/a.mp4", uploaded, "6", "u2");
    // Empty fields keep the stored values.
    store.WriteJson("U-1", "", "", "https://oss/x", "", "", "", "", "", "u1");

    const std::string text = ReadFile(ChildDataDir() / "MyUploadFiles.json");
    EXPECT_NE(text.find("\"uploadProgress\": \"" + kUploaded + "\""), std::string::npos);
    EXPECT_NE(text.find("\"videoPath\": \"/v/\xD5\xC5\xC8\xFD.mp4\""), std::string::npos);

    const std::vector<UploadRecordFields> u1 = store.ReadJson("u1");
    ASSERT_EQ(u1.size(), 2u);
    EXPECT_EQ(u1[0].videoUuid, L"U-1");
    EXPECT_EQ(u1[0].uploadState, L"1");
    EXPECT_EQ(u1[0].uploadProgress, L"10%");
    EXPECT_EQ(u1[0].yunUrl, L"https://oss/x");
    EXPECT_EQ(u1[0].userId, L"u1");
    EXPECT_EQ(u1[1].videoPath, L"/v/\u5F20\u4E09.mp4");
    EXPECT_TRUE(store.ReadJson("nobody").empty());

    EXPECT_FALSE(store.isVideoUpload("/v/a.mp4", "u1"));
    EXPECT_TRUE(store.isVideoUpload(QString::fromUtf8("/v/张三.mp4"), "u1"));
    EXPECT_TRUE(store.isVideoUpload("/v/a.mp4", "u2"));

    EXPECT_FALSE(store.ReadJson(QString("U-2-more"), "u1"));
    EXPECT_FALSE(store.ReadJson(QString("U-2"), "u2"));
    EXPECT_TRUE(store.ReadJson(QString("u-2"), "u1"));
    EXPECT_EQ(store.ReadJson("u1").size(), 1u);
    EXPECT_EQ(store.ReadJson("u2").size(), 1u);
}

CHILD_TEST(UploadMemberThatIsNoArrayIsReplaced) {
    WriteFile(ChildDataDir() / "MyUploadFiles.json", R"({"u1":{"videoUuid":"X"},"u2":[{"videoUuid":"Y"}]})");
    WriteUpload("U-9", "/v/9.mp4", "0%", "6", "u1");
    UploadFilesJson& store = UploadFilesJson::Instance();
    const std::vector<UploadRecordFields> u1 = store.ReadJson("u1");
    ASSERT_EQ(u1.size(), 1u);
    EXPECT_EQ(u1[0].videoUuid, L"U-9");
    ASSERT_EQ(store.ReadJson("u2").size(), 1u);
}

CHILD_TEST(BrivoProgressEntries) {
    BrivoUploadProgressJson& store = BrivoUploadProgressJson::Instance();
    int partSize = -1, blocks = -1, next = -1;
    std::string token = "untouched", expiration = "untouched";
    EXPECT_FALSE(store.ReadJson("V1", &partSize, &blocks, &next, &token, &expiration));
    EXPECT_EQ(token, "untouched");

    store.WriteJson("V1", 4194304, 10, 3, "tok", "2030-01-01");
    store.WriteJson("V2", 1024, 2, 0, "t2", "e2");
    store.WriteJson("V1", 4194304, 10, 4, "tok", "2030-01-01");
    EXPECT_EQ(ReadFile(ChildDataDir() / "BrivoUploadProgress.json"),
              "{\n"
              "    \"progress\": [\n"
              "        {\n"
              "            \"vedioUID\": \"V1\",\n"
              "            \"partSize\": 4194304,\n"
              "            \"file_blocks\": 10,\n"
              "            \"uploadBlockIndex\": 4,\n"
              "            \"save_token\": \"tok\",\n"
              "            \"expiration\": \"2030-01-01\"\n"
              "        },\n"
              "        {\n"
              "            \"vedioUID\": \"V2\",\n"
              "            \"partSize\": 1024,\n"
              "            \"file_blocks\": 2,\n"
              "            \"uploadBlockIndex\": 0,\n"
              "            \"save_token\": \"t2\",\n"
              "            \"expiration\": \"e2\"\n"
              "        }\n"
              "    ]\n"
              "}");
    ASSERT_TRUE(store.ReadJson("V1", &partSize, &blocks, &next, &token, &expiration));
    EXPECT_EQ(partSize, 4194304);
    EXPECT_EQ(next, 4);
    EXPECT_EQ(expiration, "2030-01-01");
    EXPECT_FALSE(store.ReadJson("v1", &partSize, &blocks, &next, &token, &expiration));
    EXPECT_FALSE(store.DeleteIni("V"));
    EXPECT_TRUE(store.DeleteIni("v1"));
    EXPECT_FALSE(store.ReadJson("V1", &partSize, &blocks, &next, &token, &expiration));
    EXPECT_TRUE(store.ReadJson("V2", &partSize, &blocks, &next, &token, &expiration));
}

CHILD_TEST(WritesFromGuiAndWorkerBothLand) {
    CurlThread worker(kCurlThreadId, "Curl http thread");
    ASSERT_TRUE(worker.Start());
    constexpr int kEach = 60;
    std::promise<void> workerDone;
    PostToCurlThread([&] {
        for (int i = 0; i < kEach; ++i) {
            WriteUpload(QString("W-%1").arg(i), "/w.mp4", "1%", "1", "u1");
            BrivoUploadProgressJson::Instance().WriteJson("W" + std::to_string(i), 1, 2, 3, "t", "e");
        }
        workerDone.set_value();
    });
    for (int i = 0; i < kEach; ++i) {
        WriteUpload(QString("G-%1").arg(i), "/g.mp4", "1%", "1", "u1");
        BrivoUploadProgressJson::Instance().DeleteIni("nothing");
        BrivoUploadProgressJson::Instance().WriteJson("G" + std::to_string(i), 1, 2, 3, "t", "e");
    }
    workerDone.get_future().wait();

    rapidjson::Document uploads;
    uploads.Parse(ReadFile(ChildDataDir() / "MyUploadFiles.json").c_str());
    ASSERT_FALSE(uploads.HasParseError());
    std::set<std::string> ids;
    for (const auto& record : uploads["u1"].GetArray()) ids.insert(record["videoUuid"].GetString());
    EXPECT_EQ(ids.size(), 2u * kEach);
    EXPECT_TRUE(ids.count("W-0") && ids.count("G-0") && ids.count("W-59") && ids.count("G-59"));

    rapidjson::Document progress;
    progress.Parse(ReadFile(ChildDataDir() / "BrivoUploadProgress.json").c_str());
    ASSERT_FALSE(progress.HasParseError());
    EXPECT_EQ(progress["progress"].Size(), 2u * kEach);
}

// Every per-user store, JSON or ini, new or left by an older version with
// group and others' rights, is readable by its owner only once written.
CHILD_TEST(StoresAreTheirOwnersOnly) {
    fs::create_directories(ChildDataDir());
    WriteFile(ChildDataDir() / "UserInfo.json", "{}");
    WriteFile(ChildDataDir() / "MyVideoFiles.ini", "[old]\nvideoDuration=1\n");
    fs::permissions(ChildDataDir() / "UserInfo.json", fs::perms::owner_read | fs::perms::owner_write |
                                                          fs::perms::group_read | fs::perms::others_read);
    fs::permissions(ChildDataDir() / "MyVideoFiles.ini", fs::perms::owner_read | fs::perms::owner_write |
                                                             fs::perms::group_read | fs::perms::others_read);
    UserInfoJson::Instance().WriteUserInfo(QStringLiteral("recordQuality"), QStringLiteral("1"));
    RtmpInfoJson::Instance().WriteRtmpInfo("streamingAddress", "rtmp://a.example/live");
    BrivoUploadProgressJson::Instance().WriteJson("v1", 1, 2, 3, "t", "e");
    VideoFilesIni::Instance().WriteVideoInfo("/videos/a.mp4", "1", "2");
    CameraResolutionIni::Instance().Write(QStringLiteral("cam"), 640, 480);
    const QString ids[] = {QStringLiteral("1")};
    RecentSegIni::Instance().Write(QStringLiteral("u1"), 1, ids, ids, ids);
    const std::set<std::string> expected = {"UserInfo.json",    "RtmpInfo.json",         "BrivoUploadProgress.json",
                                            "MyVideoFiles.ini", "CameraResolution.ini", "RecentSeg.ini"};
    std::set<std::string> seen;
    for (const auto& entry : fs::directory_iterator(ChildDataDir())) {
        const std::string name = entry.path().filename().string();
        if (!expected.count(name)) continue;
        seen.insert(name);
        EXPECT_EQ(fs::status(entry.path()).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << name;
    }
    EXPECT_EQ(seen, expected);
}

}  // namespace
