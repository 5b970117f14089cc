// The library boundary, device selection, format lists and saved settings,
// against the simulated driver.

#include <fstream>

#include "CamgrabFixture.h"
#include "media/capture/Framefeed.h"
#include "platform/ini/PrivateProfile.h"

using namespace camtest;
using SizeList = std::vector<std::pair<int, int>>;

// Runs first: the adaptor's own traffic figure before anything set it.
TEST_F(CamgrabFixture, BoundaryWithoutCameras) {
    EXPECT_EQ(dev->GetVideoFrameTraffic(), 80);
    // A second call yields the same object, so whatever one test sets on the device can still be
    // there in the next one.
    IFramefeed* again = nullptr;
    EXPECT_EQ(CreateVideoDeviceDS(&again), 1);
    EXPECT_EQ(again, dev);

    // With no camera added Init returns 0, and the calls below must cope with an empty list: a
    // name is null and a search gives -1.
    EXPECT_EQ(InitDevices(), 0);
    EXPECT_EQ(dev->GetDeviceCount(), 0);
    EXPECT_EQ(dev->StartCapture(), 0);
    EXPECT_EQ(dev->GetDeviceName(0), nullptr);
    EXPECT_EQ(dev->FindDeviceByName(nullptr), -1);
    EXPECT_STREQ(dev->GetVideoStandard(), "UNKNOWN");
    EXPECT_EQ(dev->GetFrameRate(), 0);
    dev->SetVideoFrameTraffic(55);
    EXPECT_EQ(dev->GetVideoFrameTraffic(), 55);
    EXPECT_EQ(SetAuidoCaptureparam(44100, 2), 1);
}

// BgrCamera leaves the card name at its default, so both cameras report the same one. The library
// tells them apart by a suffix counted from 1, while device indexes count from 0: index 1 is "--
// (2)".
TEST_F(CamgrabFixture, SameNamedCamerasAreCountedApart) {
    fakev4l2::AddCamera(BgrCamera("/dev/video0", "usb-a", {{320, 240}}));
    fakev4l2::AddCamera(BgrCamera("/dev/video2", "usb-b", {{320, 240}}));
    ASSERT_EQ(InitDevices(), 1);
    ASSERT_EQ(dev->GetDeviceCount(), 2);
    EXPECT_STREQ(dev->GetDeviceName(0), "Fake Camera -- (1)");
    EXPECT_STREQ(dev->GetDeviceName(1), "Fake Camera -- (2)");
    EXPECT_EQ(dev->GetDeviceName(2), nullptr);
    EXPECT_STREQ(dev->GetDeviceGuid(1), "usb-b");
    EXPECT_EQ(dev->FindDeviceByGuid("usb-b"), 1);
    EXPECT_EQ(dev->FindDeviceByName("Fake Camera -- (2)"), 1);
    EXPECT_EQ(dev->GetDeviceType(0), DT_Camera);
    EXPECT_EQ(dev->GetCurrentDevice(), 0);
    EXPECT_EQ(dev->SetVideoDeviceName(1), 1);
    EXPECT_EQ(dev->GetCurrentDevice(), 1);
    // Index 2 is one past the end of the two cameras, so the selection is refused.
    EXPECT_EQ(dev->SetVideoDeviceName(2), 0);
}

// Of 23 cameras 20 are kept, so index 19 is the last that answers and 20 is refused.
TEST_F(CamgrabFixture, AtMostTwentyDevices) {
    for (int i = 0; i < 23; ++i) {
        fakev4l2::AddCamera(BgrCamera("/dev/video" + std::to_string(i), "id" + std::to_string(i), {{320, 240}}));
    }
    ASSERT_EQ(InitDevices(), 1);
    EXPECT_EQ(dev->GetDeviceCount(), 20);
    int index = -1, rate = -1, traffic = -1;
    EXPECT_EQ(dev->GetCaptureParam(19, &index, &rate, &traffic), 1);
    EXPECT_EQ(rate, 10);
    EXPECT_EQ(dev->GetCaptureParam(20, &index, &rate, &traffic), 0);
}

// One list of sizes a camera offers, with the size that must be current after Init when no
// settings file exists.
struct DefaultCase {
    const char* name;
    SizeList sizes;
    std::pair<int, int> start;
};
class DefaultFormat : public camtest::CamgrabFixture, public ::testing::WithParamInterface<DefaultCase> {};

