#include <gtest/gtest.h>

#include <QString>

#include "app/core/DataFolder.h"
#include "app/core/IniFile.h"
#include "app/core/IniStores.h"
#include "tests/core/ChildProcess.h"

namespace {

namespace fs = std::filesystem;

using core_test::DISABLED_Child;
using core_test::ChildDataDir;
using core_test::ReadFile;
using core_test::WriteFile;

const QString kZhangSan = QString::fromUtf8("张三");
const std::string kZhangSanGbk = "\xD5\xC5\xC8\xFD";

CHILD_TEST(VideoFilesIniGolden) {
    VideoFilesIni& store = VideoFilesIni::Instance();
    store.WriteVideoInfo("/videos/" + kZhangSan + "_20240101_101010.part2.mp4", "125", "1048576");
    store.WriteVideoInfo("/videos/b.mp4", "3", "4");
    EXPECT_EQ(ReadFile(ChildDataDir() / "MyVideoFiles.ini"),
              "[" + kZhangSanGbk + "_20240101_101010]\nvideoDuration=125\nvideoSize=1048576\n"
              "\n[b]\nvideoDuration=3\nvideoSize=4\n");

    QString duration;
    QString size;
    // The section is the name before the first dot, whatever the caller passes.
    ASSERT_TRUE(store.ReadVideoInfo(kZhangSan + "_20240101_101010", &duration, &size));
    EXPECT_EQ(duration, "125");
    EXPECT_EQ(size, "1048576");
    ASSERT_TRUE(store.ReadVideoInfo("/videos/b.mp4", &duration, &size));
    EXPECT_EQ(size, "4");
    duration = "untouched";
    EXPECT_FALSE(store.ReadVideoInfo("missing", &duration, &size));
    EXPECT_EQ(duration, "untouched");

    store.RenameVideoInfo("/videos/b.mp4", "/videos/c.mp4");
    EXPECT_FALSE(store.ReadVideoInfo("b", &duration, &size));
    ASSERT_TRUE(store.ReadVideoInfo("c", &duration, &size));
    EXPECT_EQ(duration, "3");
    EXPECT_EQ(size, "4");
}

CHILD_TEST(VideoFilesIniMissingKeys) {
    WriteFile(ChildDataDir() / "MyVideoFiles.ini", "[half]\nvideoDuration=9\n");
    VideoFilesIni& store = VideoFilesIni::Instance();
    QString duration;
    QString size;
    ASSERT_TRUE(store.ReadVideoInfo("half", &duration, &size));
    EXPECT_EQ(duration, "9");
    EXPECT_EQ(size, "no find");

    // A rename from a section lacking a key changes nothing.
    const std::string before = ReadFile(ChildDataDir() / "MyVideoFiles.ini");
    store.RenameVideoInfo("half", "whole");
    EXPECT_EQ(ReadFile(ChildDataDir() / "MyVideoFiles.ini"), before);

    // Values read back as at most 255 characters.
    const QString longValue(300, QLatin1Char('7'));
    store.WriteVideoInfo("long.mp4", longValue, "1");
    ASSERT_TRUE(store.ReadVideoInfo("long", &duration, &size));
    EXPECT_EQ(duration, longValue.left(255));
}

// A stored entry counts for a file only when whole, numeric and of the
// file's size.
CHILD_TEST(VideoFilesIniEntryOfAFile) {
    WriteFile(ChildDataDir() / "MyVideoFiles.ini",
              "[whole]\nvideoDuration=12\nvideoSize=3000\n[half]\nvideoDuration=12\n"
              "[words]\nvideoDuration=twelve\nvideoSize=3000\n[minus]\nvideoDuration=-1\nvideoSize=3000\n");
    const struct {
        const char* file;
        qint64 fileSize;
        bool used;
    } cases[] = {{"/v/whole.mp4", 3000, true}, {"/v/whole.mp4", 3001, false}, {"/v/whole.2.mp4", 2999, false},
                 {"/v/half.mp4", 3000, false}, {"/v/words.mp4", 3000, false}, {"/v/minus.mp4", 3000, false},
                 {"/v/none.mp4", 3000, false}};
    for (const auto& c : cases) {
        int seconds = -7;
        EXPECT_EQ(VideoFilesIni::Instance().ReadVideoInfoOf(c.file, c.fileSize, &seconds), c.used)
            << c.file << " " << c.fileSize;
        EXPECT_EQ(seconds, c.used ? 12 : -7) << c.file;
    }
}

CHILD_TEST(OutsideNamesAreSanitisedSections) {
    VideoFilesIni::Instance().WriteVideoInfo("/v/we[ir]d\nname.mp4", "1", "2");
    CameraResolutionIni::Instance().Write("usb-Cam [HD]\r\n", 1280, 720);
    EXPECT_EQ(ReadFile(ChildDataDir() / "MyVideoFiles.ini"), "[we_ir_d_name]\nvideoDuration=1\nvideoSize=2\n");
    EXPECT_EQ(ReadFile(ChildDataDir() / "CameraResolution.ini"),
              "[usb-Cam _HD___]\ncameraWidth=1280\ncameraHeight=720\n");
    QString duration;
    QString size;
    EXPECT_TRUE(VideoFilesIni::Instance().ReadVideoInfo("/v/we[ir]d\nname.mp4", &duration, &size));
    int width = 0;
    int height = 0;
    ASSERT_TRUE(CameraResolutionIni::Instance().Read("usb-Cam [HD]\r\n", &width, &height));
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 720);
}

