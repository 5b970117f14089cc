// DV camcorders (thinning, signal standard, sizes), capture cards (input
// routes, standards), the route builder over chained switches, and the
// device-change notices of the library's window.

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "AVDevPnP.h"
#include "CamgrabFixture.h"
#include "media/capture/AVDevHelper.h"
#include "media/capture/CrossbarHelper.h"
#include "media/capture/DsUtils.h"
#include "platform/ini/PrivateProfile.h"

using namespace camtest;

namespace {

// One encoded DV picture of a flat grey frame.
std::vector<uint8_t> MakeDvFrame(bool pal) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DVVIDEO);
    // An empty result stands for no encoder, a failed open or no packet; tests that stream DV
    // pictures skip on it.
    if (!codec) return {};
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = 720;
    ctx->height = pal ? 576 : 480;
    ctx->pix_fmt = pal ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV411P;
    ctx->time_base = pal ? AVRational{1, 25} : AVRational{1001, 30000};
    std::vector<uint8_t> out;
    if (avcodec_open2(ctx, codec, nullptr) == 0) {
        AVFrame* f = av_frame_alloc();
        f->format = ctx->pix_fmt;
        f->width = ctx->width;
        f->height = ctx->height;
        av_frame_get_buffer(f, 0);
        for (int p = 0; p < 3; ++p) {
            // The chroma planes differ by standard: 4:2:0 for PAL halves the rows (576 to 288),
            // while 4:1:1 for NTSC keeps all 480 and is narrower only across, which linesize
            // already reflects.
            int h = p == 0 ? f->height : (pal ? f->height / 2 : f->height);
            // 128 is mid grey in the luma plane and neutral in both chroma planes, so one value
            // serves all three; the row padding is filled too.
            std::memset(f->data[p], 128, size_t(f->linesize[p]) * size_t(h));
        }
        AVPacket* pkt = av_packet_alloc();
        if (avcodec_send_frame(ctx, f) == 0 && avcodec_receive_packet(ctx, pkt) == 0) {
            // The bytes are copied because the packet that owns them is freed just below.
            out.assign(pkt->data, pkt->data + pkt->size);
        }
        av_packet_free(&pkt);
        av_frame_free(&f);
    }
    avcodec_free_context(&ctx);
    return out;
}

// The driver side offers a single size, 720 x 576 at 25 or 720 x 480 at 30, so the smaller sizes
// and lower rates that the tests find are made by the capture layer. Without an encoder dvFrame
// stays empty, which still suits tests that only look at formats.
fakev4l2::Camera DvCamera(bool pal) {
    fakev4l2::Camera cam;
    cam.node = "/dev/video1";
    cam.id = "firewire-dv";
    cam.card = "Fake Camcorder";
    cam.formats = {{V4L2_PIX_FMT_DV, {{720, pal ? 576 : 480}}, {pal ? 25 : 30}}};
    cam.detectedStd = pal ? V4L2_STD_PAL : V4L2_STD_NTSC;
    cam.dvFrame = MakeDvFrame(pal);
    return cam;
}

}  // namespace

TEST_F(CamgrabFixture, DvCamcorderNtscSizesRatesAndDefault) {
    fakev4l2::AddCamera(DvCamera(false));
    ASSERT_EQ(InitDevices(), 1);
    EXPECT_EQ(dev->GetDeviceType(0), DT_DV);
    EXPECT_STREQ(dev->GetVideoStandard(), "NTSC");
    // A quarter, a half and the whole of 720 x 480 in each direction, smallest first.
    EXPECT_EQ(Sizes(), (std::vector<std::pair<int, int>>{{180, 120}, {360, 240}, {720, 480}}));
    VideoFormatInfo info;
    ASSERT_EQ(dev->GetCurrentFormatInfo(360, 240, &info), 1);
    ASSERT_EQ(info.nFrameRateCount, 4);
    // The camera lists 30 alone; the four rates are 30 divided by 5, 3, 2 and 1.
    EXPECT_EQ(std::vector<int>(info.nFrameRates, info.nFrameRates + 4), (std::vector<int>{6, 10, 15, 30}));
    EXPECT_EQ(info.dMaxFrameRate, 30);
    // 180 x 120 is the smallest area; a DV camera's default rate below 720 on NTSC is 12.
    EXPECT_EQ(CurrentSize(), std::make_pair(180, 120));
    EXPECT_EQ(dev->GetFrameRate(), 12);
}