// The expected traffic figure is taken from the library's own table for the chosen size at 10
// frames a second. For 176x144 that is 70, as the TrafficTable test pins down.
TEST_P(DefaultFormat, ChosenWithoutSavedSettings) {
    fakev4l2::AddCamera(BgrCamera("/dev/video0", "usb-def", GetParam().sizes));
    ASSERT_EQ(InitDevices(), 1);
    EXPECT_EQ(CurrentSize(), GetParam().start);
    EXPECT_EQ(dev->GetFrameRate(), 10);
    auto s = GetParam().start;
    EXPECT_EQ(dev->GetVideoFrameTraffic(), CFramefeed::TrafficFor(s.first, s.second, 10));
}

// The first case shows that area alone does not decide: 160x120 has 19200 pixels and 176x144 has
// 25344, yet the larger is chosen. In SmallestArea neither of these two sizes is offered, and
// 320x240 wins with 76800 pixels against 307200.
INSTANTIATE_TEST_SUITE_P(
    Lists, DefaultFormat,
    ::testing::Values(DefaultCase{"QcifOverQqvga", {{160, 120}, {176, 144}}, {176, 144}},
                      DefaultCase{"QqvgaOverQvga", {{160, 120}, {320, 240}}, {160, 120}},
                      DefaultCase{"SmallestArea", {{640, 480}, {320, 240}}, {320, 240}},
                      DefaultCase{"QcifAmongLarger", {{1280, 720}, {176, 144}, {640, 480}}, {176, 144}}),
    [](const auto& info) { return std::string(info.param.name); });

// The list has indexes 0 to 2. A saved 2 selects 1280x720, while 3 (one past the end) and -5 fall
// back to 320x240. The saved rate of 15 holds in all three cases, so a bad index does not discard
// it.
TEST_F(CamgrabFixture, SavedIndexUsedOnlyInsideTheList) {
    fakev4l2::AddCamera(BgrCamera("/dev/video0", "usb-saved", {{320, 240}, {640, 480}, {1280, 720}}));
    std::filesystem::create_directories(SettingsDir());
    for (auto [saved, expect] : std::vector<std::pair<int, std::pair<int, int>>>{
             {2, {1280, 720}}, {3, {320, 240}}, {-5, {320, 240}}}) {
        // Settings are kept per camera, in a section named after its id, and must be written
        // before Init, which reads them.
        plat::WritePrivateProfileString("CameraGUID-usb-saved", "VideoFrameIndex", std::to_string(saved).c_str(),
                                        CamgrabIni());
        plat::WritePrivateProfileString("CameraGUID-usb-saved", "VideoFrameRate", "15", CamgrabIni());
        ASSERT_EQ(InitDevices(), 1);
        EXPECT_EQ(CurrentSize(), expect) << "saved index " << saved;
        EXPECT_EQ(dev->GetFrameRate(), 15);
    }
}

// Rates 31 and 0 and format index 2 of a two-entry list are each refused. Index 1 at 30 is
// accepted and written to the settings file.
TEST_F(CamgrabFixture, SetCaptureParamLimitsAndSaves) {
    fakev4l2::AddCamera(BgrCamera("/dev/video0", "usb-param", {{320, 240}, {640, 480}}));
    ASSERT_EQ(InitDevices(), 1);
    EXPECT_EQ(dev->SetCaptureParam(1, 31), 0);
    EXPECT_EQ(dev->SetCaptureParam(1, 0), 0);
    EXPECT_EQ(dev->SetCaptureParam(2, 10), 0);
    // The default of -1 coming back proves that the three refused calls saved nothing.
    EXPECT_EQ(plat::GetPrivateProfileInt("CameraGUID-usb-param", "VideoFrameRate", -1, CamgrabIni()), -1);
    // The traffic figure has to be set before SetCaptureParam, which saves the current one along
    // with index and rate.
    dev->SetVideoFrameTraffic(333);
    EXPECT_EQ(dev->SetCaptureParam(1, 30), 1);
    EXPECT_EQ(plat::GetPrivateProfileInt("CameraGUID-usb-param", "VideoFrameIndex", -1, CamgrabIni()), 1);
    EXPECT_EQ(plat::GetPrivateProfileInt("CameraGUID-usb-param", "VideoFrameRate", -1, CamgrabIni()), 30);
    EXPECT_EQ(plat::GetPrivateProfileInt("CameraGUID-usb-param", "VideoFrameTraffic", -1, CamgrabIni()), 333);
    // A new Init reads them back.
    ASSERT_EQ(InitDevices(), 1);
    EXPECT_EQ(CurrentSize(), std::make_pair(640, 480));
    EXPECT_EQ(dev->GetFrameRate(), 30);
    EXPECT_EQ(dev->GetVideoFrameTraffic(), 333);
}

