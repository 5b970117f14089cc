// Format negotiation, the frame path (layout, pacing, rotation), rebuild
// cycles and a device that goes away while streaming.

#include "CamgrabFixture.h"
#include "media/capture/AVDevHelper.h"
#include "platform/ini/PrivateProfile.h"

using namespace camtest;

namespace {

int FormatIndexOf(IFramefeed* dev, int w, int h) { return dev->FindFormat(w, h); }

// The && chain keeps the order a capture needs, parameters, then building, then starting, and ends
// at the first step that fails; an unknown size never reaches SetCaptureParam, where -1 would turn
// into a huge unsigned index.
bool StartAt(IFramefeed* dev, int w, int h, int rate) {
    int index = dev->FindFormat(w, h);
    return index >= 0 && dev->SetCaptureParam(unsigned(index), unsigned(rate)) && dev->InitCapture() &&
           dev->StartCapture();
}

}  // namespace

TEST_F(CamgrabFixture, DirectRgbAndTheDriversRate) {
    fakev4l2::Camera cam = BgrCamera("/dev/video0", "usb-direct", {{320, 240}, {640, 480}}, {25});
    cam.forcedRate = 25;
    fakev4l2::AddCamera(cam);
    ASSERT_EQ(InitDevices(), 1);
    // 30 is asked for, but this driver reports 25 whatever is set, and after InitCapture the
    // device must give the driver's figure.
    ASSERT_EQ(dev->SetCaptureParam(unsigned(FormatIndexOf(dev, 640, 480)), 30), 1);
    ASSERT_EQ(dev->InitCapture(), 1);
    EXPECT_EQ(dev->GetFrameRate(), 25);
    auto st = fakev4l2::GetStats();
    EXPECT_EQ(st.lastFourcc, uint32_t(V4L2_PIX_FMT_BGR24));
    EXPECT_EQ(st.lastWidth, 640);
}

TEST_F(CamgrabFixture, SecondPassTakesAnotherTypeOfTheSize) {
    fakev4l2::Camera cam = BgrCamera("/dev/video0", "usb-mjpg", {});
    cam.formats = {{V4L2_PIX_FMT_MJPEG, {{320, 240}, {640, 480}}, {15, 30}}};
    // The driver answers a request for either type with its first format, MJPEG, instead of an
    // error, so the capture layer has to notice the substitution. It must then settle on the
    // listed type while keeping 640 x 480 and the rate of 15.
    cam.refused = {V4L2_PIX_FMT_BGR24, V4L2_PIX_FMT_YUYV};
    fakev4l2::AddCamera(cam);
    ASSERT_EQ(InitDevices(), 1);
    ASSERT_EQ(dev->SetCaptureParam(unsigned(FormatIndexOf(dev, 640, 480)), 15), 1);
    ASSERT_EQ(dev->InitCapture(), 1);
    auto st = fakev4l2::GetStats();
    EXPECT_EQ(st.lastFourcc, uint32_t(V4L2_PIX_FMT_MJPEG));
    EXPECT_EQ(st.lastWidth, 640);
    EXPECT_EQ(dev->GetFrameRate(), 15);
}

TEST_F(CamgrabFixture, SizeTheDriverInsistsOnIsAppended) {
    fakev4l2::Camera cam = BgrCamera("/dev/video0", "usb-odd", {});
    cam.formats = {{V4L2_PIX_FMT_YUYV, {{320, 240}, {640, 480}}, {15}}};
    cam.refused = {V4L2_PIX_FMT_BGR24};
    // Every size request is answered with 352 x 288, which is not among the two listed sizes.
    cam.forcedWidth = 352;
    cam.forcedHeight = 288;
    fakev4l2::AddCamera(cam);
    ASSERT_EQ(InitDevices(), 1);
    ASSERT_EQ(dev->GetFormatCount(), 2);
    ASSERT_EQ(dev->SetCaptureParam(1, 15), 1);
    ASSERT_EQ(dev->InitCapture(), 1);
    // Index 1 (640 x 480) was requested, but the forced size becomes a third entry at index 2 and
    // is made current, so an index held from before InitCapture may no longer be the current one.
    ASSERT_EQ(dev->GetFormatCount(), 3);
    EXPECT_EQ(dev->GetCurrentFormat(), 2);
    EXPECT_EQ(CurrentSize(), std::make_pair(352, 288));
    // The YUYV pictures are converted for the sink.
    ASSERT_EQ(dev->StartCapture(), 1);
    ASSERT_TRUE(frames.WaitFrames(2, 10000));
    EXPECT_EQ(frames.Frames().back().width, 352);
    // YUYV takes two bytes a pixel, 202752 for this size; the 304128 expected here show that the
    // pictures were converted to three.
    EXPECT_EQ(frames.Frames().back().size, 352u * 288u * 3u);
}