TEST_F(CamgrabFixture, DvPalAtEightDeliversEveryThirdSample) {
    fakev4l2::Camera cam = DvCamera(true);
    if (cam.dvFrame.empty()) GTEST_SKIP() << "no DV encoder in libavcodec";
    fakev4l2::AddCamera(cam);
    ASSERT_EQ(InitDevices(), 1);
    EXPECT_STREQ(dev->GetVideoStandard(), "PAL");
    int half = dev->FindFormat(360, 288);
    ASSERT_GE(half, 0);
    ASSERT_EQ(dev->SetCaptureParam(unsigned(half), 8), 1);
    ASSERT_EQ(dev->InitCapture(), 1);
    ASSERT_EQ(dev->StartCapture(), 1);
    // The wait counts pictures taken from the driver, not delivered ones, because the ratio
    // between the two is what is being tested.
    ASSERT_TRUE(WaitDequeuedMore(30, 15000));
    dev->StopCapture();
    auto got = frames.Frames();
    uint32_t samples = fakev4l2::GetStats().framesDequeued;
    // The lower limit also keeps the unsigned samples / 3 - 1 below from wrapping round, which it
    // would do with fewer than three samples.
    ASSERT_GE(samples, 24u);
    // 25 pictures a second divided by 3 is 8.33, the nearest to the 8 asked for. With 30 samples,
    // 9 to 11 pictures pass; the slack of one covers where in a group of three the capture starts
    // and stops.
    EXPECT_GE(got.size(), samples / 3 - 1);
    EXPECT_LE(got.size(), samples / 3 + 1);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].width, 360);
    EXPECT_EQ(got[0].height, 288);
    EXPECT_EQ(got[0].frameRate, 8);
}

TEST_F(CamgrabFixture, DvRateZeroCountsAsTen) {
    fakev4l2::Camera cam = DvCamera(true);
    if (cam.dvFrame.empty()) GTEST_SKIP() << "no DV encoder in libavcodec";
    fakev4l2::AddCamera(cam);
    std::filesystem::create_directories(SettingsDir());
    // The section name is "CameraGUID-" plus the camera's id. Both values must be in the file
    // before InitDevices, since the rate is already expected to be the stored one right after it.
    plat::WritePrivateProfileString("CameraGUID-firewire-dv", "VideoFrameRate", "0", CamgrabIni());
    // The index counts from zero, so 2 is the third and largest size, the 720 wide one checked at
    // the end.
    plat::WritePrivateProfileString("CameraGUID-firewire-dv", "VideoFrameIndex", "2", CamgrabIni());
    ASSERT_EQ(InitDevices(), 1);
    // The stored 0 is reported as it stands; the value used in its place, 10, shows only in the
    // delivered pictures.
    EXPECT_EQ(dev->GetFrameRate(), 0);
    ASSERT_EQ(dev->InitCapture(), 1);
    ASSERT_EQ(dev->StartCapture(), 1);
    ASSERT_TRUE(frames.WaitFrames(2, 10000));
    dev->StopCapture();
    EXPECT_EQ(frames.Frames()[0].frameRate, 10);
    EXPECT_EQ(frames.Frames()[0].width, 720);
}