// The table works in steps of rate: 640x480 gives 420 at both 15 and 16, and 0 at 1001. The
// default rate of a DV device depends on standard and size, from 8 to 12 here, whereas a camera
// gets 10 even with NTSC at 720x480.
TEST(CamgrabFigures, TrafficTable) {
    EXPECT_EQ(CFramefeed::TrafficFor(640, 480, 15), 420);
    EXPECT_EQ(CFramefeed::TrafficFor(640, 480, 16), 420);
    EXPECT_EQ(CFramefeed::TrafficFor(640, 480, 1001), 0);
    EXPECT_EQ(CFramefeed::TrafficFor(176, 144, 10), 70);
    EXPECT_EQ(CFramefeed::TrafficFor(1920, 1080, 25), 4000);
    EXPECT_EQ(CFramefeed::TrafficFor(1280, 720, 999), 2000);
    EXPECT_EQ(CFramefeed::DefaultFrameRate(DT_DV, "ntsc", 720, 480), 12);
    EXPECT_EQ(CFramefeed::DefaultFrameRate(DT_DV, "NTSC", 1440, 1080), 10);
    EXPECT_EQ(CFramefeed::DefaultFrameRate(DT_DV, "PAL", 720, 576), 8);
    EXPECT_EQ(CFramefeed::DefaultFrameRate(DT_Camera, "NTSC", 720, 480), 10);
}

// What a camera lists, the quality passed to Init, and the sizes that must be offered, in that
// order of the list.
struct ListCase {
    const char* name;
    std::vector<fakev4l2::Format> formats;
    int quality;
    SizeList offered;
};
class FormatList : public camtest::CamgrabFixture, public ::testing::WithParamInterface<ListCase> {};

TEST_P(FormatList, Offered) {
    fakev4l2::Camera cam = BgrCamera("/dev/video0", "usb-list", {});
    // Replaces the entry without sizes that BgrCamera made. The simulated open starts from the
    // first size of the first format, so that one must exist before the camera is added.
    cam.formats = GetParam().formats;
    fakev4l2::AddCamera(cam);
    ASSERT_EQ(InitDevices(GetParam().quality), 1);
    EXPECT_EQ(Sizes(), GetParam().offered);
}

// 35 sizes from 1000 down to 660 wide, all 100 high: more than the list holds, and in falling
// order so that sorting matters.
static SizeList ManySizes() {
    SizeList s;
    for (int i = 0; i < 35; ++i) s.emplace_back(1000 - i * 10, 100);
    return s;
}
// i runs from 34 to 5, giving widths 660 to 950 in rising order. The five widest, 960 to 1000, are
// the ones dropped.
static SizeList SmallestThirty() {
    SizeList s;
    for (int i = 34; i >= 5; --i) s.emplace_back(1000 - i * 10, 100);
    return s;
}

// Quality 1 drops 640x480 when 320x240 is there, but a camera with nothing smaller still offers
// its first size, so the list does not end up empty. Quality 2 keeps 1280x720 and drops 1920x1080.
// The unknown quality 7 leaves just the first size of the sorted list. The empty rate lists make
// the driver's interval enumeration end at once.
INSTANTIATE_TEST_SUITE_P(
    Cameras, FormatList,
    ::testing::Values(
        ListCase{"SortedByWidthThenHeight", {{V4L2_PIX_FMT_BGR24, {{640, 480}, {320, 240}, {640, 360}}, {}}}, 0,
                 {{320, 240}, {640, 360}, {640, 480}}},
        ListCase{"PortraitLeftOut", {{V4L2_PIX_FMT_BGR24, {{480, 640}, {640, 480}}, {}}}, 0, {{640, 480}}},
        ListCase{"QualityOneSmallOnly", {{V4L2_PIX_FMT_BGR24, {{320, 240}, {640, 480}}, {}}}, 1, {{320, 240}}},
        ListCase{"QualityOneFallsBackToFirst", {{V4L2_PIX_FMT_BGR24, {{640, 480}}, {}}}, 1, {{640, 480}}},
        ListCase{"QualityTwoUpTo720", {{V4L2_PIX_FMT_BGR24, {{1280, 720}, {1920, 1080}}, {}}}, 2, {{1280, 720}}},
        ListCase{"UnknownQualityNone", {{V4L2_PIX_FMT_BGR24, {{320, 240}, {640, 480}}, {}}}, 7, {{320, 240}}},
        ListCase{"ThirtySmallestKeys", {{V4L2_PIX_FMT_BGR24, ManySizes(), {}}}, 0, SmallestThirty()}),
    [](const auto& info) { return std::string(info.param.name); });

