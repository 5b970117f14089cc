// The player of libReelview.so on the test display: each renderer mode shows
// the frames it is fed, the right way up, inside the host's window.

#include "PlayerFixture.h"

namespace {

using reeltest::CountLines;
using reeltest::FindLines;
using reeltest::kBlue;
using reeltest::kGreen;
using reeltest::kRed;
using reeltest::PlayerTest;
using reeltest::TwoBandFrame;

// Lines are found in the trace log by the text they hold, so this marker must stay letter for
// letter as the player writes it. A higher count means that InitMgr fell back to the GDI renderer.
const char kInitFiled[] = "reelv < CReelviewMgr::InitMgrInternal() Init Filed. Try to use OBGDIRender.";
const char kEvrClsid[] = "clsid == {FA10746C-9B63-4B6C-BC49-FC300EA5F256}";
const char kGdiClsid[] = "clsid == {79767E00-A98E-4EB7-8BF2-3DB898AA78B9}";

TEST_F(PlayerTest, EvrModeShowsBlackFirstThenTheFedFrames) {
    // The log covers the whole process, earlier tests included, so counts are taken before InitMgr
    // and only the increase is checked.
    const size_t filed = CountLines(kInitFiled);
    const size_t evrOk = CountLines("AddFilter VideoRenderEVR OK");
    ASSERT_EQ(player->InitMgr(kFrameW, kFrameH, host), 0);
    EXPECT_EQ(CountLines(kInitFiled), filed);
    EXPECT_EQ(CountLines("AddFilter VideoRenderEVR OK"), evrOk + 1);
    EXPECT_FALSE(FindLines(kEvrClsid).empty());

    QWidget* video = player->GetVideoWindow();
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->objectName(), QStringLiteral("OBEVRRenderClass"));
    EXPECT_EQ(video->parentWidget(), host);
    // The widget starts at frame size in the host's corner; FitVideo then stretches it to the
    // host's 320 x 240, which the screen checks rely on.
    EXPECT_EQ(video->geometry(), QRect(0, 0, kFrameW, kFrameH));
    FitVideo();

    // The first sample needs no frame from the host and is black.
    ASSERT_TRUE(reeltest::WaitUntil(
        [&] { return reeltest::Coverage(Screen(), QRect(20, 20, 280, 200), 0x000000) > 0.95; }, 5000));
    SaveScreen("evr_first.png");

    uint8_t* buffer = nullptr;
    int size = 0;
    // A return of 0 can come with a null buffer when none is free to fill, so both are tested.
    ASSERT_TRUE(reeltest::WaitUntil([&] { return player->GetDestBuffer(&buffer, &size) == 0 && buffer; }, 2000));
    // Three bytes a pixel without row padding: 160 * 120 * 3 = 57600.
    EXPECT_EQ(size, kFrameW * kFrameH * 3);

    const auto frame = TwoBandFrame(kFrameW, kFrameH, kRed, kBlue);
    // On a 320 x 240 grab the samples are rows 30 to 89 and 150 to 209, clear of the seam at row
    // 120 where scaling may blend the colours. An upside-down picture fails, as the colours
    // differ.
    ASSERT_TRUE(ShowsBands(frame, kRed, kBlue)) << "see evr_bands.png";
    SaveScreen("evr_bands.png");
    for (int i = 0; i < 10; ++i) {
        Feed(frame);
        reeltest::PumpFor(10);
    }
    EXPECT_GT(player->GetFrameRate(), 0.0);

    // After cleanup the player object still answers calls, with 1 in place of 0. TearDown calls
    // CleanupMgr once more, so a repeated cleanup has to be harmless.
    EXPECT_EQ(player->CleanupMgr(), 0);
    EXPECT_EQ(player->GetVideoWindow(), nullptr);
    EXPECT_EQ(player->GetDestBuffer(&buffer, &size), 1);
    EXPECT_EQ(player->Play(1), 1);
}