// A card with a tuner and two plain inputs. Composite and S-Video share V4L2 type 2 and differ
// only in name and sound: Composite alone has an audio set, whose bit 0 means sound input 0. The
// two listed standards, PAL-B and PAL-D, matter to AnalogStandards.
static fakev4l2::Camera Card() {
    fakev4l2::Camera card = BgrCamera("/dev/video0", "pci-card", {{720, 576}, {640, 480}});
    card.card = "Fake Card";
    card.standards = {V4L2_STD_PAL_B, V4L2_STD_PAL_D};
    card.detectedStd = V4L2_STD_PAL_B;
    card.inputs = {{"Television", 1, 0, V4L2_STD_PAL}, {"Composite", 2, 0x1, V4L2_STD_PAL},
                   {"S-Video", 2, 0, V4L2_STD_PAL}};
    return card;
}

TEST_F(CamgrabFixture, CaptureCardInputsAreRoutes) {
    fakev4l2::AddCamera(Card());
    ASSERT_EQ(InitDevices(), 1);
    // Routes become known only when InitCapture builds the path; until then the card reports no
    // crossbar and no inputs.
    EXPECT_EQ(dev->HasCrossbar(), 0);
    EXPECT_EQ(dev->GetCrossbarInputCount(), 0);
    ASSERT_TRUE(dev->SetCaptureParam(0, 10));
    ASSERT_EQ(dev->InitCapture(), 1);
    EXPECT_EQ(dev->HasCrossbar(), 1);
    ASSERT_EQ(dev->GetCrossbarInputCount(), 3);
    int type = 0;
    // The name follows from the connector type and not from the driver's own label, which is
    // "Television" here.
    EXPECT_STREQ(dev->GetCrossbarInput(0, &type), "Video Tuner");
    EXPECT_EQ(type, 1);
    EXPECT_STREQ(dev->GetCrossbarInput(1, &type), "Video Composite");
    EXPECT_EQ(type, 2);
    EXPECT_STREQ(dev->GetCrossbarInput(2, &type), "Video SVideo");
    EXPECT_EQ(type, 3);
    // One past the last route gives an empty string and also resets type, which still held 3 from
    // the call before.
    EXPECT_STREQ(dev->GetCrossbarInput(3, &type), "");
    EXPECT_EQ(type, 0);

    // The argument is a connector type, not an index: type 2 is Composite, which is the driver's
    // input 1, and type 3 below is S-Video, input 2.
    dev->SelectCrossbarInput(2);
    auto st = fakev4l2::GetStats();
    EXPECT_EQ(st.lastInput, 1);
    EXPECT_EQ(st.lastAudio, 0);  // its related sound input
    dev->SelectCrossbarInput(3);
    EXPECT_EQ(fakev4l2::GetStats().lastInput, 2);
    dev->SelectCrossbarInput(9);  // no such connector
    // Still the two calls made for types 2 and 3: an unknown type never gets as far as the driver.
    EXPECT_EQ(fakev4l2::GetStats().setInputCalls, 2);
}

TEST_F(CamgrabFixture, AnalogStandards) {
    fakev4l2::AddCamera(Card());
    ASSERT_EQ(InitDevices(), 1);
    EXPECT_STREQ(dev->GetVideoStandard(), "PAL");
    dev->SetVideoStandard("PAL");  // no path built yet: nothing is set
    EXPECT_EQ(fakev4l2::GetStats().lastStd, 0u);
    ASSERT_EQ(dev->InitCapture(), 1);
    dev->SetVideoStandard("PAL");
    // V4L2_STD_PAL as a whole contains both bits, so the pair of checks shows that one listed
    // standard was picked out of the mask, and that it was PAL-D and not the first listed, PAL-B.
    EXPECT_TRUE(fakev4l2::GetStats().lastStd & V4L2_STD_PAL_D);
    EXPECT_FALSE(fakev4l2::GetStats().lastStd & V4L2_STD_PAL_B);
    dev->SetVideoStandard("NTSC");  // none available: the family's last entry
    EXPECT_EQ(fakev4l2::GetStats().lastStd, uint64_t(V4L2_STD_NTSC_443));
    // A name outside the known families leaves the last standard in place.
    dev->SetVideoStandard("HDTV");
    EXPECT_EQ(fakev4l2::GetStats().lastStd, uint64_t(V4L2_STD_NTSC_443));
}