TEST_F(CamgrabFixture, UnpluggedBeforeBuildingFailsOnStart) {
    fakev4l2::AddCamera(BgrCamera("/dev/video0", "usb-gone", {{320, 240}}));
    ASSERT_EQ(InitDevices(), 1);
    fakev4l2::Unplug("/dev/video0");
    // Building succeeds although the camera is gone; the loss comes out only when the path is
    // started.
    EXPECT_EQ(dev->InitCapture(), 1);
    EXPECT_EQ(dev->StartCapture(), 0);
    EXPECT_EQ(dev->IsCapturing(), 0);
}

TEST_F(CamgrabFixture, PicturesArriveBottomUpAtTheChosenSizeAndRate) {
    fakev4l2::AddCamera(BgrCamera("/dev/video0", "usb-frames", {{320, 240}, {640, 480}}));
    ASSERT_EQ(InitDevices(), 1);
    // Read before StartAt, so the elapsed time covers at least the span in which the pictures came
    // and the upper bound cannot be too tight.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(StartAt(dev, 320, 240, 15));
    EXPECT_EQ(dev->IsCapturing(), 1);
    ASSERT_TRUE(frames.WaitFrames(10, 10000));
    auto got = frames.Frames();
    // No faster than 15 a second since the start (the driver never runs ahead).
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LE(double(got.size()), seconds * 15 + 2);
    for (const Frame& f : got) {
        EXPECT_EQ(f.width, 320);
        EXPECT_EQ(f.height, 240);
        EXPECT_EQ(f.size, 320u * 240u * 3u);
        EXPECT_EQ(f.bitCount, 24);
        EXPECT_EQ(f.frameRate, 15);
        EXPECT_EQ(f.traffic, dev->GetVideoFrameTraffic());
    }
    // The path is still running, so this may be a later picture than those in got. That does no
    // harm, as blue and green depend only on position; red, the sequence number, is left
    // unchecked.
    std::vector<uint8_t> pic = frames.LastPicture();
    ASSERT_EQ(pic.size(), 320u * 240u * 3u);
    // First row in memory is the picture's bottom row (G = y = 239); bytes B, G, R.
    EXPECT_EQ(pic[0], 0);
    EXPECT_EQ(pic[1], 239);
    // Pixel 7 of a row, three bytes each, has blue equal to x, 7.
    EXPECT_EQ(pic[3 * 7], 7);
    // Row 239 in memory is the last one and holds the picture's top row, so its green is 0.
    EXPECT_EQ(pic[size_t(239) * 320 * 3 + 1], 0);
    // The device id is saved on start.
    EXPECT_STREQ(dev->GetSavedVideoDeviceId(), "usb-frames");
    // A second start runs the running path again.
    EXPECT_EQ(dev->StartCapture(), 1);
    EXPECT_EQ(dev->StopCapture(), 1);
    EXPECT_EQ(dev->IsCapturing(), 0);
    // The count is taken once StopCapture has returned, so any later picture would show as a
    // difference.
    size_t stopped = frames.Frames().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // a quiet spell: no picture after the stop
    EXPECT_EQ(frames.Frames().size(), stopped);
    // A stopped path runs again without building.
    EXPECT_EQ(dev->StartCapture(), 1);
    // The recorder was not cleared, so the wait asks for two more than it already holds.
    EXPECT_TRUE(frames.WaitFrames(stopped + 2, 10000));
}

