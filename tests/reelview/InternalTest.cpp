// The inner parts of the player driven directly: the push stream's hand-over
// with the host, the renderers' drawing rules, and the player's graph.

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <QWindow>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "ReelviewTestUtil.h"
#include "media/playback/EvrRender.h"
#include "media/playback/GDIRender.h"
#include "media/playback/Reelview.h"
#include "media/playback/ReelviewMgr.h"
#include "media/playback/ReelviewUtils.h"
#include "tests/support/TestApp.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr plat::Guid kProbeClsid = {0x11111111, 0x2222, 0x3333, {4, 4, 5, 5, 6, 6, 7, 7}};

// A renderer that keeps a copy of every sample it receives.
class ProbeRenderer : public CReelVideoRenderer {
public:
    ProbeRenderer() : CReelVideoRenderer(kProbeClsid) {}

    // Takes any video subtype, so the same probe serves both the RGB32 and the RGB24 form of the
    // stream. A null type is refused.
    HRESULT CheckMediaType(const ReelMediaType* mt) override {
        return mt && GuidEquals(mt->majortype, MEDIATYPE_Video) ? S_OK : E_INVALIDARG;
    }

    size_t Count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_samples.size();
    }

    // Returns true at once if n samples are already there, and false if the time runs out first.
    // More than n also counts, so a test that needs an exact number checks Count as well.
    bool WaitCount(size_t n, int ms) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_samples.size() >= n; });
    }

    // Returns a copy, so the test can examine it without the lock while more samples arrive. An
    // index not yet received throws std::out_of_range.
    Bytes Sample(size_t i) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_samples.at(i);
    }

protected:
    void DoRenderSample(CMediaSample* sample) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Copies only actualLength bytes, the part that holds picture data. A copy is needed
        // because the test looks at the sample after the stream has moved on to its next buffer.
        m_samples.emplace_back(sample->buffer, sample->buffer + sample->actualLength);
        m_cond.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<Bytes> m_samples;
};

// Source and probe in a running graph.
struct StreamRig {
    // Builds and starts everything: both filters must be in the graph before the pin is rendered,
    // and the graph runs last. The two results are kept so that a test can assert them.
    explicit StreamRig(int w, int h) {
        HRESULT hr = S_OK;
        source = CReelview::CreateInstance(&hr, w, h);
        probe = std::make_shared<ProbeRenderer>();
        graph.AddFilter(source, "Reel View Filter");
        graph.AddFilter(probe, "Probe");
        rendered = graph.Render(static_cast<CReelOutputPin*>(source->GetPin(0)));
        running = graph.Run();
    }
    ~StreamRig() {
        // The stream may be holding out a buffer and waiting for a commit that will not come. It
        // is told to stop first, so that this wait is over before the graph is stopped.
        if (source) {
            source->Stream()->PleaseStop();
        }
        graph.Stop();
    }
    CReelviewStream* Stream() { return source->Stream(); }

    // Waits until the stream hands out a buffer.
    uint8_t* Pending(int* size, int ms = 2000) {
        // Asks again until the stream has a buffer ready; returns null if none appears within ms.
        // GetPending fills in size along with the pointer.
        uint8_t* buffer = nullptr;
        reeltest::WaitUntil([&] { return (buffer = Stream()->GetPending(size)) != nullptr; }, ms);
        return buffer;
    }

    // Members are destroyed in reverse order, so the rig gives up its own references to probe and
    // source before the graph goes.
    CReelGraph graph;
    std::shared_ptr<CReelview> source;
    std::shared_ptr<ProbeRenderer> probe;
    HRESULT rendered = E_FAIL;
    HRESULT running = E_FAIL;
};

class StreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::TestApp();
        // Puts the setting back to its default, under which the stream converts to RGB32. It is
        // done before and after each test, so the 0 set by one test cannot reach another.
        reeltest::SetRgb32Render(-1);
    }
    void TearDown() override { reeltest::SetRgb32Render(-1); }
};