namespace {

// A switch with its inputs, some fed by another switch.
class ChainCrossbar : public IAMCrossbar {
public:
    // One input pin: its connector type, the index of the input that carries its sound (-1 for
    // none), and the switch wired into it, or null where the signal enters from outside. The
    // upstream pointer is not owned, so that switch must outlive this one.
    struct In {
        long type;
        long related;
        ChainCrossbar* upstream;
    };
    explicit ChainCrossbar(std::vector<In> inputs, long outputs = 1) : m_inputs(std::move(inputs)), m_outputs(outputs) {}
    HRESULT GetPinCounts(long* o, long* i) override {
        *o = m_outputs;
        *i = long(m_inputs.size());
        return S_OK;
    }
    HRESULT CanRoute(long, long) override { return S_OK; }
    // Calls are kept in order as (output, input) pairs, so a test can check both the pins and the
    // sequence.
    HRESULT Route(long o, long i) override {
        routed.emplace_back(o, i);
        return S_OK;
    }
    // With two outputs each is the other's related pin, since 1 - index turns 0 into 1 and 1 into
    // 0; a lone output answers -1. An input index must be below the count from GetPinCounts.
    HRESULT GetCrossbarPinInfo(bool isInput, long index, long* related, long* type) override {
        if (isInput) {
            *type = m_inputs[size_t(index)].type;
            *related = m_inputs[size_t(index)].related;
        } else {
            *type = index == 0 ? 12 : 4105;
            *related = m_outputs > 1 ? 1 - index : -1;
        }
        return S_OK;
    }
    // A feeding switch is joined through its output 0, whichever input asks.
    IAMCrossbar* UpstreamOfInput(long input, long* out) override {
        *out = 0;
        return m_inputs[size_t(input)].upstream;
    }
    // The count does not control lifetime, as the test keeps its switches on the stack; it only
    // shows whether the helper gives back what it takes.
    void AddRefCrossbar() override { ++refs; }
    void ReleaseCrossbar() override { --refs; }

    std::vector<std::pair<long, long>> routed;
    int refs = 0;

private:
    std::vector<In> m_inputs;
    long m_outputs;
};

}  // namespace

TEST(CamgrabCrossbar, TwoSwitchesInARow) {
    // The far switch feeds input 0 of the near one, whose sound is on input 2. Walking the chain
    // replaces near input 0 by the far switch's two inputs and then adds near input 1, giving
    // types 2, 3 and 1. The sound input is no route of its own, hence three routes and not four.
    ChainCrossbar far({{2, -1, nullptr}, {3, -1, nullptr}});
    ChainCrossbar near({{9, 2, &far}, {1, -1, nullptr}, {4097, -1, nullptr}}, 2);
    {
        HRESULT hr = E_FAIL;
        // The helper lives in an inner block so that its destructor has run before the reference
        // counts are checked.
        CCrossbarHelper helper(&near, 0, &hr);
        EXPECT_EQ(hr, S_OK);
        long count = 0;
        helper.CountRoutes(&count);
        ASSERT_EQ(count, 3);
        long type = 0;
        helper.GetRouteInputType(0, &type);
        EXPECT_EQ(type, 2);
        helper.GetRouteInputType(1, &type);
        EXPECT_EQ(type, 3);
        helper.GetRouteInputType(2, &type);
        EXPECT_EQ(type, 1);
        EXPECT_EQ(helper.GetRouteInputType(3, &type), E_FAIL);
        // Eight bytes hold seven characters and the terminator, so "Video SVideo" is cut short and
        // the call still succeeds.
        char name[8];
        ASSERT_EQ(helper.GetRouteInputName(1, name, sizeof name), S_OK);
        EXPECT_STREQ(name, "Video S");  // cut to the buffer

        // Route 1 is the far switch's input 1, reached through near input 0, so both switches have
        // to be set.
        EXPECT_EQ(helper.SelectRoute(1), S_OK);
        // Only one call here: this switch has a single output and its inputs have no related
        // sound.
        EXPECT_EQ(far.routed, (std::vector<std::pair<long, long>>{{0, 1}}));
        // The near switch routes the video input and its related sound.
        EXPECT_EQ(near.routed, (std::vector<std::pair<long, long>>{{0, 0}, {1, 2}}));
        long selected = -1;
        helper.GetSelectedRoute(&selected);
        EXPECT_EQ(selected, 1);
        // The helper holds references on the upstream switch for as long as it lives, not just
        // while it builds the routes.
        EXPECT_GT(far.refs, 0);
    }
    EXPECT_EQ(far.refs, 0);
    EXPECT_EQ(near.refs, 0);
    HRESULT hr = S_OK;
    // Without a switch the constructor reports failure through hr, which starts as S_OK here so
    // that the check proves it was written.
    CCrossbarHelper none(nullptr, 0, &hr);
    EXPECT_EQ(hr, E_FAIL);
}

