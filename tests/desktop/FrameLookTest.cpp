// Frameless translucent windows on the test display, without and with a
// compositing manager (xcompmgr, started and stopped by pid): without one the
// login dialog is its opaque panel alone, with no black margin or corner; with
// one its shadow lies on a transparent margin; and the look follows the
// manager as it starts and stops.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <cstdlib>
#include <functional>

#include "app/portal/LoginDialog.h"
#include "app/shell/AppFonts.h"
#include "platform/compositor/Compositor.h"
#include "tests/support/CompositorProcess.h"

namespace {

QString TestTmp() {
    const char* tmp = std::getenv("LUMORA_TEST_TMP");
    const QString dir = tmp ? QString::fromLocal8Bit(tmp) : QDir::tempPath() + QStringLiteral("/frames-test");
    QDir().mkpath(dir);
    return dir;
}

bool WaitFor(const std::function<bool()>& done, int limitMs = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

// The screen as it is shown (composited, when a manager runs).
QImage Screen() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

void Save(const QImage& image, const QRect& around, const char* name) {
    const QString dir = TestTmp() + QStringLiteral("/../screens");
    QDir().mkpath(dir);
    image.copy(around.adjusted(-30, -30, 30, 30)).save(dir + QLatin1Char('/') + QLatin1String(name) + ".png");
}

int Brightness(QRgb c) {
    return qRed(c) + qGreen(c) + qBlue(c);
}

class FrameLookTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const QString tmp = TestTmp();
        qputenv("XDG_DATA_HOME", (tmp + QStringLiteral("/data")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (tmp + QStringLiteral("/config")).toLocal8Bit());
        static int argc = 1;
        static char name[] = "frames_test";
        static char* argv[] = {name, nullptr};
        s_app = new QApplication(argc, argv);
        InstallFontSubstitutions();
    }
    static QApplication* s_app;
};
QApplication* FrameLookTest::s_app = nullptr;

TEST_F(FrameLookTest, LoginDialogIsItsPanelWithoutACompositorAndShadowedWithOne) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_FALSE(plat::CompositorRunning()) << "a compositing manager already runs on the test display";
    LoginDialog dialog;
    dialog.move(300, 200);
    dialog.show();
    const QRect frame(dialog.pos(), dialog.size());
    const QPoint panel = frame.topLeft() + QPoint(50, 50);
    const QPoint inside = panel + QPoint(10, 200);
    const QPoint beside = panel + QPoint(-6, 220);  // in the shadow's margin, left of the panel
    const QRgb panelColour = qRgb(44, 45, 46);
    ASSERT_TRUE(WaitFor([&] { return Screen().pixel(inside) == panelColour; })) << "the panel is drawn";

    // No compositing manager: the margin shows what lies below, no black.
    QImage shot = Screen();
    Save(shot, frame, "frames_no_compositor");
    const QRgb background = shot.pixel(frame.topLeft() - QPoint(20, 20));
    for (const QPoint& p : {frame.topLeft(), frame.topLeft() + QPoint(25, 25), panel, beside,
                            frame.bottomRight(), QPoint(frame.right(), frame.top())}) {
        EXPECT_EQ(shot.pixel(p), background) << p.x() - frame.x() << "," << p.y() - frame.y();
    }
    for (int x = frame.left(); x <= frame.right(); ++x) {
        ASSERT_EQ(shot.pixel(x, frame.top() + 25), background) << "margin row, x " << x - frame.x();
    }

    // A compositing manager starts: the shadow appears on the margin.
    testsupport::CompositorProcess compositor;
    ASSERT_TRUE(compositor.Start());
    ASSERT_TRUE(WaitFor([] { return plat::CompositorRunning(); })) << "the manager's selection is seen";
    ASSERT_TRUE(WaitFor([&] {
        const QImage image = Screen();
        return Brightness(image.pixel(beside)) + 30 < Brightness(image.pixel(frame.topLeft() - QPoint(20, 20)));
    })) << "the shadow is drawn";
    shot = Screen();
    Save(shot, frame, "frames_compositor");
    const QRgb composedBackground = shot.pixel(frame.topLeft() - QPoint(20, 20));
    EXPECT_EQ(shot.pixel(inside), panelColour);
    EXPECT_GT(Brightness(shot.pixel(beside)), 30) << "a shadow, not black";
    EXPECT_LE(std::abs(Brightness(shot.pixel(frame.topLeft())) - Brightness(composedBackground)), 30)
        << "the margin's corner is (nearly) transparent";

    // It stops again: back to the panel alone.
    compositor.Stop();
    ASSERT_TRUE(WaitFor([] { return !plat::CompositorRunning(); }));
    ASSERT_TRUE(WaitFor([&] {
        const QImage image = Screen();
        return image.pixel(beside) == image.pixel(frame.topLeft() - QPoint(20, 20)) &&
               image.pixel(inside) == panelColour;
    })) << "the margin is cut away again";
    Save(Screen(), frame, "frames_compositor_stopped");
}

}  // namespace
