// Runs with QT_SCALE_FACTOR=1.5: the logical desktop is 1280 x 720 on the
// 1920 x 1080 root, so the frame timer grabs display pixels and scales them
// back to the logical size of the area.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "app/record/Framefeed.h"
#include "app/record/ScreenCapture.h"
#include "tests/support/TestX.h"

namespace {

using testsupport::TestX;
using testsupport::kRootColour;
using testsupport::FramePixel;
using testsupport::ColourDistance;
using testsupport::BlendOver;

class FirstFrameSink : public CFramefeedSink {
public:
    int OnVideoFrame(uint8_t* pData, int iLen, int iWidth, int iHeight) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_frame.empty()) {
            m_frame.assign(pData, pData + iLen);
            m_width = iWidth;
            m_height = iHeight;
            m_cond.notify_all();
        }
        return 0;
    }
    bool Wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, std::chrono::seconds(3), [&] { return !m_frame.empty(); });
    }
    std::vector<uint8_t> m_frame;
    int m_width = 0, m_height = 0;

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
};

TEST(FramefeedScaled, GrabsDisplayPixelsAndScalesThemBack) {
    static int argc = 1;
    static char name[] = "framefeed_scaled_test";
    static char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1280, 720));

    // The area (100, 100, 800, 600) is grabbed as (148, 148, 1204, 904) of
    // the display; red fills that grab's top-left quarter exactly.
    TestX x;
    ASSERT_TRUE(x.Ok());
    x.Window(148, 148, 602, 452, 0xff0000);
    // Cursor with highlight in the bottom-right quarter, on the root colour.
    const int px = 1100, py = 850;
    x.Warp(px, py);

    FirstFrameSink sink;
    CFramefeed feed;
    feed.SetSink(&sink);
    ASSERT_EQ(feed.Start(100, 100, 800, 600, 30, true, 50, QColor(255, 255, 0)), 1);
    ASSERT_TRUE(sink.Wait());
    feed.Stop();

    ASSERT_EQ(sink.m_width, 800);
    ASSERT_EQ(sink.m_height, 600);
    ASSERT_EQ(sink.m_frame.size(), size_t(2400 * 600));
    auto at = [&](int ox, int oy) { return FramePixel(sink.m_frame.data(), 800, 600, ox, oy); };
    // Output pixel of a display pixel: scaled by 800 / 1204 and 600 / 904.
    auto out = [](int sx, int sy) { return std::pair{(sx - 148) * 800 / 1204, (sy - 148) * 600 / 904}; };

    // The colours survive the trip through I420 within a few steps.
    const int tolerance = 8;
    for (auto [ox, oy] : {std::pair{10, 10}, {200, 150}, {390, 290}})
        EXPECT_LE(ColourDistance(at(ox, oy), 0xff0000), tolerance) << ox << "," << oy;
    for (auto [ox, oy] : {std::pair{410, 10}, {790, 150}, {10, 310}, {200, 590}})
        EXPECT_LE(ColourDistance(at(ox, oy), kRootColour), tolerance) << ox << "," << oy;

    // The highlight ring 12 display pixels from the pointer, beyond the
    // cursor's own 16 x 16 box, is centred on the pointer. Next to the black
    // and white cursor the colour bleeds (chroma is shared by 2 x 2 pixels),
    // so the ring is told from the root by which colour it is nearer to.
    const uint32_t lit = BlendOver(0xffff00, kRootColour, 127);
    for (auto [dx, dy] : {std::pair{0, 12}, {0, -12}, {12, 0}, {-12, 0}}) {
        auto [ox, oy] = out(px + dx, py + dy);
        EXPECT_LT(ColourDistance(at(ox, oy), lit), ColourDistance(at(ox, oy), kRootColour)) << dx << "," << dy;
        EXPECT_LE(ColourDistance(at(ox, oy), lit), 30) << dx << "," << dy;
    }
    for (auto [dx, dy] : {std::pair{0, 20}, {0, -20}, {20, 0}, {-20, 0}}) {
        auto [ox, oy] = out(px + dx, py + dy);
        EXPECT_LE(ColourDistance(at(ox, oy), kRootColour), tolerance) << dx << "," << dy;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