TEST_F(CamgrabFixture, SixtyPicturesASecondAreThinnedByTheGate) {
    fakev4l2::Camera cam = BgrCamera("/dev/video0", "usb-fast", {{160, 120}}, {60});
    fakev4l2::AddCamera(cam);
    ASSERT_EQ(InitDevices(), 1);
    ASSERT_EQ(dev->SetCaptureParam(0, 30), 1);
    ASSERT_EQ(dev->InitCapture(), 1);
    ASSERT_EQ(dev->StartCapture(), 1);
    ASSERT_TRUE(WaitDequeuedMore(60, 15000));
    dev->StopCapture();
    auto got = frames.Frames();
    uint32_t dequeued = fakev4l2::GetStats().framesDequeued;
    ASSERT_GE(dequeued, 50u);
    for (size_t i = 1; i < got.size(); ++i) {
        // Pictures arrive about 17 ms apart and every second one about 33 ms apart. A limit of 25
        // lies between the two, so neighbouring pictures can never both pass, while some jitter is
        // allowed.
        EXPECT_GE(got[i].timeMs - got[i - 1].timeMs, 25u);
    }
    // Every second picture gets through; a late picture may let one more in.
    EXPECT_GE(got.size(), dequeued * 4 / 10);
    EXPECT_LE(got.size(), dequeued * 6 / 10 + 1);
    EXPECT_EQ(got.front().frameRate, 30);
}

// The size is the one expected on delivery, with width and height swapped for 90 and 270. A case
// with turned false sets an orientation that must have no effect on the picture.
struct RotationCase {
    const char* name;
    const char* card;
    int orientation;
    int outW, outH;
    bool turned;
};
class Rotation : public camtest::CamgrabFixture, public ::testing::WithParamInterface<RotationCase> {};

TEST_P(Rotation, BuiltInCamerasTurnWithTheDisplay) {
    const RotationCase& c = GetParam();
    fakev4l2::Camera cam = BgrCamera("/dev/video0", "usb-rot", {{640, 480}});
    cam.card = c.card;
    fakev4l2::AddCamera(cam);
    ASSERT_EQ(InitDevices(), 1);
    dev->SetDisplayOrientation(c.orientation);
    EXPECT_EQ(dev->GetDisplayOrientation(), c.orientation);
    ASSERT_TRUE(StartAt(dev, 640, 480, 10));
    ASSERT_TRUE(frames.WaitFrames(1, 10000));
    dev->StopCapture();
    Frame f = frames.Frames().front();
    EXPECT_EQ(f.width, c.outW);
    EXPECT_EQ(f.height, c.outH);
    EXPECT_EQ(f.size, 921600u);
    EXPECT_EQ(f.bitCount, 24);
    // The picture as delivered without turning: bottom-up rows, B = x, G = y.
    auto srcB = [](int x, int) { return uint8_t(x); };
    // Row 0 in memory is the bottom row, y = 479, and the byte cast keeps the value modulo 256, so
    // its green is 223.
    auto srcG = [](int, int row) { return uint8_t(479 - row); };
    std::vector<uint8_t> pic = frames.LastPicture();
    // Besides two corners, (5, 9) has unequal coordinates, which tells a turn from a mirror image,
    // and (100, 300) lies inside both the upright and the turned size.
    for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {5, 9}, {c.outW - 1, c.outH - 1}, {100, 300}}) {
        // Memory-order clockwise turns of the unturned memory picture (640 x 480).
        int sx = x, sy = y;
        if (c.turned) {
            switch (c.orientation) {
            // Maps a delivered pixel back to its source. At 90 degrees (5, 9) comes from (9, 474),
            // which gives blue 9 and green 479 - 474 = 5; at 270 it comes from (630, 5), giving
            // blue 118 and green 218 after the byte cast.
            case 90: sx = y, sy = 479 - x; break;
            case 180: sx = 639 - x, sy = 479 - y; break;
            case 270: sx = 639 - y, sy = x; break;
            }
        }
        const uint8_t* p = &pic[(size_t(y) * size_t(c.outW) + size_t(x)) * 3];
        EXPECT_EQ(p[0], srcB(sx, sy)) << "x=" << x << " y=" << y;
        EXPECT_EQ(p[1], srcG(sx, sy)) << "x=" << x << " y=" << y;
    }
}

