// Run with OpenGL switched off on the test display: the "EVR" mode cannot
// make its renderer, the build fails, and the player falls back to its own
// QPainter renderer, which shows the frames.

#include "PlayerFixture.h"

namespace {

using reeltest::CountLines;
using reeltest::FindLines;
using reeltest::PlayerTest;

TEST_F(PlayerTest, EvrFailureFallsBackToGdi) {
    const size_t evrFailed = CountLines("reelv - CReelviewMgr::InitMgrInternal() QueryInterface "
                                        "CLSID_VideoRenderEVR FAILED hr=");
    const size_t buildFailed = CountLines("reelv - CReelviewMgr::InitMgrInternal() FAILED hr=");
    const size_t filed = CountLines("reelv < CReelviewMgr::InitMgrInternal() Init Filed. Try to use OBGDIRender.");

    ASSERT_EQ(player->InitMgr(kFrameW, kFrameH, host), 0);

    EXPECT_EQ(CountLines("reelv - CReelviewMgr::InitMgrInternal() QueryInterface CLSID_VideoRenderEVR FAILED hr="),
              evrFailed + 1);
    const auto failed = FindLines("reelv - CReelviewMgr::InitMgrInternal() FAILED hr=");
    ASSERT_EQ(failed.size(), buildFailed + 1);
    EXPECT_EQ(failed.back().first, "ERR");
    const auto fallback = FindLines("reelv < CReelviewMgr::InitMgrInternal() Init Filed. Try to use OBGDIRender.");
    ASSERT_EQ(fallback.size(), filed + 1);
    EXPECT_EQ(fallback.back().first, "WAR");
    EXPECT_FALSE(FindLines("clsid == {79767E00-A98E-4EB7-8BF2-3DB898AA78B9}").empty());

    QWidget* video = player->GetVideoWindow();
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->objectName(), QStringLiteral("OBGDIRenderClass"));
    EXPECT_EQ(video->parentWidget(), host);
    FitVideo();

    const auto frame = reeltest::TwoBandFrame(kFrameW, kFrameH, reeltest::kGreen, reeltest::kBlue);
    ASSERT_TRUE(ShowsBands(frame, reeltest::kGreen, reeltest::kBlue)) << "see fallback_bands.png";
    SaveScreen("fallback_bands.png");
}

}  // namespace