TEST(CamgrabUtils, DevicePathsAndNames) {
    // Each literal holds a node, two backslashes and an id. When both paths have an id, only the
    // ids are compared, without regard to case, so a camera that moved from video0 to video4 still
    // matches.
    EXPECT_TRUE(UDsUtils::MatchDevicePath("/dev/video0\\\\usb-X", "/dev/video4\\\\USB-x"));
    EXPECT_FALSE(UDsUtils::MatchDevicePath("/dev/video0\\\\usb-X", "/dev/video0\\\\usb-Y"));
    EXPECT_TRUE(UDsUtils::MatchDevicePath("/DEV/video0", "/dev/VIDEO0"));
    // A path with an id does not match one without, even on the same node.
    EXPECT_FALSE(UDsUtils::MatchDevicePath("/dev/video0", "/dev/video0\\\\usb-X"));
    // The id starts after the first separator; a later one belongs to the id.
    EXPECT_EQ(UDsUtils::DeviceIdFromDisplayName("/dev/video0\\\\usb-X\\\\y"), "usb-X\\\\y");
    EXPECT_EQ(UDsUtils::DeviceIdFromDisplayName("plain"), "plain");
    EXPECT_TRUE(UDsUtils::IsIntegratedCamera("HP INTEGRATED Webcam"));
    EXPECT_TRUE(UDsUtils::IsIntegratedCamera("Microsoft LifeCam VX-800"));
    EXPECT_FALSE(UDsUtils::IsIntegratedCamera("Logitech C920"));
    EXPECT_EQ(UDsUtils::GetSubtypeName(plat::kFourccYUYV), "MEDIASUBTYPE_YUY2");
    EXPECT_EQ(UDsUtils::GetSubtypeName(plat::kFourccYU12), "WMMEDIASUBTYPE_I420");
    EXPECT_EQ(UDsUtils::GetSubtypeName(plat::kFourccMJPG), "unknown type");
    EXPECT_EQ(UDsUtils::GetStreamcamDeviceId(), "Streamcam@@@{16C4CD86-C7D1-4368-BBF2-FC57CA804E1D}");
}

TEST_F(CamgrabFixture, BindFallsBackToTheFirstCamera) {
    fakev4l2::AddCamera(BgrCamera("/dev/video0", "usb-first", {{320, 240}}));
    CSourceFilter* f = nullptr;
    // No camera has this node or id. The last argument decides what follows: false fails and
    // leaves the pointer null, true binds the first camera instead.
    EXPECT_FALSE(UDsUtils::BindToDevice(UDsUtils::Category::kVideoInput, "/dev/video9\\\\usb-none", &f, false));
    EXPECT_EQ(f, nullptr);
    ASSERT_TRUE(UDsUtils::BindToDevice(UDsUtils::Category::kVideoInput, "/dev/video9\\\\usb-none", &f, true));
    EXPECT_EQ(f->Device().DevNode(), "/dev/video0");
    // A successful bind hands the caller a reference, which has to be given back.
    f->Release();
}