TEST_F(StreamTest, FirstSampleIsBlackAndNeedsNoCommit) {
    StreamRig rig(640, 480);
    ASSERT_EQ(rig.rendered, S_OK);
    ASSERT_EQ(rig.running, S_OK);
    ASSERT_TRUE(rig.probe->WaitCount(1, 2000));
    const Bytes first = rig.probe->Sample(0);
    // The sample has four bytes for each pixel, 1228800 in all, while the host's buffer further
    // down has three, 921600.
    EXPECT_EQ(first.size(), 640u * 480 * 4);
    EXPECT_EQ(first, Bytes(first.size(), 0));

    // With RGB32 conversion the host fills an RGB24 staging buffer.
    int size = 0;
    uint8_t* buffer = rig.Pending(&size);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(size, 640 * 480 * 3);
    // Handing out the buffer must not itself send a sample: the stream waits here until Commit.
    EXPECT_EQ(rig.probe->Count(), 1u) << "no second sample before the host commits";
}

TEST_F(StreamTest, CommittedFrameArrivesAsRgb32TopRowFirst) {
    const int w = 4;
    const int h = 3;
    StreamRig rig(w, h);
    ASSERT_TRUE(rig.probe->WaitCount(1, 2000));
    int size = 0;
    uint8_t* buffer = rig.Pending(&size);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(size, w * h * 3);
    // Row r of the host frame (bottom first) holds the value 10 * r + x in every byte.
    for (int r = 0; r < h; ++r) {
        for (int x = 0; x < w; ++x) {
            // Each pixel gets its own value, from 0 to 23, so a wrong row order or a shifted pixel
            // changes the result.
            std::memset(buffer + (r * w + x) * 3, 10 * r + x, 3);
        }
    }
    rig.Stream()->Commit();
    ASSERT_TRUE(rig.probe->WaitCount(2, 2000));
    const Bytes sample = rig.probe->Sample(1);
    ASSERT_EQ(sample.size(), size_t(w * h * 4));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &sample[(y * w + x) * 4];
            // The host's last row comes out on top: pixel (1, 0) of the sample holds 10 * 2 + 1 =
            // 21, and the bottom row holds 0 to 3.
            const int expected = 10 * (h - 1 - y) + x;
            EXPECT_EQ(p[0], expected);
            EXPECT_EQ(p[1], expected);
            EXPECT_EQ(p[2], expected);
            EXPECT_EQ(p[3], 255);
        }
    }
}

TEST_F(StreamTest, WithoutConversionTheHostWritesIntoTheSample) {
    // Must come before the rig, whose constructor already connects and starts the stream.
    reeltest::SetRgb32Render(0);
    StreamRig rig(8, 2);
    EXPECT_FALSE(rig.Stream()->RGB32Render());
    ASSERT_TRUE(rig.probe->WaitCount(1, 2000));
    // Three bytes for each pixel, 48 in all. A width of 8 makes rows of 24 bytes, already a
    // multiple of four, so the usual DIB row padding plays no part.
    EXPECT_EQ(rig.probe->Sample(0).size(), 8u * 2 * 3);
    int size = 0;
    uint8_t* buffer = rig.Pending(&size);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(size, 8 * 2 * 3);
    std::memset(buffer, 0x5A, size_t(size));
    rig.Stream()->Commit();
    ASSERT_TRUE(rig.probe->WaitCount(2, 2000));
    // The bytes arrive as the host wrote them, with no fourth channel added. They are all alike,
    // so this says nothing about row order.
    EXPECT_EQ(rig.probe->Sample(1), Bytes(48, 0x5A));
}

TEST_F(StreamTest, CommitWithoutAWaitingBufferDoesNothing) {
    StreamRig rig(16, 16);
    ASSERT_TRUE(rig.probe->WaitCount(1, 2000));
    int size = 0;
    ASSERT_NE(rig.Pending(&size), nullptr);
    rig.Stream()->Commit();
    ASSERT_TRUE(rig.probe->WaitCount(2, 2000));
    // Waits until a second buffer is out, so that the stop below really has one to withdraw.
    ASSERT_NE(rig.Pending(&size), nullptr);

    // Stopped: the waiting buffer is withdrawn and later commits change nothing.
    rig.Stream()->PleaseStop();
    // The stream takes up the request on its own time, so the state is waited for and not read
    // straight after the call.
    ASSERT_TRUE(reeltest::WaitUntil([&] { return rig.Stream()->PlayState() == PLAY_STATE_STOP; }, 2000));
    EXPECT_EQ(rig.Stream()->GetPending(&size), nullptr);
    EXPECT_EQ(size, 0);
    rig.Stream()->Commit();
    // Gives a sample sent by mistake time to arrive before the count is read. The two expected
    // ones are the black first sample and the single committed frame.
    reeltest::PumpFor(50);
    EXPECT_EQ(rig.Stream()->PlayState(), PLAY_STATE_STOP);
    EXPECT_EQ(rig.probe->Count(), 2u);

    // A stream that is not playing refuses negotiation.
    ReelMediaType mt;
    // The same call succeeds on a stream that has not been stopped, as MediaTypeOfferedByThePin
    // shows, so E_FAIL here comes from the state.
    EXPECT_EQ(rig.Stream()->GetMediaType(0, &mt), E_FAIL);
    EXPECT_EQ(rig.Stream()->CheckMediaType(&mt), E_FAIL);
    CReelAllocator allocator;
    AllocatorProperties request;
    EXPECT_EQ(rig.Stream()->DecideBufferSize(&allocator, &request), E_FAIL);
}