CHILD_TEST(CameraResolutionIniReads) {
    CameraResolutionIni& store = CameraResolutionIni::Instance();
    int width = -5;
    int height = -5;
    EXPECT_FALSE(store.Read("none", &width, &height));
    EXPECT_EQ(width, -5);
    store.Write(kZhangSan, 640, 480);
    ASSERT_TRUE(store.Read(kZhangSan, &width, &height));
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);

    WriteFile(ChildDataDir() / "CameraResolution.ini", "[bad]\ncameraWidth=wide\n");
    ASSERT_TRUE(store.Read("bad", &width, &height));
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
}

CHILD_TEST(RecentSegIniKeepsOldKeysButCountsRight) {
    RecentSegIni& store = RecentSegIni::Instance();
    const QString ids[] = {"1", "2", "3", "4", "5"};
    const QString icons[] = {"/i/1.png", "/i/2.png", "", "/i/4.png", "/i/5.png"};
    const QString files[] = {"/f/1.dxf", "/f/2.dxf", "/f/3.dxf", "/f/4.dxf", "/f/5.dxf"};
    store.Write("u7", 5, ids, icons, files);
    const QString ids2[] = {"7", "8", "9"};
    const QString files2[] = {"/g/7.dxf", "/g/8.dxf", "/g/9.dxf"};
    store.Write("u7", 3, ids2, icons, files2);
    store.Write("", 0, nullptr, nullptr, nullptr);

    const std::string text = ReadFile(ChildDataDir() / "RecentSeg.ini");
    EXPECT_NE(text.find("DxfId4=5"), std::string::npos);
    EXPECT_NE(text.find("FilePath3=/f/4.dxf"), std::string::npos);
    EXPECT_EQ(text.find("IconPath2="), std::string::npos);

    std::wstring user;
    int count = 0;
    RecentSegItem* items = nullptr;
    ASSERT_TRUE(store.Read("u7", &user, &count, &items));
    EXPECT_EQ(user, L"u7");
    ASSERT_EQ(count, 3);
    EXPECT_EQ(items[0].dxfId, L"7");
    EXPECT_EQ(items[1].iconPath, L"/i/2.png");
    EXPECT_EQ(items[2].iconPath, L"");
    EXPECT_EQ(items[2].filePath, L"/g/9.dxf");
    delete[] items;

    const std::vector<std::string> sections = store.GetSectionNames();
    EXPECT_EQ(sections, (std::vector<std::string>{"u7", ""}));
    EXPECT_FALSE(store.Read("nobody", &user, &count, &items));
}

CHILD_TEST(RecentSegIniDamagedCounts) {
    WriteFile(ChildDataDir() / "RecentSeg.ini",
              "[none]\nUserId=a\n[text]\nDxfNum=many\n[neg]\nDxfNum=-4\n[huge]\nDxfNum=2147483647\n");
    RecentSegIni& store = RecentSegIni::Instance();
    for (const char* section : {"none", "text", "neg"}) {
        std::wstring user;
        int count = -1;
        RecentSegItem* items = reinterpret_cast<RecentSegItem*>(1);
        ASSERT_TRUE(store.Read(section, &user, &count, &items)) << section;
        EXPECT_EQ(count, 0) << section;
        EXPECT_EQ(items, nullptr) << section;
    }
    std::wstring user;
    int count = 0;
    RecentSegItem* items = nullptr;
    ASSERT_TRUE(store.Read("huge", &user, &count, &items));
    EXPECT_GT(count, 0);
    EXPECT_LE(count, 1000);
    EXPECT_EQ(items[count - 1].dxfId, L"");
    delete[] items;
}

