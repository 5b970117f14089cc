// The recording program's camera manager over the capture library, linked
// from its objects so that the simulated driver can be put in its place.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "CamgrabTestEnv.h"
#include "app/record/CameraMgr.h"
#include "platform/v4l2/V4l2Ops.h"

using namespace camtest;

namespace {

class Sink : public CCameraMgrSink {
public:
    int OnCameraFrame(uint8_t* pData, uint32_t dwSize, int iWidth, int iHeight, uint32_t dwTime) override {
        std::lock_guard<std::mutex> lock(mu);
        if (pData && dwSize) last = pData[dwSize - 1];
        frames.push_back({dwTime, iWidth, iHeight, 0, 0, 0, dwSize});
        return 0;
    }
    std::vector<Frame> Frames() {
        std::lock_guard<std::mutex> lock(mu);
        return frames;
    }
    // Waits up to 10 s until the newest frame is width wide.
    bool WaitNewestWidth(int width) {
        return WaitUntil(
            [&] {
                std::lock_guard<std::mutex> lock(mu);
                return !frames.empty() && frames.back().width == width;
            },
            10000);
    }
    std::mutex mu;
    std::vector<Frame> frames;
    uint8_t last = 0;
};

class CameraMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        ScratchDir();
        RemoveSettings();
        plat::SetCurrentV4l2Ops(&fakev4l2::Ops());
        fakev4l2::Reset();
        fakev4l2::AddCamera(BgrCamera("/dev/video0", "usb-mgr", {{320, 240}, {640, 480}}, {5, 15, 30}));
        fakev4l2::AddCamera(BgrCamera("/dev/video1", "usb-mgr2", {{160, 120}}, {30}));
    }
    void TearDown() override {
        plat::SetCurrentV4l2Ops(nullptr);
        RemoveSettings();
    }
};

int IndexOf(CCameraMgr& mgr, int w, int h) {
    for (int i = 0; i < mgr.GetFormatCount(); ++i) {
        int fw = 0, fh = 0;
        if (mgr.GetFormat(i, &fw, &fh) && fw == w && fh == h) return i;
    }
    return -1;
}

}  // namespace

TEST_F(CameraMgrTest, FramesOfTheChosenSizeAtTheChosenRate) {
    CCameraMgr mgr;
    Sink sink;
    mgr.SetCameraMgrSink(&sink);
    ASSERT_EQ(mgr.Init(0, 0, 0), 1);
    ASSERT_EQ(mgr.GetDeviceCount(), 2);
    EXPECT_EQ(mgr.GetDeviceName(-1), nullptr);
    EXPECT_EQ(mgr.GetDeviceName(2), nullptr);
    EXPECT_EQ(mgr.GetDeviceId(2), nullptr);
    EXPECT_STREQ(mgr.GetDeviceId(1), "usb-mgr2");
    EXPECT_EQ(mgr.GetDeviceIndexById("usb-mgr2"), 1);
    EXPECT_EQ(mgr.GetDeviceIndexByName(mgr.GetDeviceName(1)), 1);
    EXPECT_FALSE(mgr.SetVideoDevice(5));
    ASSERT_TRUE(mgr.SetVideoDevice(0));
    EXPECT_EQ(mgr.GetCurDeviceIndex(), 0);
    EXPECT_EQ(mgr.GetCurDeviceType(), DT_Camera);
    EXPECT_EQ(mgr.GetFormat(-1, nullptr, nullptr), 0);

    int index = IndexOf(mgr, 320, 240);
    ASSERT_GE(index, 0);
    // A rate the device refuses builds nothing.
    EXPECT_FALSE(mgr.StartWithParam(index, 31, 170));
    EXPECT_EQ(fakev4l2::GetStats().streamingRate, 0);  // never streamed
    EXPECT_TRUE(sink.Frames().empty());

    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(mgr.StartWithParam(index, 15, 170));
    ASSERT_TRUE(WaitUntil([&] { return sink.Frames().size() >= 16; }, 15000));
    EXPECT_EQ(mgr.StopCapture(), 1);
    auto got = sink.Frames();
    // No faster than 15 a second since the start (the driver never runs ahead).
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LE(double(got.size()), seconds * 15 + 2);
    for (const Frame& f : got) {
        EXPECT_EQ(f.width, 320);
        EXPECT_EQ(f.height, 240);
        EXPECT_EQ(f.size, 320u * 240u * 3u);
    }
    // Spacing close to 1/15 s on average.
    double avgGap = double(got.back().timeMs - got.front().timeMs) / double(got.size() - 1);
    EXPECT_GT(avgGap, 55.0);
    EXPECT_LT(avgGap, 80.0);

    // Switching device and format while running.
    ASSERT_TRUE(mgr.SetVideoDevice(1));
    ASSERT_TRUE(mgr.StartWithParam(0, 30, 100));
    EXPECT_TRUE(sink.WaitNewestWidth(160));
    EXPECT_EQ(mgr.CleanupCapture(), 1);
    EXPECT_EQ(sink.Frames().back().width, 160);
}

TEST_F(CameraMgrTest, SinkCanBeClearedWhileFramesFlow) {
    CCameraMgr mgr;
    Sink sink;
    mgr.SetCameraMgrSink(&sink);
    ASSERT_EQ(mgr.Init(0, 0, 0), 1);
    ASSERT_TRUE(mgr.SetVideoDevice(1));
    ASSERT_TRUE(mgr.StartWithParam(0, 30, 100));
    EXPECT_TRUE(sink.WaitNewestWidth(160));
    mgr.SetCameraMgrSink(nullptr);
    // A sink call may overlap the clearing: the picture on its way then is
    // done once the next one has been taken from the driver.
    ASSERT_TRUE(WaitDequeuedMore(2));
    size_t n = sink.Frames().size();
    ASSERT_TRUE(WaitDequeuedMore(3));
    EXPECT_EQ(sink.Frames().size(), n);
    EXPECT_GT(n, 0u);
    mgr.CleanupCapture();
}