TEST_F(StreamTest, PauseWithdrawsTheBufferAndStartResumes) {
    StreamRig rig(16, 16);
    ASSERT_TRUE(rig.probe->WaitCount(1, 2000));
    int size = 0;
    ASSERT_NE(rig.Pending(&size), nullptr);
    rig.Stream()->PleasePause();
    // Like a stop, a pause takes effect some time after the call; only then must the buffer be
    // gone.
    ASSERT_TRUE(reeltest::WaitUntil([&] { return rig.Stream()->PlayState() == PLAY_STATE_PAUSE; }, 2000));
    EXPECT_EQ(rig.Stream()->GetPending(&size), nullptr);

    rig.Stream()->PleaseStart();
    // Unlike pause and stop, the new state is expected as soon as PleaseStart returns.
    EXPECT_EQ(rig.Stream()->PlayState(), PLAY_STATE_PLAY);
    uint8_t* buffer = rig.Pending(&size);
    ASSERT_NE(buffer, nullptr);
    std::memset(buffer, 0x33, size_t(size));
    // Read before the commit, so the test does not rely on how many samples went out around the
    // pause. Samples count from 0, so this number is also the index of the next one.
    const size_t before = rig.probe->Count();
    rig.Stream()->Commit();
    ASSERT_TRUE(rig.probe->WaitCount(before + 1, 2000));
    EXPECT_EQ(rig.probe->Sample(before)[0], 0x33);
}

TEST_F(StreamTest, MediaTypeOfferedByThePin) {
    HRESULT hr = E_FAIL;
    // No graph is needed: the pin describes its format from the size given at creation.
    auto source = CReelview::CreateInstance(&hr, 176, 144);
    ASSERT_TRUE(source);
    ReelMediaType mt;
    ASSERT_EQ(source->Stream()->GetMediaType(0, &mt), S_OK);
    EXPECT_TRUE(GuidEquals(mt.subtype, MEDIASUBTYPE_RGB32));
    EXPECT_TRUE(GuidEquals(mt.formattype, FORMAT_VideoInfo));
    EXPECT_EQ(mt.vih.bmiHeader.biSize, 40u);
    EXPECT_EQ(mt.vih.bmiHeader.biWidth, 176);
    EXPECT_EQ(mt.vih.bmiHeader.biHeight, 144);
    EXPECT_EQ(mt.vih.bmiHeader.biBitCount, 32);
    // Rows are unpadded, since four bytes for each pixel always give a multiple of four: 176 * 144
    // * 4 = 101376.
    EXPECT_EQ(mt.vih.bmiHeader.biSizeImage, 176u * 144 * 4);
    EXPECT_EQ(mt.lSampleSize, 176u * 144 * 4);
    // The pin offers a single type, at index 0. A later index ends the list with a success code,
    // while a negative one is an error.
    EXPECT_EQ(source->Stream()->GetMediaType(1, &mt), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(source->Stream()->GetMediaType(-1, &mt), E_INVALIDARG);
}

// ---- Renderers ----

class RendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::TestApp();
        host.setGeometry(60, 60, 400, 300);
        host.show();
        // The native window handle can be null at first, so it is tested before isExposed is
        // asked.
        ASSERT_TRUE(reeltest::WaitUntil([&] { return host.windowHandle() && host.windowHandle()->isExposed(); },
                                        5000));
    }
    QWidget host;
};