CHILD_TEST(UploadFilesIniRecords) {
    UploadFilesIni& store = UploadFilesIni::Instance();
    UploadRecordFields record;
    record.videoUuid = L"uuid-1";
    record.userId = L"u1";
    record.videoPath = L"/v/" + kZhangSan.toStdWString() + L".mp4";
    record.uploadProgress = L"50%";
    record.uploadState = L"1";
    store.WriteRecord(record);
    EXPECT_EQ(ReadFile(ChildDataDir() / "MyUploadFiles.ini"),
              "[uuid-1]\nuserId=u1\nvideoPath=/v/" + kZhangSanGbk +
                  ".mp4\nuploadProgress=50%\nuploadState=1\nvideoUuid=uuid-1\n");
    EXPECT_EQ(store.GetSectionNames(), (std::vector<std::string>{"uuid-1"}));

    UploadRecordFields back;
    back.params = L"stale";
    ASSERT_TRUE(store.ReadRecord("uuid-1", &back));
    EXPECT_EQ(back.videoPath, record.videoPath);
    EXPECT_EQ(back.userId, L"u1");
    EXPECT_EQ(back.yunUrl, L"");
    EXPECT_EQ(back.params, L"");
    store.DeleteRecord("uuid-1");
    EXPECT_FALSE(store.ReadRecord("uuid-1", &back));
    EXPECT_TRUE(store.GetSectionNames().empty());
}

CHILD_TEST_OPT(NetIniLoadsOnceAndChangesInMemory,
               (core_test::ChildOptions{"[XfAddress]\nxfaddress=https://p.example/\nname=kelvo\n"})) {
    NetIni& net = NetIni::Instance();
    EXPECT_EQ(&net, &NetIni::Instance());
    EXPECT_EQ(net.GetAddress(), "https://p.example/");
    EXPECT_EQ(net.GetName(), "kelvo");
    EXPECT_EQ(net.GetDisplayName(), "");
    net.SetInfo("https://q.example/", "brivo", "\xD4\xC6");
    EXPECT_EQ(NetIni::Instance().GetAddress(), "https://q.example/");
    EXPECT_EQ(NetIni::Instance().GetDisplayName(), "\xD4\xC6");
    EXPECT_EQ(ReadFile(core_test::ChildDir() / "net.ini"), "[XfAddress]\nxfaddress=https://p.example/\nname=kelvo\n");
}

CHILD_TEST_OPT(DataFolderRulesUnderAnotherName, (core_test::ChildOptions{"", "Lumora2"})) {
    const fs::path data = fs::path(std::getenv("XDG_DATA_HOME"));
    EXPECT_EQ(GetDataDirRuleA().toStdString(), (data / "Zentro" / "Lumora").string());
    EXPECT_EQ(GetDataDirRuleB().toStdString(), (data / "Lumora2" / "Zentro" / "Lumora").string());
    EXPECT_TRUE(fs::is_directory(data / "Lumora2" / "Zentro" / "Lumora"));
}

CHILD_TEST(NoDataFolderMeansNoFiles) {
    const fs::path data = fs::path(std::getenv("XDG_DATA_HOME"));
    WriteFile(data / "Zentro", "a file where the maker folder belongs");
    EXPECT_EQ(GetDataDirRuleA(), QString());
    const bool rootFileBefore = fs::exists("/MyVideoFiles.ini");
    VideoFilesIni::Instance().WriteVideoInfo("a.mp4", "1", "2");
    QString duration;
    QString size;
    EXPECT_FALSE(VideoFilesIni::Instance().ReadVideoInfo("a", &duration, &size));
    EXPECT_EQ(fs::exists("/MyVideoFiles.ini"), rootFileBefore);
    EXPECT_EQ(ReadFile(data / "Zentro"), "a file where the maker folder belongs");
}

}  // namespace