// The card name decides whether a camera counts as built in. The last two cases must not turn: 45
// is no quarter turn, and "USB Camera" is an external one.
INSTANTIATE_TEST_SUITE_P(
    Angles, Rotation,
    ::testing::Values(RotationCase{"Integrated90", "Integrated Camera", 90, 480, 640, true},
                      RotationCase{"Integrated180", "Integrated Camera", 180, 640, 480, true},
                      RotationCase{"LifeCam270", "Microsoft LifeCam HD-3000", 270, 480, 640, true},
                      RotationCase{"Integrated45", "Integrated Camera", 45, 640, 480, false},
                      RotationCase{"ExternalIgnores", "USB Camera", 90, 640, 480, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CamgrabFixture, ChangeCycles) {
    fakev4l2::AddCamera(BgrCamera("/dev/video0", "usb-cycle", {{320, 240}, {640, 480}}, {5, 10, 15, 30}));
    ASSERT_EQ(InitDevices(), 1);
    ASSERT_TRUE(StartAt(dev, 320, 240, 15));
    ASSERT_TRUE(frames.WaitFrames(1, 10000));

    ASSERT_EQ(dev->ChangeFormat(FormatIndexOf(dev, 640, 480)), 1);
    // Cleared after the change has returned, so the wait below cannot be met by a picture of the
    // old size.
    frames.Clear();
    ASSERT_TRUE(frames.WaitFrames(1, 10000));
    EXPECT_EQ(frames.Frames().back().width, 640);
    // The new index is stored under the camera's own section, not only kept in memory.
    EXPECT_EQ(plat::GetPrivateProfileInt("CameraGUID-usb-cycle", "VideoFrameIndex", -1, CamgrabIni()), 1);

    ASSERT_EQ(dev->ChangeFrameRate(5), 1);
    EXPECT_EQ(dev->GetFrameRate(), 5);
    // The fake notes this rate at STREAMON, so it proves that the stream was started anew at 5 and
    // not merely relabelled.
    EXPECT_EQ(fakev4l2::GetStats().streamingRate, 5);
    frames.Clear();
    ASSERT_TRUE(frames.WaitFrames(1, 10000));
    EXPECT_EQ(frames.Frames().back().frameRate, 5);

    EXPECT_EQ(dev->ShowFormatDialog(0), 1);
    EXPECT_EQ(dev->IsCapturing(), 1);

    // Two sizes exist, so index 2 is one past the end. The change fails and, unlike the successful
    // ones, does not bring the capture back.
    EXPECT_EQ(dev->ChangeFormat(2), 0);
    EXPECT_EQ(dev->IsCapturing(), 0);
    size_t before = frames.Frames().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a quiet spell: the failed change left it stopped
    EXPECT_EQ(frames.Frames().size(), before);
}

TEST_F(CamgrabFixture, UnpluggedWhileStreamingStopsThePath) {
    fakev4l2::AddCamera(BgrCamera("/dev/video0", "usb-unplug", {{320, 240}}, {30}));
    ASSERT_EQ(InitDevices(), 1);
    ASSERT_TRUE(StartAt(dev, 320, 240, 30));
    ASSERT_TRUE(frames.WaitFrames(3, 10000));
    fakev4l2::Unplug("/dev/video0");
    // The path's abort event reaches the library's window on this thread.
    ASSERT_TRUE(PumpUntilHandled(CAVDevHelper::kGraphEventMessage, 10000));
    size_t after = frames.Frames().size();
    Pump(200);  // a quiet spell: no picture after the abort
    EXPECT_EQ(frames.Frames().size(), after);
    // Stopped from the window: the capturing flag stays as it was.
    EXPECT_EQ(dev->IsCapturing(), 1);
    // Stopping and cleaning up must still succeed with the camera gone; only starting fails, and a
    // new InitDevices then finds no device.
    EXPECT_EQ(dev->StopCapture(), 1);
    EXPECT_EQ(dev->CleanupCapture(), 1);
    EXPECT_EQ(dev->StartCapture(), 0);
    EXPECT_EQ(InitDevices(), 0);
    EXPECT_EQ(dev->GetDeviceCount(), 0);
}

TEST_F(CamgrabFixture, FramesBeforeTheCallbackAreDropped) {
    dev->SetFrameCallback(nullptr);
    fakev4l2::AddCamera(BgrCamera("/dev/video0", "usb-nocb", {{160, 120}}, {30}));
    ASSERT_EQ(InitDevices(), 1);
    ASSERT_TRUE(StartAt(dev, 160, 120, 30));
    // With no callback there is nothing for the recorder to wait on, so the driver's own count
    // shows that pictures are flowing.
    ASSERT_TRUE(WaitDequeuedMore(3));
    EXPECT_TRUE(frames.Frames().empty());
    // The callback takes effect on the running path, without a stop or a rebuild.
    dev->SetFrameCallback(&frames);
    EXPECT_TRUE(frames.WaitFrames(1, 10000));
}