// Describes packed RGB32 rows by hand, for renderers that are driven without a graph to negotiate
// the type.
ReelMediaType Rgb32Type(int w, int h) {
    ReelMediaType mt;
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = MEDIASUBTYPE_RGB32;
    mt.formattype = FORMAT_VideoInfo;
    mt.hasFormat = true;
    mt.vih.bmiHeader.biSize = 40;
    mt.vih.bmiHeader.biWidth = w;
    mt.vih.bmiHeader.biHeight = h;
    mt.vih.bmiHeader.biPlanes = 1;
    mt.vih.bmiHeader.biBitCount = 32;
    mt.vih.bmiHeader.biSizeImage = uint32_t(w * h * 4);
    return mt;
}

TEST_F(RendererTest, GdiDrawsA176WideSampleWithItsOwnRowLength) {
    HRESULT hr = E_FAIL;
    auto gdi = CGDIRender::CreateInstance(nullptr, &hr);
    ASSERT_TRUE(gdi);
    const int w = 176;
    const int h = 144;
    const ReelMediaType mt = Rgb32Type(w, h);
    // The renderer learns width, height and row length from here, so the type must be set before
    // it runs and receives a sample.
    ASSERT_EQ(gdi->InputPin()->SetMediaType(&mt), S_OK);
    gdi->Run();
    // Vertical stripes 8 pixels wide: any wrong row length shears them.
    Bytes pixels(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Columns 0 to 7 are black, 8 to 15 white, and so on; all rows are alike.
            const uint8_t v = (x / 8) % 2 ? 0xFF : 0x00;
            uint8_t* p = &pixels[(y * w + x) * 4];
            p[0] = p[1] = p[2] = v;
        }
    }
    CMediaSample sample;
    sample.buffer = pixels.data();
    sample.size = sample.actualLength = int32_t(pixels.size());
    // Delivers from a second thread, as a stream would. The GUI thread is blocked in join
    // meanwhile, so Receive has to return without waiting for the event loop; otherwise the test
    // would hang.
    std::thread deliver([&] { EXPECT_EQ(gdi->Receive(&sample), S_OK); });
    deliver.join();

    const BitmapInfoHeader drawn = gdi->LastDrawHeader();
    EXPECT_EQ(drawn.biWidth, 176);
    // The type gave a height of 144, but drawing uses -144, which marks a DIB whose first row is
    // the top one.
    EXPECT_EQ(drawn.biHeight, -144);
    EXPECT_EQ(drawn.biSizeImage, 176u * 144 * 4);
    const QImage kept = gdi->Frames()->Snapshot();
    ASSERT_EQ(kept.size(), QSize(w, h));
    for (int y : {0, h / 2, h - 1}) {
        // Columns on both sides of the stripe edges and the last one: 7 is black, 8 is white, and
        // 175 falls in stripe 21, which is white. The rows at the top, middle and bottom reveal a
        // shear that grows downwards.
        for (int x : {0, 7, 8, 15, 16, 175}) {
            EXPECT_EQ(qRed(kept.pixel(x, y)), (x / 8) % 2 ? 255 : 0) << x << "," << y;
        }
    }
    gdi->Stop();
}

TEST_F(RendererTest, GdiWindowClosedByHandHidesAndReportsUserAbort) {
    HRESULT hr = E_FAIL;
    auto gdi = CGDIRender::CreateInstance(nullptr, &hr);
    ASSERT_TRUE(gdi);
    // Gives the renderer a graph to report to; the event is read from its queue below.
    CReelGraph graph;
    graph.AddFilter(gdi, "RGB24Render");
    gdi->put_Owner(&host);
    gdi->put_Visible(true);
    ASSERT_TRUE(gdi->Window()->isVisible());
    gdi->Window()->close();
    // Closing by hand only hides the window. The renderer still owns it and can be asked for it
    // afterwards.
    EXPECT_FALSE(gdi->Window()->isVisible());
    long code = 0;
    intptr_t p1 = 0;
    intptr_t p2 = 0;
    ASSERT_EQ(graph.GetEvent(&code, &p1, &p2), S_OK);
    EXPECT_EQ(code, EC_USERABORT);
}

