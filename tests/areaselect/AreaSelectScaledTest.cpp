// The area selector on a desktop scaled by 1.5 (QT_SCALE_FACTOR): Qt's logical
// screen is 1280 x 720 on the 1920 x 1080 root. Results are logical pixels and
// the frozen picture lines up with them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QWindow>

#include "app/shell/SelectWidget.h"
#include "tests/support/TestX.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"

namespace {

using testsupport::TestX;

constexpr uint32_t kRed = 0xc03020;
constexpr uint32_t kGreen = 0x20a040;

void Xdotool(const QStringList& args) { ASSERT_EQ(QProcess::execute("xdotool", args), 0); }
bool ProcessUntil(const std::function<bool()>& done, int timeoutMs = 3000) {
    return testsupport::WaitFor(done, timeoutMs);
}

TEST(AreaSelectScaled, PictureAndResultAreInLogicalPixels) {
    testsupport::TestApp();
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1280, 720));
    TestX x;
    ASSERT_TRUE(x.Ok());
    // Root pixels: red (300, 300, 600, 300) with green right beside it.
    x.Window(300, 300, 600, 300, kRed);
    x.Window(900, 300, 300, 300, kGreen);

    SelectWidget selector;
    QRect result;
    selector.SetResultHandlers([&](int l, int t, int w, int h) { result = QRect(l, t, w, h); }, [] {});
    selector.setGeometry(QGuiApplication::primaryScreen()->geometry());
    Xdotool({"mousemove", "450", "450"});  // root pixels: logical (300, 300)
    selector.initShowMap();

    // The selection (the red window, logical 200, 200, 400, 200) shows the
    // picture's own part undarkened; green beside it is darkened. An unscaled
    // picture would put the root's pixels of 200..600 there instead.
    const QImage shot = selector.grab().toImage();
    ASSERT_EQ(shot.size(), QSize(1920, 1080));
    EXPECT_EQ(shot.pixel(880, 580) & 0xffffff, kRed);
    EXPECT_EQ(shot.pixel(320, 320) & 0xffffff, kRed);
    const uint32_t darkGreen = shot.pixel(1150, 450) & 0xffffff;
    EXPECT_LT(darkGreen >> 8 & 0xff, 0x60u);
    EXPECT_GT(darkGreen >> 8 & 0xff, 0x40u);

    selector.ShowAndFocus();
    ASSERT_TRUE(ProcessUntil([&] { return selector.isVisible() && selector.windowHandle()->isExposed(); }));
    Xdotool({"mousemove", "600", "500"});
    ProcessUntil([] { return false; }, 100);
    Xdotool({"click", "1"});
    ASSERT_TRUE(ProcessUntil([&] { return !result.isNull(); }));
    EXPECT_EQ(result, QRect(200, 200, 400, 200));
}

}  // namespace
