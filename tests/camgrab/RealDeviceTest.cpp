// A real camera, when the machine has one: a short capture through libv4l2.

#include <gtest/gtest.h>

#include "CamgrabTestEnv.h"
#include "platform/v4l2/V4l2Ops.h"

using namespace camtest;

TEST(CamgrabRealDevice, CapturesAFewFrames) {
    ScratchDir();
    std::vector<plat::V4l2Node> nodes;
    if (plat::SystemV4l2Ops().enumerate(&nodes) != 0 || nodes.empty()) {
        GTEST_SKIP() << "no video capture device on this machine";
    }
    // The device list was read from SystemV4l2Ops directly, so the skip above comes before this
    // switch and before any device object exists.
    plat::SetCurrentV4l2Ops(nullptr);
    IFramefeed* dev = nullptr;
    ASSERT_EQ(CreateVideoDeviceDS(&dev), 1);
    FrameRecorder frames;
    dev->SetFrameCallback(&frames);
    ASSERT_EQ(dev->Init(0, 0, 0), 1);
    ASSERT_GT(dev->GetFormatCount(), 0);
    ASSERT_EQ(dev->SetCaptureParam(unsigned(dev->GetCurrentFormat()), 10), 1);
    ASSERT_EQ(dev->InitCapture(), 1);
    ASSERT_EQ(dev->StartCapture(), 1);
    // A timeout is only an EXPECT, so the cleanup below still runs while the recorder is alive.
    EXPECT_TRUE(frames.WaitFrames(3, 5000));
    dev->CleanupCapture();
    dev->SetFrameCallback(nullptr);
    auto got = frames.Frames();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].bitCount, 24);
    // Three bytes a pixel without row padding: 640 x 480 must report 921600.
    EXPECT_EQ(got[0].size, uint32_t(got[0].width) * uint32_t(got[0].height) * 3u);
}
