// Runs on a 3840 x 1080 root shown as two monitors side by side: rectangles
// are root coordinates, whichever monitor they lie on.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/record/ScreenCapture.h"
#include "platform/xshm/XShmScreen.h"
#include "tests/support/TestX.h"

namespace {

using testsupport::TestX;
using testsupport::kRootColour;
using testsupport::FramePixel;
using testsupport::Channel;

// Each channel is scaled by 1.25, cut to a whole number and clamped to 0..255; green loses 40
// first, and the signed int lets it go below zero until the clamp. Both window colours come out
// unchanged (green 255 gives 268, clamped to 255; green 0 gives -50, clamped to 0), so only root
// pixels can tell the two capture types apart.
uint32_t Corrected(uint32_t rgb) {
    auto c = [](int v) { return uint32_t(std::clamp(int(v * 1.25), 0, 255)); };
    return c(Channel(rgb, 16)) << 16 | c(Channel(rgb, 8) - 40) << 8 | c(Channel(rgb, 0));
}

TEST(ScreenMonitors, RectanglesAcrossAndOnTheSecondMonitor) {
    TestX x;
    ASSERT_TRUE(x.Ok());
    ASSERT_EQ(x.RootWidth(), 3840);
    // The pointer is parked below both areas, so no cursor pixels enter the comparison.
    x.Warp(100, 1000);
    // One window straddles the monitors' border, one sits on the right monitor.
    x.Window(1900, 300, 40, 20, 0xff00ff);
    x.Window(2500, 320, 64, 48, 0x00ffff);
    auto expected = [](int sx, int sy) -> uint32_t {
        if (sx >= 1900 && sx < 1940 && sy >= 300 && sy < 320) return 0xff00ff;
        if (sx >= 2500 && sx < 2564 && sy >= 320 && sy < 368) return 0x00ffff;
        return kRootColour;
    };

    // The first area covers x 1880 to 2579, across the border at 1920, and holds both windows; the
    // second lies wholly on the right monitor.
    struct Area { int x, y, w, h; } areas[] = {{1880, 290, 700, 100}, {2490, 310, 85, 70}};
    for (int type : {0, 1})
        for (const Area& a : areas) {
            std::unique_ptr<IScreenCapture> cap(CreateScreenCapture(type));
            ASSERT_EQ(cap->InitScreenCapture(a.x, a.y, a.w, a.h), 0);
            std::vector<uint8_t> frame(size_t(ScreenRowBytes(a.w)) * a.h);
            int size = 0, w = 0, h = 0;
            ASSERT_EQ(cap->CaptureScreenFrame(frame.data(), &size, &w, &h), 0);
            // Mismatches are counted, so a bad grab gives one failure instead of up to 70000.
            int wrong = 0;
            for (int y = 0; y < a.h; ++y)
                for (int x0 = 0; x0 < a.w; ++x0) {
                    uint32_t want = expected(a.x + x0, a.y + y);
                    if (type == 1) want = Corrected(want);
                    if (FramePixel(frame.data(), a.w, a.h, x0, y) != want) ++wrong;
                }
            EXPECT_EQ(wrong, 0) << "type " << type << " at " << a.x;
        }
}

TEST(ScreenMonitors, NearestMonitorIsTheOneAtTheOrigin) {
    std::string error;
    auto screen = xshm::ScreenSource::Open(&error);
    ASSERT_TRUE(screen) << error;
    const xshm::MonitorInfo m = screen->NearestMonitor();
    EXPECT_EQ(m.bounds.x, 0);
    EXPECT_EQ(m.bounds.y, 0);
    // The root is 3840 wide, so 1920 shows that one monitor is measured, not the whole root.
    EXPECT_EQ(m.bounds.width, 1920);
    EXPECT_EQ(m.bounds.height, 1080);
    EXPECT_EQ(m.modeWidth, 1920);
    EXPECT_EQ(m.modeHeight, 1080);
}

}  // namespace
