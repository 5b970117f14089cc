// Frameless translucent windows on the test display, without and with a
// compositing manager (xcompmgr, started and stopped by pid): without one the
// login dialog is its opaque panel alone, with no black margin or corner, and
// the recording frame its marks alone and a camera preview its picture (and
// its focus marks) alone; with one the dialog's shadow lies on a transparent
// margin, the frame has its whole band and the preview its see-through
// margin; and the looks follow the manager as it starts and stops.

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

#include <functional>

#include "app/camera/IPCameraWidget.h"
#include "app/portal/LoginDialog.h"
#include "app/shell/RECAreaWidget.h"
#include "platform/compositor/Compositor.h"
#include "tests/support/CompositorProcess.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"

namespace {

// Each poll grabs the whole screen: every 20 ms.
bool WaitFor(const std::function<bool()>& done, int limitMs = 20000) {
    return testsupport::WaitFor(done, limitMs, 20);
}

// The screen as it is shown (composited, when a manager runs).
QImage Screen() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

void Save(const QImage& image, const QRect& around, const char* name) {
    const QString dir = testsupport::TestTmpDir() + QStringLiteral("/../screens");
    QDir().mkpath(dir);
    image.copy(around.adjusted(-30, -30, 30, 30)).save(dir + QLatin1Char('/') + QLatin1String(name) + ".png");
}

int Brightness(QRgb c) {
    return qRed(c) + qGreen(c) + qBlue(c);
}

class FrameLookTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::TestApp(); }
};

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

TEST_F(FrameLookTest, RecordingFrameIsItsMarksAloneWithoutACompositor) {
    ASSERT_FALSE(plat::CompositorRunning()) << "a compositing manager already runs on the test display";
    RECAreaWidget frame(nullptr);
    frame.setGeometry(100, 100, 600, 400);
    frame.show();
    const QPoint origin = frame.pos();
    const QPoint onBracket = origin + QPoint(1, 1);
    const QPoint inBand = origin + QPoint(7, 200);       // the band, off the marks
    const QPoint beside = origin + QPoint(-20, 200);     // the desktop
    const QPoint dashGap = origin + QPoint(2, 100 + 10);  // the left edge, between two dashes
    const QRgb blue = qRgb(0, 145, 255);
    ASSERT_TRUE(WaitFor([&] { return Screen().pixel(onBracket) == blue; })) << "the marks are drawn";
    QImage shot = Screen();
    Save(shot, frame.frameGeometry(), "frames_area_no_compositor");
    EXPECT_FALSE(frame.IsComposited());
    EXPECT_EQ(shot.pixel(inBand), shot.pixel(beside)) << "the band shows the desktop";
    EXPECT_EQ(shot.pixel(dashGap), shot.pixel(beside));
    EXPECT_FALSE(frame.mask().contains(inBand - origin)) << "only the marks take the mouse";
    EXPECT_TRUE(frame.mask().contains(onBracket - origin));
    // The move button, round, in the middle (shown while the pointer is inside).
    frame.UpdateMoveButton(true);
    const QRect button(frame.moveButton()->mapToGlobal(QPoint(0, 0)), frame.moveButton()->size());
    const QPoint onButton = button.center() + QPoint(-16, -16);  // in the circle, off the arrows
    ASSERT_TRUE(WaitFor([&] {
        const QImage image = Screen();
        return image.pixel(onButton) != image.pixel(beside);
    })) << "the button is drawn";
    const QImage withButton = Screen();
    Save(withButton, button, "frames_area_move_button_no_compositor");
    int dark = 0;
    for (int y = button.top(); y <= button.bottom(); ++y) {
        for (int x = button.left(); x <= button.right(); ++x) dark += Brightness(withButton.pixel(x, y)) < 100;
    }
    EXPECT_EQ(dark, 0) << "dark pixels around the round button";
    frame.UpdateMoveButton(false);

    testsupport::CompositorProcess compositor;
    ASSERT_TRUE(compositor.Start());
    ASSERT_TRUE(WaitFor([&] { return frame.IsComposited(); })) << "the frame follows the manager";
    EXPECT_TRUE(frame.mask().contains(inBand - origin)) << "the whole band takes the mouse";
    // The band see-through: the manager's own desktop (grey) shows in it.
    const bool seeThrough = WaitFor([&] {
        const QImage image = Screen();
        return image.pixel(onBracket) == blue &&
               std::abs(Brightness(image.pixel(inBand)) - Brightness(image.pixel(beside))) <= 6;
    }, 5000);
    Save(Screen(), frame.frameGeometry(), "frames_area_compositor");
    EXPECT_TRUE(seeThrough) << "the band is see-through";

    compositor.Stop();
    ASSERT_TRUE(WaitFor([&] { return !frame.IsComposited(); }));
    EXPECT_FALSE(frame.mask().contains(inBand - origin));
    ASSERT_TRUE(WaitFor([&] {
        const QImage image = Screen();
        return image.pixel(inBand) == image.pixel(beside) && image.pixel(onBracket) == blue;
    })) << "the band shows the desktop again, not black";
    Save(Screen(), frame.frameGeometry(), "frames_area_compositor_stopped");
}