TEST_F(RendererTest, EvrPositionIgnoresAClientWiderThan9999) {
    HRESULT hr = E_FAIL;
    auto evr = CEvrRender::CreateInstance(&hr);
    // The EVR renderer cannot be made without OpenGL, so the test is skipped there and does not
    // fail.
    if (!evr) {
        GTEST_SKIP() << "no OpenGL on this display";
    }
    CEvrVideoRenderWnd window;
    ASSERT_EQ(window.Open(&host, evr.get(), 320, 240), 0);
    QWidget* video = window.GetVideoWindow();
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->windowTitle(), QStringLiteral("OBEVRRender"));
    EXPECT_EQ(video->parentWidget(), &host);
    // A disabled Qt widget takes no mouse or keyboard input.
    EXPECT_FALSE(video->isEnabled());

    MFVideoNormalizedRect source;
    QRect dest;
    ASSERT_EQ(evr->GetDisplayControl()->GetVideoPosition(&source, &dest), S_OK);
    // The target rectangle starts as the size passed to Open and then follows each resize of the
    // video widget.
    EXPECT_EQ(dest, QRect(0, 0, 320, 240));
    EXPECT_EQ(evr->GetDisplayControl()->GetAspectRatioMode(), MFVideoARMode_None);

    video->resize(200, 100);
    ASSERT_EQ(evr->GetDisplayControl()->GetVideoPosition(&source, &dest), S_OK);
    EXPECT_EQ(dest, QRect(0, 0, 200, 100));

    const size_t warned = reeltest::CountLines("AdjustVideoControlPosition() error rect. rc=(0, 0, 10000, 100) ");
    // One pixel past the limit of 9999: the renderer keeps the last good rectangle of 200 x 100,
    // and a single warning is logged.
    video->resize(10000, 100);
    ASSERT_EQ(evr->GetDisplayControl()->GetVideoPosition(&source, &dest), S_OK);
    EXPECT_EQ(dest, QRect(0, 0, 200, 100));
    EXPECT_EQ(reeltest::CountLines("AdjustVideoControlPosition() error rect. rc=(0, 0, 10000, 100) "), warned + 1);

    // Closed while the renderer is still alive, because Close must also detach it: its display
    // control may not keep pointing at a window that is gone.
    window.Close();
    EXPECT_EQ(window.GetVideoWindow(), nullptr);
    EXPECT_EQ(evr->GetDisplayControl()->GetVideoWindow(), nullptr);
}

// ---- The player's graph ----

class MgrTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        // -1 stands for a missing setting. Each test starts from it and sets a mode only if it
        // needs one.
        reeltest::SetVideoRender(-1);
        reeltest::SetRgb32Render(-1);
    }
    void TearDown() override { reeltest::SetVideoRender(-1); }
};

std::vector<plat::Guid> FilterClasses(CReelGraph* graph) {
    std::vector<plat::Guid> out;
    for (const auto& filter : graph->Filters()) {
        out.push_back(filter->ClassId());
    }
    return out;
}

bool Has(const std::vector<plat::Guid>& ids, const plat::Guid& id) {
    for (const auto& g : ids) {
        if (GuidEquals(g, id)) {
            return true;
        }
    }
    return false;
}