// The rates of the second type replace those of the first instead of being merged with them: the
// range is 15 to 30, not 5 to 30.
TEST_F(CamgrabFixture, SameSizeInTwoTypesIsOneRecordWithTheLaterRates) {
    fakev4l2::Camera cam = BgrCamera("/dev/video0", "usb-two", {});
    cam.formats = {{V4L2_PIX_FMT_YUYV, {{640, 480}}, {5, 10}}, {V4L2_PIX_FMT_MJPEG, {{640, 480}}, {15, 30}}};
    fakev4l2::AddCamera(cam);
    ASSERT_EQ(InitDevices(), 1);
    ASSERT_EQ(dev->GetFormatCount(), 1);
    VideoFormatInfo info;
    ASSERT_EQ(dev->GetCurrentFormatInfo(640, 480, &info), 1);
    EXPECT_EQ(info.dMinFrameRate, 15);
    EXPECT_EQ(info.dMaxFrameRate, 30);
    EXPECT_EQ(dev->GetCurrentFormatInfo(320, 240, &info), 0);
    VideoDeviceInfo all;
    ASSERT_EQ(dev->GetCurrentDeviceInfo(&all), 1);
    EXPECT_EQ(all.nFormatCount, 1);
    EXPECT_EQ(all.formats[0].nWidth, 640);
    // Entries past nFormatCount must read as empty.
    EXPECT_EQ(all.formats[1].nWidth, 0);
}

// An analog capture card: it has standards, so its list comes from settings.
static fakev4l2::Camera CaptureCard(const std::string& node, const std::string& id) {
    fakev4l2::Camera card = BgrCamera(node, id, {{720, 576}, {640, 480}});
    card.card = "Fake Card";
    card.standards = {V4L2_STD_PAL_B, V4L2_STD_PAL_D};
    // In V4L2, type 1 is a tuner and type 2 also covers composite and S-Video sources, so the last
    // two can be told apart by name but not by type.
    card.inputs = {{"Television", 1, 0, V4L2_STD_PAL}, {"Composite", 2, 1, V4L2_STD_PAL}, {"S-Video", 2, 0, V4L2_STD_PAL}};
    return card;
}

TEST_F(CamgrabFixture, CaptureCardConfiguredList) {
    fakev4l2::AddCamera(CaptureCard("/dev/video0", "pci-card"));
    // The tab, the blanks and the trailing comma are deliberate test input: they must not add or
    // spoil an entry. The temporary stream closes at the end of the statement, so the text is on
    // disk before Init reads it. The sizes come back sorted by width, not in file order.
    std::ofstream(ObsetDat()) << "[CONFIG]\ncard_video_list= \t720_576 , 640_480 ,\n";
    ASSERT_EQ(InitDevices(), 1);
    EXPECT_EQ(dev->GetDeviceType(0), DT_Analog_WDM);
    EXPECT_EQ(Sizes(), (SizeList{{640, 480}, {720, 576}}));
}

TEST_F(CamgrabFixture, CaptureCardDefaultListAndFullHd) {
    fakev4l2::AddCamera(CaptureCard("/dev/video0", "pci-card"));
    ASSERT_EQ(InitDevices(), 1);
    // Without obset.dat a built-in list of seven sizes is used, not the two sizes the simulated
    // card reports.
    EXPECT_EQ(dev->GetFormatCount(), 7);
    // SetUp removed the file, so reading "0" instead of "missing" shows that Init writes the
    // default itself.
    EXPECT_EQ(plat::GetPrivateProfileString("CONFIG", "full_hd", "missing", ConveneIni()), "0");

    // Setting the switch adds 1920x1080 as an eighth size, and a further Init is needed to pick it
    // up.
    plat::WritePrivateProfileString("CONFIG", "full_hd", "1", ConveneIni());
    ASSERT_EQ(InitDevices(), 1);
    ASSERT_EQ(dev->GetFormatCount(), 8);
    EXPECT_EQ(Sizes().back(), std::make_pair(1920, 1080));
}