TEST_F(CamgrabFixture, WithoutThePlugInNoNetworkCamera) {
    fakev4l2::AddCamera(BgrCamera("/dev/video0", "usb-only", {{320, 240}}));
    EXPECT_EQ(UDsUtils::LoadStreamcamFilter(), nullptr);
    // The repeated call checks that a failed load leaves nothing behind for the next one to
    // return.
    EXPECT_EQ(UDsUtils::LoadStreamcamFilter(), nullptr);
    ASSERT_EQ(InitDevices(0, 1), 1);
    EXPECT_EQ(dev->GetDeviceCount(), 1);
}

namespace {

struct Notice {
    uint32_t message;
    plat::WParam wParam;
    plat::LParam lParam;
};
std::vector<Notice> g_notices;

plat::LResult ClientProc(plat::WindowHandle, uint32_t message, plat::WParam wParam, plat::LParam lParam, void*) {
    // Every message is recorded, not just the expected one, so the size checks also show that
    // nothing else arrived.
    g_notices.push_back({message, wParam, lParam});
    return 0;
}

void PostChange(int kind, const char* name, int added) {
    // The record goes to the receiver with the message and is freed there, so it must come from
    // the heap and must not be touched after the post.
    AVDevInfo* info = new AVDevInfo;
    info->kind = kind;
    info->name = name;
    info->added = added;
    ASSERT_TRUE(plat::PostMessage(CAVDevHelper::Instance().HiddenWindow(), CAVDevHelper::kDeviceChangeMessage, 0,
                                  reinterpret_cast<plat::LParam>(info)));
}

}  // namespace

TEST_F(CamgrabFixture, DeviceChangesReachTheNotifyWindow) {
    plat::WindowHandle client = plat::CreateMsgWindow("CamgrabTestClient", "client", ClientProc, nullptr);
    g_notices.clear();
    fakev4l2::AddCamera(BgrCamera("/dev/video0", "usb-pnp", {{320, 240}}));
    // Init takes the client window here, so the test calls it directly; the hidden window that
    // PostChange posts to must exist afterwards.
    ASSERT_EQ(dev->Init(client, 0, 0), 1);
    ASSERT_NE(CAVDevHelper::Instance().HiddenWindow(), 0u);
    // Registering the same string gives the same number throughout, so this is the id the library
    // sends.
    const uint32_t installed = plat::RegisterWindowMessage("VideoInstalled2003");

    PostChange(kAVDevKindCapture, "/dev/video2", 1);
    PostChange(kAVDevKindRender, "Speakers", 1);
    PostChange(kAVDevKindCapture, "/dev/video2", 0);
    // Posted messages only wait in the queue until pumped. Of the three, the render device is
    // filtered out, leaving the arrival (lParam 1) and the removal (lParam 0).
    PumpPending();
    ASSERT_EQ(g_notices.size(), 2u);
    EXPECT_EQ(g_notices[0].message, installed);
    EXPECT_EQ(g_notices[0].wParam, 2u);
    EXPECT_EQ(g_notices[0].lParam, 1);
    EXPECT_EQ(g_notices[1].lParam, 0);

    // Without a live host window the notice is lost (and the record freed).
    plat::DestroyMsgWindow(client);
    PostChange(kAVDevKindCapture, "/dev/video2", 1);
    PumpPending();
    EXPECT_EQ(g_notices.size(), 2u);
    // A null record is accepted and answered with 0.
    EXPECT_EQ(CAVDevHelper::Instance().OnDeviceChange(0, nullptr), 0);
}