TEST_F(MgrTest, MissingSettingMeansEvrModeAndItsGraph) {
    CReelviewMgr mgr;
    // Holds a reference for the whole test, so that a paired AddRef and Release inside the player
    // cannot bring the count of this stack object down to zero.
    mgr.AddRef();
    EXPECT_TRUE(mgr.EvrMode());
    EXPECT_FALSE(mgr.GdiMode());
    ASSERT_EQ(mgr.InitMgr(64, 48, &host), S_OK);
    const auto classes = FilterClasses(mgr.Graph());
    EXPECT_TRUE(Has(classes, CLSID_Colour));
    EXPECT_TRUE(Has(classes, CLSID_Reelview));
    // InitMgr can also succeed with the fallback renderer, so the class is compared only when EVR
    // is really in use.
    if (mgr.EvrInUse()) {
        EXPECT_TRUE(GuidEquals(mgr.RenderFilter()->ClassId(), CLSID_EnhancedVideoRenderer));
    }

    // The first sample reaches the renderer black, with no frame from the host.
    auto* renderer = static_cast<CReelVideoRenderer*>(mgr.RenderFilter());
    // The frame comes through the stream after InitMgr has returned, hence the wait. The two
    // pixels read below are opposite corners of the 64 x 48 picture.
    ASSERT_TRUE(reeltest::WaitUntil([&] { return renderer->Frames()->HasFrame(); }, 2000));
    const QImage first = renderer->Frames()->Snapshot();
    EXPECT_EQ(first.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(first.pixel(63, 47), qRgb(0, 0, 0));

    // The running graph is listed until cleanup.
    const auto names = RunningGraphNames();
    // Exactly one entry, so a graph left running by an earlier test would fail here too.
    ASSERT_EQ(names.size(), 1u);
    // rfind with position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(names[0].rfind("!FilterGraph ", 0), 0u);
    EXPECT_NE(names[0].find(" pid "), std::string::npos);
    // The entry must go with the cleanup, while the player object itself still exists.
    mgr.CleanupMgr();
    EXPECT_TRUE(RunningGraphNames().empty());
}

TEST_F(MgrTest, GdiModeHasNoConverter) {
    // Set before the player is made, because GdiMode is expected to answer correctly even before
    // InitMgr.
    reeltest::SetVideoRender(2);
    CReelviewMgr mgr;
    mgr.AddRef();
    EXPECT_TRUE(mgr.GdiMode());
    ASSERT_EQ(mgr.InitMgr(64, 48, &host), S_OK);
    const auto classes = FilterClasses(mgr.Graph());
    // The GDI renderer takes the stream's RGB32 as it is, so the colour converter of the EVR graph
    // is absent.
    EXPECT_FALSE(Has(classes, CLSID_Colour));
    EXPECT_TRUE(GuidEquals(mgr.RenderFilter()->ClassId(), CLSID_GDIRender));
    EXPECT_EQ(mgr.GetVideoWindow(), static_cast<CGDIRender*>(mgr.RenderFilter())->Window());
}

TEST_F(MgrTest, GdiBuildFailureIsNotRetried) {
    // Off the GUI thread no renderer widget can be made, so every build fails.
    const char kFiled[] = "Init Filed. Try to use OBGDIRender.";
    const char kGdiFailed[] = "CGDIRender::CreateInstance FAILED";
    // Mode 2 starts with GDI: one failed attempt and no fallback message. Mode 0 starts with EVR,
    // logs the fallback once and then fails with GDI. Both therefore add exactly one GDI failure,
    // and a retry would add a second.
    for (int mode : {2, 0}) {
        reeltest::SetVideoRender(mode);
        CReelviewMgr mgr;
        mgr.AddRef();
        // Taken anew for each mode, since the lines of the previous round are still in the log.
        const size_t filed = reeltest::CountLines(kFiled);
        const size_t gdiFailed = reeltest::CountLines(kGdiFailed);
        HRESULT hr = S_OK;
        // The thread is joined at once, so hr is written before it is read and the player is not
        // used by two threads at a time.
        std::thread([&] { hr = mgr.InitMgr(64, 48, nullptr); }).join();
        EXPECT_EQ(hr, E_UNEXPECTED) << "mode " << mode;
        EXPECT_EQ(reeltest::CountLines(kGdiFailed), gdiFailed + 1) << "mode " << mode;
        EXPECT_EQ(reeltest::CountLines(kFiled), filed + (mode == 2 ? 0 : 1)) << "mode " << mode;
        // After the failed fallback the player stays in GDI mode, and no half-built graph is left
        // behind.
        EXPECT_TRUE(mgr.GdiMode());
        EXPECT_EQ(mgr.Graph(), nullptr);
    }
}

TEST_F(MgrTest, GraphEventsReachTheNotifyWindow) {
    reeltest::SetVideoRender(2);
    CReelviewMgr mgr;
    mgr.AddRef();
    ASSERT_EQ(mgr.InitMgr(64, 48, &host), S_OK);
    // Code 2 is EC_USERABORT, the event that closing the renderer's window raises.
    const size_t seen = reeltest::CountLines("reelv - CReelviewMgr::OnGraphNotify() evCode=2");
    mgr.GetVideoWindow()->close();
    // The event travels from the graph to the player through the event loop, so it is logged some
    // time after close returns. The test waits for exactly one new line.
    EXPECT_TRUE(reeltest::WaitUntil(
        [&] { return reeltest::CountLines("reelv - CReelviewMgr::OnGraphNotify() evCode=2") == seen + 1; }, 2000));
}

}  // namespace