TEST_F(PlayerTest, GdiModeUsesTheOwnRendererWithoutConverter) {
    // The mode is written before a new player is created, because the one from SetUp was made with
    // no settings file present.
    reeltest::SetVideoRender(2);
    IReelview* gdiPlayer = CreateVideoPlayer(0);
    player->Release();
    // TearDown cleans up and releases whatever this member holds, so the new player must take the
    // place of the released one.
    player = gdiPlayer;
    const size_t gdiLines = CountLines("reelv - CReelviewMgr::InitMgrInternal() use GDIRender to render");
    const size_t filed = CountLines(kInitFiled);
    ASSERT_EQ(player->InitMgr(kFrameW, kFrameH, host), 0);
    EXPECT_EQ(CountLines("reelv - CReelviewMgr::InitMgrInternal() use GDIRender to render"), gdiLines + 1);
    // Mode 1 also ends with this renderer, but through the fallback; an unchanged count shows that
    // it was chosen directly here.
    EXPECT_EQ(CountLines(kInitFiled), filed);
    EXPECT_FALSE(FindLines(kGdiClsid).empty());

    QWidget* video = player->GetVideoWindow();
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->objectName(), QStringLiteral("OBGDIRenderClass"));
    EXPECT_EQ(video->parentWidget(), host);
    EXPECT_TRUE(video->isVisible());
    FitVideo();

    const auto frame = TwoBandFrame(kFrameW, kFrameH, kGreen, kRed);
    ASSERT_TRUE(ShowsBands(frame, kGreen, kRed)) << "see gdi_bands.png";
    SaveScreen("gdi_bands.png");
}

TEST_F(PlayerTest, ModeOneFindsNoRendererAndFallsBackToGdi) {
    reeltest::SetVideoRender(1);
    IReelview* modeOne = CreateVideoPlayer(0);
    player->Release();
    player = modeOne;
    const size_t filed = CountLines(kInitFiled);
    const size_t renderFailed = CountLines("reelv - CReelviewMgr::InitMgrInternal() Render FAILED hr=");
    // The failed first attempt is not passed to the caller: InitMgr still returns 0, and only the
    // log and the widget's name tell of the fallback.
    ASSERT_EQ(player->InitMgr(kFrameW, kFrameH, host), 0);
    EXPECT_EQ(CountLines("reelv - CReelviewMgr::InitMgrInternal() Render FAILED hr="), renderFailed + 1);
    const auto lines = FindLines(kInitFiled);
    // Has to be an ASSERT, since back() on an empty vector is undefined.
    ASSERT_EQ(lines.size(), filed + 1);
    EXPECT_EQ(lines.back().first, "WAR");
    ASSERT_NE(player->GetVideoWindow(), nullptr);
    EXPECT_EQ(player->GetVideoWindow()->objectName(), QStringLiteral("OBGDIRenderClass"));
    FitVideo();
    ASSERT_TRUE(ShowsBands(TwoBandFrame(kFrameW, kFrameH, kBlue, kGreen), kBlue, kGreen));
}

TEST_F(PlayerTest, WithoutRgb32ConversionTheConverterFeedsTheEvr) {
    // Written after SetUp created the player, so the test also relies on InitMgr taking up a value
    // set that late.
    reeltest::SetRgb32Render(0);
    const size_t conversionOff = CountLines("m_bRGB32Render=0 m_iPlayState = PLAY_STATE_PLAY");
    ASSERT_EQ(player->InitMgr(kFrameW, kFrameH, host), 0);
    EXPECT_EQ(CountLines("m_bRGB32Render=0 m_iPlayState = PLAY_STATE_PLAY"), conversionOff + 1);
    ASSERT_NE(player->GetVideoWindow(), nullptr);
    EXPECT_EQ(player->GetVideoWindow()->objectName(), QStringLiteral("OBEVRRenderClass"));
    FitVideo();

    uint8_t* buffer = nullptr;
    int size = 0;
    ASSERT_TRUE(reeltest::WaitUntil([&] { return player->GetDestBuffer(&buffer, &size) == 0 && buffer; }, 2000));
    // The host's side stays the same with the conversion off: it still fills 24-bit frames of
    // 57600 bytes.
    EXPECT_EQ(size, kFrameW * kFrameH * 3);
    ASSERT_TRUE(ShowsBands(TwoBandFrame(kFrameW, kFrameH, kGreen, kBlue), kGreen, kBlue))
        << "see convert_bands.png";
    SaveScreen("convert_bands.png");
}