// The pixels of the preview's 4-pixel margin round its picture (window r on
// the screen) that are neither the desktop's colour nor allowed.
int MarginOff(const QImage& screen, const QRect& r, QRgb desktop, const std::function<bool(QRgb)>& allowed) {
    const QRegion margin = QRegion(r).subtracted(QRegion(r.adjusted(4, 4, -5, -5)));
    int off = 0;
    for (const QRect& part : margin) {
        for (int y = part.top(); y <= part.bottom(); ++y) {
            for (int x = part.left(); x <= part.right(); ++x) {
                const QRgb p = screen.pixel(x, y);
                off += p != desktop && !(allowed && allowed(p));
            }
        }
    }
    return off;
}

TEST_F(FrameLookTest, CameraPreviewIsItsPictureWithoutACompositor) {
    ASSERT_FALSE(plat::CompositorRunning()) << "a compositing manager already runs on the test display";
    IPCameraWidget preview;
    preview.setGeometry(300, 200, 208, 157);
    preview.show();
    emit preview.startIPCameraDynamic();  // the loading look: a grey picture
    const QRect r = preview.frameGeometry();
    const QPoint inside = r.topLeft() + QPoint(10, 10);
    const QPoint beside = r.topLeft() - QPoint(20, 20);
    const QRgb grey = qRgb(70, 70, 70);
    const QRgb orange = qRgb(235, 139, 14);
    const auto isOrange = [orange](QRgb p) { return p == orange; };
    ASSERT_TRUE(WaitFor([&] { return Screen().pixel(inside) == grey; })) << "the picture is drawn";
    QImage shot = Screen();
    Save(shot, r, "frames_camera_preview_no_compositor");
    EXPECT_EQ(MarginOff(shot, r, shot.pixel(beside), nullptr), 0) << "the margin shows what lies below";

    // With the focus: the outline and the round marks in the corners, which
    // reach into the margin, and nothing black beside them.
    preview.activateWindow();
    preview.setFocus();
    ASSERT_TRUE(WaitFor([&] { return Screen().pixel(r.topLeft() + QPoint(1, 4)) == orange; })) << "the marks";
    shot = Screen();
    Save(shot, r, "frames_camera_preview_focused_no_compositor");
    EXPECT_EQ(MarginOff(shot, r, shot.pixel(beside), isOrange), 0);
    preview.clearFocus();
    ASSERT_TRUE(WaitFor([&] {
        const QImage image = Screen();
        return MarginOff(image, r, image.pixel(beside), nullptr) == 0;
    })) << "the marks are cut away with the focus";

    // A compositing manager starts: the whole window, its margin see-through.
    testsupport::CompositorProcess compositor;
    ASSERT_TRUE(compositor.Start());
    ASSERT_TRUE(WaitFor([] { return plat::CompositorRunning(); })) << "the manager's selection is seen";
    ASSERT_TRUE(WaitFor([&] { return preview.mask().isEmpty(); })) << "the preview follows the manager";
    const bool seeThrough = WaitFor([&] {
        const QImage image = Screen();
        return image.pixel(inside) == grey && MarginOff(image, r, image.pixel(beside), nullptr) == 0;
    }, 5000);
    Save(Screen(), r, "frames_camera_preview_compositor");
    EXPECT_TRUE(seeThrough) << "the margin is see-through";

    // It stops again: cut to the picture again.
    compositor.Stop();
    ASSERT_TRUE(WaitFor([] { return !plat::CompositorRunning(); }));
    ASSERT_TRUE(WaitFor([&] { return !preview.mask().isEmpty(); }));
    ASSERT_TRUE(WaitFor([&] {
        const QImage image = Screen();
        return image.pixel(inside) == grey && MarginOff(image, r, image.pixel(beside), nullptr) == 0;
    })) << "the margin shows the desktop again, not black";
    Save(Screen(), r, "frames_camera_preview_compositor_stopped");
}

}  // namespace