TEST_F(PlayerTest, PauseHoldsThePictureAndRunResumes) {
    ASSERT_EQ(player->InitMgr(kFrameW, kFrameH, host), 0);
    FitVideo();
    // One colour in both bands lets the later check cover the middle of the window too.
    ASSERT_TRUE(ShowsBands(TwoBandFrame(kFrameW, kFrameH, kRed, kRed), kRed, kRed));

    EXPECT_EQ(player->Play(0), 0);
    // Paused, the stream waits for nothing: no buffer is handed out.
    EXPECT_TRUE(reeltest::WaitUntil(
        [&] {
            uint8_t* buffer = nullptr;
            int size = 0;
            // Paused gives 0 with no buffer, unlike the 1 returned after cleanup.
            return player->GetDestBuffer(&buffer, &size) == 0 && !buffer && size == 0;
        },
        2000));
    // Gives a late repaint time to reach the screen before the picture is checked.
    reeltest::PumpFor(100);
    EXPECT_GT(reeltest::Coverage(Screen(), QRect(20, 20, 280, 200), kRed), 0.95);

    EXPECT_EQ(player->Play(1), 0);
    // A new colour is needed here, as the held red picture would pass for a resumed stream.
    ASSERT_TRUE(ShowsBands(TwoBandFrame(kFrameW, kFrameH, kBlue, kBlue), kBlue, kBlue));
}

TEST_F(PlayerTest, BuildsAgainAfterCleanup) {
    ASSERT_EQ(player->InitMgr(kFrameW, kFrameH, host), 0);
    FitVideo();
    ASSERT_TRUE(ShowsBands(TwoBandFrame(kFrameW, kFrameH, kRed, kRed), kRed, kRed));
    EXPECT_EQ(player->CleanupMgr(), 0);
    EXPECT_EQ(player->GetVideoWindow(), nullptr);

    // Another frame size and other colours, so nothing kept from the first build can satisfy the
    // checks. The old widget is gone, hence the second FitVideo.
    ASSERT_EQ(player->InitMgr(64, 48, host), 0);
    FitVideo();
    ASSERT_TRUE(ShowsBands(TwoBandFrame(64, 48, kGreen, kBlue), kGreen, kBlue));
}

TEST_F(PlayerTest, HostWindowGoingFirstLeavesThePlayerSafe) {
    ASSERT_EQ(player->InitMgr(kFrameW, kFrameH, host), 0);
    ASSERT_TRUE(Feed(TwoBandFrame(kFrameW, kFrameH, kRed, kRed)));
    // Qt deletes child widgets with their parent, so the video widget goes too, without the player
    // being told by this test.
    delete host;
    // Makes the delete in TearDown a no-op. FitVideo and Screen use host and must not be called
    // from here on.
    host = nullptr;
    EXPECT_EQ(player->GetVideoWindow(), nullptr);
    // Frames still pass through; there is only nothing to show them in.
    EXPECT_TRUE(Feed(std::vector<uint8_t>(kFrameW * kFrameH * 3, 0x40)));
    reeltest::PumpFor(50);
    EXPECT_EQ(player->CleanupMgr(), 0);
}

TEST_F(PlayerTest, BadSizesFailAtTheSource) {
    const size_t failed = CountLines("reelv - CReelviewMgr::InitMgrInternal() CreateInstance FAILED hr=");
    EXPECT_LT(player->InitMgr(0, 120, host), 0);
    // 100000 * 100000 * 3 is 30 billion bytes, far beyond a 32-bit int, so the size has to be
    // refused before it is used.
    EXPECT_LT(player->InitMgr(100000, 100000, host), 0);
    // One line for each refused size.
    EXPECT_EQ(CountLines("reelv - CReelviewMgr::InitMgrInternal() CreateInstance FAILED hr="), failed + 2);
    EXPECT_EQ(player->GetVideoWindow(), nullptr);
    uint8_t* buffer = nullptr;
    int size = 0;
    // A failed InitMgr leaves the player answering as it does after cleanup.
    EXPECT_EQ(player->GetDestBuffer(&buffer, &size), 1);
}

}  // namespace
