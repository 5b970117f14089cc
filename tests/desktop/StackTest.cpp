// The program on a desktop as teachers have it, judged from the whole screen
// and the X stacking order: on a display of the test's own, bare, with
// openbox, or with openbox and xcompmgr (LUMORA_TEST_DESKTOP; CTest runs all
// three). The program's dialogs, menus and tips are the top-most of its
// windows and wholly visible over the recording frame, its overlays and the
// camera preview; tips of a running recording lie outside the recorded
// rectangle and off the mini bar; the frame shows no black band on the
// screen; the camera preview floats above the main window, without a black
// border on the screen or in the recording; the recordings show the lesson
// only: no main window in the first picture, no band of the frame at the
// edges, overlays whole and see-through round their text; the mini bar's
// edge tab opens to its clock and stop button in one move. Screenshots of the
// whole screen are saved for each case.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "app/camera/CameraListWidget.h"
#include "app/camera/CameraMenuDialog.h"
#include "app/camera/CameraWidget.h"
#include "app/record/Framefeed.h"
#include "app/record/Mp4RecordMgr.h"
#include "app/shell/RECAreaWidget.h"
#include "app/shell/RecordErrorDialog.h"
#include "app/shell/SelectWidget.h"
#include "app/shell/Ui_RECMainWindow.h"
#include "app/watermark/WaterMarkTextWidget.h"
#include "app/widgets/DragTipWidget.h"
#include "app/widgets/FramelessDialog.h"
#include "app/shell/MiniRecordWidget.h"
#include "media/include/CamgrabTest.h"
#include "platform/compositor/Compositor.h"
#include "tests/camera/CameraTestAccess.h"
#include "tests/support/Desktop.h"
#include "tests/support/MainWindowTestAccess.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/Screens.h"
#include "tests/support/TestApp.h"
#include "tests/support/VideoFrames.h"
#include "tests/support/Waits.h"
#include "tests/support/XInput.h"

using namespace testsupport;

namespace {

Desktop* g_desktop = nullptr;

const QRect kLessonFrame(200, 150, 1206, 706);

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(NewDesktopEnvironment(&g_desktop));

QString ShotName(const char* what) {
    return QStringLiteral("desktop_%1_%2").arg(QLatin1String(DesktopName(g_desktop->Kind())), QLatin1String(what));
}

int Distance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

int Distance(const QColor& a, QRgb b) { return Distance(a.rgb(), b); }

// The pixels of frame on rectangle r (frame coordinates) that are more than
// 8 levels from colour.
int PixelsOff(const RgbFrame& frame, const QRect& r, QRgb colour) {
    int off = 0;
    const QRect inside = r.intersected(QRect(0, 0, frame.width, frame.height));
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) off += Distance(frame.At(x, y), colour) > 8;
    }
    return off;
}

class StackTest : public RecordingWindowTest {
protected:
    void SetUp() override {
        RecordingWindowTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(plat::CompositorRunning(), g_desktop->Kind() == DesktopKind::Composited);
    }

    RECMainWindowTestAccess Access() { return RECMainWindowTestAccess(m_window.get()); }

    // The frame smaller than the screen at kLessonFrame, the main window
    // placed over the area's lower part (as the frame puts it when there is
    // no room below).
    void OpenFrameWithMainWindowOver() {
        OpenWindow(kLessonFrame);
        Access().recArea()->PlaceMainWindow();
        ASSERT_TRUE(WaitShown(m_window.get()));
    }

    // Waits until window is the top-most of the program's windows and no
    // window covers any of it; a screenshot of the whole screen either way.
    void ExpectTopMostAndWhole(QWidget* window, const char* name) {
        ASSERT_TRUE(WaitShown(window)) << name;
        const quint32 id = WindowId(window);
        const QRect screen(0, 0, 1920, 1080);
        // What it paints: a frameless dialog's panel (its margin only carries a shadow).
        QRegion part(window->frameGeometry());
        if (auto* dialog = qobject_cast<FramelessDialog*>(window)) {
            if (dialog->panel()) part = QRect(dialog->panel()->mapToGlobal(QPoint(0, 0)), dialog->panel()->size());
        }
        // Judged from one reading of the stack and the screen taken together.
        std::vector<StackedWindow> stack;
        const bool settled = WaitFor(
            [&] {
                stack = g_desktop->Stack();
                return IsTopMostOf(stack, id, OwnWindowIds()) && CoveredPart(stack, id, part, screen).isEmpty();
            },
            5000, 50);
        g_desktop->SaveScreen(ShotName(name));
        EXPECT_TRUE(settled && IsTopMostOf(stack, id, OwnWindowIds())) << name << " is below another window of ours";
        const QRegion covered = CoveredPart(stack, id, part, screen);
        EXPECT_TRUE(settled) << name << " 0x" << std::hex << id << " in " << StackOrder(stack);
        EXPECT_TRUE(covered.isEmpty()) << name << ": " << covered.boundingRect().width() << "x"
                                       << covered.boundingRect().height() << " of it covered";
        if (g_desktop->Kind() != DesktopKind::Bare) {
            // The window manager's own order agrees for the windows it manages.
            const std::vector<quint32> managed = g_desktop->ClientListStacking();
            const bool listed = std::find(managed.begin(), managed.end(), id) != managed.end();
            if (listed) {
                const std::vector<quint32> own = OwnWindowIds();
                for (auto it = std::find(managed.begin(), managed.end(), id) + 1; it != managed.end(); ++it) {
                    EXPECT_EQ(std::find(own.begin(), own.end(), *it), own.end())
                        << name << ": window 0x" << std::hex << *it << " of ours above it";
                }
            }
        }
    }
};

// One dialog, menu or tip of the program and how a user opens it.
struct OpenCase {
    const char* name;
    // Opens it; a modal one returns when it closes.
    std::function<void(TestMainWindow&)> open;
    bool modal;
    // It shows the opacity note while no compositing manager runs.
    bool opacityNote = false;
    // A window that is neither modal nor a popup: the window opened.
    std::function<QWidget*()> shown = nullptr;
};

// A picture file for an image watermark: a red square.
QString RedSquareFile() {
    const QString path = QDir(TestTmpDir()).absoluteFilePath(QStringLiteral("red_mark.png"));
    QImage image(120, 80, QImage::Format_RGB32);
    image.fill(qRgb(230, 20, 20));
    image.save(path);
    return path;
}

TEST_F(StackTest, DialogsMenusAndTipsLieAboveTheFrameAndItsOverlays) {
    // Two cameras of the simulated V4L2 driver, for the camera menu.
    CamgrabSetV4l2OpsForTest(&fakev4l2::Ops());
    fakev4l2::Reset();
    fakev4l2::AddCamera(camuitest::Camera("/dev/video0", "usb-cam-a", "Desk Cam", {{640, 480}, {320, 240}}));
    fakev4l2::AddCamera(camuitest::Camera("/dev/video1", "usb-cam-b", "Room Cam", {{1280, 720}}));
    OpenWindow(QRect(0, 0, 1920, 1080));
    ASSERT_TRUE(WaitShown(m_window.get()));
    TestMainWindow& w = *m_window;
    RECAreaWidget* area = Access().recArea();
    CameraWidget* camera = Access().cameraWidget();
    camera->startCapture(0);
    camera->show();
    ASSERT_TRUE(WaitFor([&] { return CameraWidgetTestAccess(camera).hasPicture(); }, 20000));
    // The frame's middle, its move button and a watermark where the dialogs open.
    const QPoint centre = w.frameGeometry().center();
    area->setGeometry(QRect(centre - QPoint(400, 300), QSize(800, 600)));
    area->UpdateMoveButton(true);
    WaterMarkTextWidget* mark = area->textMark(0);
    mark->SetMarkInfo(100, "WATERMARK WATERMARK", "ff0000", 2, 40, true);
    mark->MoveTo(centre.x() - mark->width() / 2, centre.y() - 40);
    mark->show();
    ASSERT_TRUE(WaitShown(mark));
    ASSERT_TRUE(WaitShown(area->moveButton()));

    const std::vector<OpenCase> cases = {
        {"settings", [](TestMainWindow& m) { m.on_openSetDialog(); }, true, true},
        {"text_mark_add", [](TestMainWindow& m) { m.ShowTextMarkAddDialog(); }, true, true},
        {"image_mark_add", [](TestMainWindow& m) { m.ShowImageMarkAddDialog(); }, true, true},
        {"stream_question", [](TestMainWindow& m) { m.on_streamBtnClick(); }, true},
        {"record_error", [](TestMainWindow& m) { m.ShowRecordErrorDialog(RECORD_ERROR_FOLDER_MISSING); }, true},
        {"refused_start", [](TestMainWindow& m) { m.ShowRecordErrorDialog(RECORD_ERROR_START_FAILED); }, true},
        {"quit_tip",
         [](TestMainWindow& m) { m.ShowQuitTipDialog(QString::fromUtf8("程序退出当前录制将被删除"), 0); }, true},
        {"doodle_tip", [](TestMainWindow& m) { m.ShowDoodleUnavailableTip(); }, true},
        {"text_mark_set",
         [](TestMainWindow& m) {
             WaterMarkInfo info;
             info.markType = true;
             info.transparency = 60;
             info.text = "WATERMARK";
             info.color = "ff0000";
             info.fontSize = 30;
             m.ShowTextMarkSetDialog(0, info);
         },
         true, true},
        {"image_mark_set",
         [](TestMainWindow& m) {
             WaterMarkInfo info;
             info.transparency = 60;
             info.imagePath = RedSquareFile().toStdString();
             m.ShowImageMarkSetDialog(0, info);
         },
         true, true},
        {"settings_menu",
         [this](TestMainWindow& m) { Access().setMenu()->popup(m.frameGeometry().center()); }, false},
        // The camera preview below the frame's middle, its menu opened from
        // its settings button over the watermark.
        {"camera_menu_over_frame",
         [this, centre](TestMainWindow&) {
             CameraWidget* camera = Access().cameraWidget();
             camera->move(centre.x() - camera->width() / 2, centre.y() + 20);
             camera->on_openSettings();
         },
         false, false, [this] { return static_cast<QWidget*>(Access().cameraWidget()->findChild<CameraMenuDialog*>()); }},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The program is not the active one, as when the user worked in
        // another window: opening the window makes it active.
        g_desktop->FocusNothing();
        Settle();
        if (c.modal) {
            bool checked = false;
            WhenModal([&](QWidget* modal) {
                ExpectTopMostAndWhole(modal, c.name);
                if (c.opacityNote) {
                    auto* note = modal->findChild<QLabel*>(QStringLiteral("opacityNote"));
                    ASSERT_NE(note, nullptr);
                    EXPECT_EQ(note->isVisible(), !plat::CompositorRunning());
                }
                checked = true;
                modal->close();
            });
            c.open(w);
            ASSERT_TRUE(WaitFor([&] { return checked && !QApplication::activeModalWidget(); }, 20000));
        } else {
            c.open(w);
            QWidget* window = c.shown ? c.shown() : QApplication::activePopupWidget();
            ASSERT_NE(window, nullptr);
            ExpectTopMostAndWhole(window, c.name);
            window->close();
        }
        w.HideMaskWidget();
        Settle();
    }

    // A tip stays above the frame when the frame is put on top again.
    DragTipWidget* tip = area->dragTip();
    tip->move(centre - QPoint(tip->width() / 2, 100));
    tip->show();
    ASSERT_TRUE(WaitShown(tip));
    w.SetRecAreaTopMost();
    ExpectTopMostAndWhole(tip, "drag_tip_over_frame");
    tip->hide();
    mark->hide();
    camera->on_closeCamera();
    CamgrabSetV4l2OpsForTest(nullptr);
}

// The pixels of region (the coordinates of pixel) more than levels from the
// desktop that allowed does not take; the first of them in *first.
int OffDesktop(const std::function<QRgb(int, int)>& pixel, const QRegion& region, int levels,
               const std::function<bool(QRgb)>& allowed = nullptr, QPoint* first = nullptr) {
    int off = 0;
    for (const QRect& r : region) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                const QRgb p = pixel(x, y);
                if (Distance(p, Desktop::Background()) <= levels || (allowed && allowed(p))) continue;
                if (!off++ && first) *first = QPoint(x, y);
            }
        }
    }
    return off;
}

// The preview's transparent margin: its rectangle r less the camera's picture.
QRegion PreviewMargin(const QRect& r) {
    return QRegion(r).subtracted(QRegion(r.x() + 4, r.y() + 4, r.width() - 9, r.height() - 9));
}

// rect (picture coordinates) grown to the encoder's 16-pixel macroblocks it
// touches: the ringing round a sharp mark stays within them.
QRect Macroblocks(const QRect& rect) {
    const int left = rect.left() / 16 * 16;
    const int top = rect.top() / 16 * 16;
    return QRect(QPoint(left, top), QPoint((rect.right() / 16 + 1) * 16 - 1, (rect.bottom() / 16 + 1) * 16 - 1));
}

// The bounding box of the red pixels of image in r (image coordinates).
QRect RedBox(const std::function<QRgb(int, int)>& pixel, const QRect& r) {
    QRect box;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb c = pixel(x, y);
            if (qRed(c) > 180 && qGreen(c) < 90 && qBlue(c) < 90) box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// The frame's 10-pixel band as the screen shows it: the desktop and the
// frame's blue marks only (no black, nothing see-through drawn opaque), the
// parts under other windows of ours left out; the marks are there.
void ExpectCleanBand(const QImage& screen, RECAreaWidget* area, const char* when) {
    SCOPED_TRACE(when);
    const QRect f = area->frameGeometry();
    QRegion band = QRegion(f).subtracted(QRegion(f.adjusted(10, 10, -10, -10)));
    for (QWidget* t : QApplication::topLevelWidgets()) {
        if (t != area && t->isVisible()) band -= t->frameGeometry();
    }
    const QRgb blue = qRgb(0, 145, 255);
    int black = 0;
    int other = 0;
    int marks = 0;
    QRect firstOther;
    for (const QRect& r : band) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                const QRgb p = screen.pixel(x, y);
                if (qRed(p) + qGreen(p) + qBlue(p) < 30) ++black;
                if (Distance(p, blue) <= 24) {
                    ++marks;
                } else if (Distance(p, Desktop::Background()) > 8) {
                    if (!other++) firstOther = QRect(x, y, 1, 1);
                }
            }
        }
    }
    EXPECT_EQ(black, 0) << "black pixels in the frame's band";
    EXPECT_EQ(other, 0) << "pixels of the band neither desktop nor mark, first at " << firstOther.x() - f.x() << ","
                        << firstOther.y() - f.y() << " of the frame";
    EXPECT_GT(marks, 4 * 3 * 100) << "the corner brackets are drawn";
}

// A recording of an area smaller than the screen, the main window placed
// over the area's lower part (as the frame puts it when there is no room
// below), a watermark put at the frame's corner: the pictures show the
// desktop and the whole watermark, nothing of the frame, the main window or
// the tips, from the first one on.
TEST_F(StackTest, RecordingShowsTheLessonOnlyFromTheFirstPicture) {
    ASSERT_NO_FATAL_FAILURE(OpenFrameWithMainWindowOver());
    TestMainWindow& w = *m_window;
    RECAreaWidget* area = Access().recArea();
    const QRect recorded = CaptureRectFromFrame(area->frameGeometry());
    const QRect body(w.ui->shadowWidget->mapToGlobal(QPoint(0, 0)), w.ui->shadowWidget->size());
    ASSERT_TRUE(recorded.contains(body)) << "the main window lies over the area";

    // A watermark at the frame's bottom-right corner is kept wholly inside
    // the recorded rectangle.
    WaterMarkTextWidget* mark = area->textMark(0);
    mark->SetMarkInfo(100, "WM", "ff0000", 2, 40, true);
    mark->MoveTo(kLessonFrame.right() - mark->width() + 1, kLessonFrame.bottom() - mark->height() + 1);
    mark->show();
    area->UpdateMarkOverlays();
    ASSERT_TRUE(WaitShown(mark));
    EXPECT_TRUE(recorded.contains(mark->frameGeometry()));
    // The drag tip where it first shows, over the area.
    area->dragTip()->move(recorded.center() - QPoint(area->dragTip()->width() / 2, -90));
    area->dragTip()->show();
    ASSERT_TRUE(WaitShown(area->dragTip()));
    // The pointer away from the area: it is recorded too.
    Xdotool({"mousemove", "1900", "1070"});
    Settle();
    ExpectCleanBand(g_desktop->SaveScreen(ShotName("before_recording")), area, "before the recording");

    w.ui->startAndPauseButton->click();
    ASSERT_EQ(State(), RECORD_STATE_STARTED);
    const QString path = w.GetCurrentRecordPath();
    Spin(1500);
    const QImage screen = g_desktop->SaveScreen(ShotName("recording"));
    ExpectCleanBand(screen, area, "while recording");
    const QRect onScreen = RedBox([&](int x, int y) { return screen.pixel(x, y); },
                                  mark->frameGeometry().adjusted(-4, -4, 4, 4));
    // Round the text the overlay is see-through: the desktop itself, no
    // lighter or darker box (the glyphs' soft edges left out).
    QPoint first;
    const QRegion aroundText = QRegion(mark->frameGeometry()).subtracted(QRegion(onScreen.adjusted(-2, -2, 2, 2)));
    EXPECT_EQ(OffDesktop([&](int x, int y) { return screen.pixel(x, y); }, aroundText, 0, nullptr, &first), 0)
        << "the watermark's window is not see-through at " << first.x() - mark->x() << "," << first.y() - mark->y();
    Spin(1000);
    w.EndRecordFromMiniWidget();
    ASSERT_TRUE(OptimiseDone(w));
    ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
    ASSERT_FALSE(onScreen.isEmpty());

    const double duration = VideoDuration(path);
    ASSERT_GT(duration, 2.0);
    const QRect markInFrame = mark->frameGeometry().translated(-recorded.topLeft());
    const QRect glyphsInFrame = onScreen.translated(-recorded.topLeft());
    for (double t : {0.0, duration - 0.5}) {
        SCOPED_TRACE(t);
        const RgbFrame picture = DecodeRgbFrame(path, t);
        ASSERT_FALSE(picture.rgb.isEmpty());
        ASSERT_EQ(QSize(picture.width, picture.height), recorded.size());
        const QImage decoded(reinterpret_cast<const uchar*>(picture.rgb.constData()), picture.width, picture.height,
                             picture.width * 3, QImage::Format_RGB888);
        decoded.save(QDir(ScreensDir()).absoluteFilePath(ShotName(t == 0.0 ? "first_picture" : "last_picture") +
                                                         QStringLiteral(".png")));
        // The desktop everywhere but on the watermark's text: no main
        // window, no tip, no band of the frame at the edges, nothing of the
        // overlay's see-through part. Left out: the encoder's blocks that
        // hold the text, where its sharp edges ring.
        const QRegion lesson = QRegion(0, 0, picture.width, picture.height).subtracted(
            QRegion(Macroblocks(glyphsInFrame)));
        int off = 0;
        for (const QRect& r : lesson) off += PixelsOff(picture, r, Desktop::Background());
        EXPECT_EQ(off, 0) << "pixels unlike the desktop";
        for (const QRect& edge : {QRect(0, 0, picture.width, 1), QRect(0, picture.height - 1, picture.width, 1),
                                  QRect(0, 0, 1, picture.height), QRect(picture.width - 1, 0, 1, picture.height)}) {
            EXPECT_EQ(PixelsOff(picture, edge.intersected(lesson.boundingRect()), Desktop::Background()), 0)
                << "edge at " << edge.x() << "," << edge.y();
        }
        // The watermark whole, where it is on the screen.
        const QRect inPicture = RedBox([&](int x, int y) { return picture.At(x, y).rgb(); },
                                       markInFrame.adjusted(-4, -4, 4, 4));
        EXPECT_LE(std::abs(inPicture.left() - (onScreen.left() - recorded.left())), 2);
        EXPECT_LE(std::abs(inPicture.right() - (onScreen.right() - recorded.left())), 2);
        EXPECT_LE(std::abs(inPicture.top() - (onScreen.top() - recorded.top())), 2);
        EXPECT_LE(std::abs(inPicture.bottom() - (onScreen.bottom() - recorded.top())), 2);
    }
    mark->hide();
}

// A compositing manager whose core is busy repaints the place of the hidden
// main window late: the first picture waits for that repaint and shows the
// desktop there, not the window the screen still showed at the start.
TEST_F(StackTest, FirstPictureWaitsForALateCompositor) {
    if (g_desktop->Kind() != DesktopKind::Composited) GTEST_SKIP() << "needs a compositing manager";
    // The pointer away from the area from the start: the frame shows no move
    // button, so its shape stays as it is until the recording starts.
    Xdotool({"mousemove", "1900", "1070"});
    ASSERT_NO_FATAL_FAILURE(OpenFrameWithMainWindowOver());
    TestMainWindow& w = *m_window;
    RECAreaWidget* area = Access().recArea();
    const QRect recorded = CaptureRectFromFrame(area->frameGeometry());
    const QRect mainInPicture = w.frameGeometry().intersected(recorded).translated(-recorded.topLeft());
    ASSERT_FALSE(mainInPicture.isEmpty()) << "the main window lies over the area";
    // The screen composed before the manager is held.
    ASSERT_TRUE(WaitFor([&] {
        const QImage screen = g_desktop->GrabScreen();
        return screen.pixel(recorded.center()) == Desktop::Background() &&
               screen.pixel(recorded.topLeft() + QPoint(2, 2)) == Desktop::Background() &&
               screen.pixel(mainInPicture.center() + recorded.topLeft()) != Desktop::Background();
    }, 5000));

    // Held over the start for less than the first picture's bound, and
    // until the screen is grabbed after the start: a slow start lets the
    // timer fire within the start or the grab, both of which run Qt's events
    // (QGuiApplication::sync).
    constexpr int kHeldMs = 300;
    ASSERT_LT(kHeldMs, CFramefeed::kRepaintWaitMs);
    struct Release {
        bool due = false;
        bool grabbed = false;
    };
    const auto release = std::make_shared<Release>();
    ASSERT_TRUE(g_desktop->HoldCompositor(true));
    QElapsedTimer sinceHeld;
    sinceHeld.start();
    QTimer::singleShot(kHeldMs, [release] {
        release->due = true;
        if (release->grabbed) g_desktop->HoldCompositor(false);
    });
    w.ui->startAndPauseButton->click();
    const QImage held = g_desktop->GrabScreen();
    const qint64 heldMs = sinceHeld.elapsed();
    release->grabbed = true;
    if (release->due) g_desktop->HoldCompositor(false);
    ASSERT_EQ(State(), RECORD_STATE_STARTED);
    const QString path = w.GetCurrentRecordPath();
    Desktop::SaveGrab(held, ShotName("compositor_held"));
    Spin(1500);
    g_desktop->HoldCompositor(false);
    w.EndRecordFromMiniWidget();
    ASSERT_TRUE(OptimiseDone(w));
    ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
    const QPoint mainMiddle = mainInPicture.center() + recorded.topLeft();
    // The screen still showed the main window while held.
    EXPECT_GT(Distance(held.pixel(mainMiddle), Desktop::Background()), 8)
        << "the compositor was not held (grabbed " << heldMs << " ms into the hold)";

    const RgbFrame picture = DecodeRgbFrame(path, 0.0);
    ASSERT_FALSE(picture.rgb.isEmpty());
    ASSERT_EQ(QSize(picture.width, picture.height), recorded.size());
    QImage(reinterpret_cast<const uchar*>(picture.rgb.constData()), picture.width, picture.height, picture.width * 3,
           QImage::Format_RGB888)
        .save(QDir(ScreensDir()).absoluteFilePath(ShotName("late_compositor_first_picture") + QStringLiteral(".png")));
    EXPECT_EQ(PixelsOff(picture, QRect(0, 0, picture.width, picture.height), Desktop::Background()), 0)
        << "pixels unlike the desktop, where the main window stood: "
        << PixelsOff(picture, mainInPicture, Desktop::Background());
}

// The frame's move button shows while the pointer is over the frame and goes
// when it leaves: its place then passes the pointer through and shows the
// desktop again on the screen, also under a compositing manager (several rounds, as a lagging manager shows a
// stale shape only now and then).
TEST_F(StackTest, MoveButtonLeavesNoMarkWhenThePointerLeaves) {
    Xdotool({"mousemove", "1900", "1070"});
    OpenWindow(kLessonFrame);
    TestMainWindow& w = *m_window;
    RECAreaWidget* area = Access().recArea();
    // The main window over the frame's top left, away from its middle, where
    // the button shows.
    w.move(kLessonFrame.topLeft());
    ASSERT_TRUE(WaitShown(&w));
    const QPoint middle = area->frameGeometry().center();
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Xdotool({"mousemove", QString::number(middle.x()), QString::number(middle.y())});
        ASSERT_TRUE(WaitFor([&] { return area->moveButton()->isVisible(); }, 5000));
        const QRect button(area->moveButton()->mapToGlobal(QPoint(0, 0)), area->moveButton()->size());
        ASSERT_TRUE(WaitFor([&] { return g_desktop->GrabScreen().pixel(button.center()) != Desktop::Background(); },
                            5000))
            << "the button is drawn";
        const QPoint buttonInFrame = button.center() - area->frameGeometry().topLeft();
        EXPECT_TRUE(g_desktop->PointerShape(WindowId(area)).contains(buttonInFrame)) << "the button takes the pointer";
        Xdotool({"mousemove", "1900", "1070"});
        ASSERT_TRUE(WaitFor([&] { return !area->moveButton()->isVisible(); }, 5000));
        EXPECT_FALSE(g_desktop->PointerShape(WindowId(area)).contains(buttonInFrame))
            << "its place passes the pointer through";
        int off = 0;
        const bool clear = WaitFor(
            [&] {
                const QImage screen = g_desktop->GrabScreen();
                off = 0;
                for (int y = button.top(); y <= button.bottom(); ++y) {
                    for (int x = button.left(); x <= button.right(); ++x) off += screen.pixel(x, y) != Desktop::Background();
                }
                return off == 0;
            },
            3000, 50);
        if (!clear) g_desktop->SaveScreen(ShotName("move_button_left"));
        ASSERT_TRUE(clear) << off << " pixels of the button's place unlike the desktop";
    }
    g_desktop->SaveScreen(ShotName("move_button_gone"));
}

// Where the main window and its panels lie over the frame's middle, the
// frame's move button (the frame lies above them) leaves them uncovered: it
// is not drawn there and takes none of their clicks; the add-camera dialog's
// shade over them stays whole too. Away from them the button shows whole.
TEST_F(StackTest, MoveButtonNeverCoversTheMainWindowOrItsPanels) {
    Xdotool({"mousemove", "1900", "1070"});
    OpenWindow(QRect(0, 0, 1920, 1080));
    TestMainWindow& w = *m_window;
    ASSERT_TRUE(WaitShown(&w));
    RECAreaWidget* area = Access().recArea();
    CameraListWidget* panel = Access().cameraList();
    const QPoint middle = area->frameGeometry().center();
    // The part of window (its shape) that the frame covers on the screen.
    const auto frameOver = [&](QWidget* window) {
        const QRegion part = window->mask().isEmpty() ? QRegion(window->frameGeometry())
                                                      : window->mask().translated(window->pos());
        for (const StackedWindow& s : g_desktop->Stack()) {
            if (s.id == WindowId(area)) return s.shape.intersected(part);
        }
        return QRegion();
    };
    const auto showButton = [&] {
        Xdotool({"mousemove", "300", "300"});
        return WaitFor([&] { return area->moveButton()->isVisible(); }, 5000);
    };
    const QRect button(middle - QPoint(30, 30), QSize(62, 62));
    const auto click = [](QWidget* target) {
        const QPoint p = target->mapToGlobal(target->rect().center());
        Xdotool({"mousemove", QString::number(p.x()), QString::number(p.y()), "click", "1"});
    };

    // Away from the middle: the whole button in the frame's shape.
    w.move(0, 0);
    Settle();
    ASSERT_TRUE(showButton());
    EXPECT_TRUE(WaitFor([&] {
        for (const StackedWindow& s : g_desktop->Stack()) {
            if (s.id == WindowId(area)) return s.shape.intersected(button).boundingRect().width() >= 56;
        }
        return false;
    }, 5000)) << "the button shows whole";

    struct Case {
        const char* name;
        std::function<void()> place;
        std::vector<QWidget*> windows;
    };
    const std::vector<Case> cases = {
        {"main_window", [&] { w.move(middle - QPoint(w.width() / 2, 60)); }, {&w}},
        {"camera_panel",
         [&] {
             w.move(middle - QPoint(w.width() / 2, w.height() + 20));
             click(w.ui->cameraButton);
         },
         {&w, panel}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Xdotool({"mousemove", "1900", "1070"});
        c.place();
        for (QWidget* window : c.windows) ASSERT_TRUE(WaitShown(window));
        ASSERT_TRUE(showButton());
        for (QWidget* window : c.windows) {
            ASSERT_TRUE(window->frameGeometry().intersects(button)) << window->metaObject()->className();
            QRegion over;
            EXPECT_TRUE(WaitFor([&] { return (over = frameOver(window)).isEmpty(); }, 5000))
                << window->metaObject()->className() << ": " << over.boundingRect().width() << "x"
                << over.boundingRect().height() << " covered by the frame";
        }
        g_desktop->SaveScreen(ShotName((std::string("move_button_by_") + c.name).c_str()));
    }
    // The add-camera dialog's shade over the main window and the panel.
    bool checked = false;
    WhenModal([&](QWidget* dialog) {
        checked = true;
        ASSERT_TRUE(showButton());
        for (QWidget* window : {static_cast<QWidget*>(&w), static_cast<QWidget*>(panel)}) {
            QRegion over;
            EXPECT_TRUE(WaitFor([&] { return (over = frameOver(window)).isEmpty(); }, 5000))
                << window->metaObject()->className() << " under the shade covered by the frame";
        }
        g_desktop->SaveScreen(ShotName("move_button_by_camera_dialog"));
        dialog->close();
    });
    auto* network = panel->findChild<QPushButton*>(QStringLiteral("IPButton"));
    auto* add = panel->findChild<QPushButton*>(QStringLiteral("IPErrButton"));
    ASSERT_TRUE(network && add);
    click(network);
    ASSERT_TRUE(WaitFor([&] { return add->isVisible(); }, 5000));
    click(add);
    ASSERT_TRUE(WaitFor([&] { return checked && !QApplication::activeModalWidget(); }, 20000));
}

// The area selection's screen shows the desktop where the frame was (its
// band round the screen, its move button in the middle): not the frame, nor
// black, also when the compositing manager repaints late.
TEST_F(StackTest, SelectionScreenShowsTheDesktopWhereTheFrameWas) {
    OpenWindow(QRect(0, 0, 1920, 1080));
    TestMainWindow& w = *m_window;
    ASSERT_TRUE(WaitShown(&w));
    RECAreaWidget* area = Access().recArea();
    SelectWidget* selector = Access().selector();
    const QPoint stop = w.ui->endRecordButton->mapToGlobal(w.ui->endRecordButton->rect().center());
    // The pointer on the main window, in the frame: the move button shows.
    Xdotool({"mousemove", QString::number(stop.x()), QString::number(stop.y())});
    ASSERT_TRUE(WaitFor([&] { return area->moveButton()->isVisible(); }, 5000));
    const QRect button(area->frameGeometry().center() - QPoint(30, 30), QSize(62, 62));
    ASSERT_TRUE(WaitFor([&] { return g_desktop->GrabScreen().pixel(button.center()) != Desktop::Background(); }, 5000))
        << "the button is drawn";
    // Where the frame was and nothing else of the program lies (the top row
    // and the left column carry the outline of the selector's darkening).
    const QRegion frameParts = QRegion(button) + QRect(1, 1, 1919, 9) + QRect(1, 1070, 1919, 10) +
                               QRect(1, 1, 9, 1079) + QRect(1910, 1, 10, 1079);
    const QRegion check = frameParts.subtracted(w.frameGeometry());
    if (g_desktop->Kind() == DesktopKind::Composited) {
        ASSERT_TRUE(g_desktop->HoldCompositor(true));
        QTimer::singleShot(300, [] { g_desktop->HoldCompositor(false); });
    }
    Xdotool({"click", "1"});
    ASSERT_TRUE(WaitShown(selector));
    g_desktop->HoldCompositor(false);
    // The desktop as the selector shows it (darkened), away from the frame.
    int off = 0;
    QRgb desktop = 0;
    const bool clean = WaitFor(
        [&] {
            const QImage screen = g_desktop->GrabScreen();
            desktop = screen.pixel(300, 300);
            off = 0;
            for (const QRect& r : check) {
                for (int y = r.top(); y <= r.bottom(); ++y) {
                    for (int x = r.left(); x <= r.right(); ++x) off += Distance(screen.pixel(x, y), desktop) > 8;
                }
            }
            return off == 0 && Distance(desktop, Desktop::Background()) > 8;
        },
        5000, 50);
    g_desktop->SaveScreen(ShotName("selection_screen"));
    EXPECT_TRUE(clean) << off << " pixels where the frame was unlike the desktop around them (#"
                       << std::hex << (desktop & 0xffffff) << ")";
    Xdotool({"key", "Escape"});
    EXPECT_TRUE(WaitFor([&] { return selector->isHidden() && area->isVisible(); }, 5000));
}

// The local camera's preview floats over the recording area: above the main
// window also when that was raised last, with and without a window manager;
// its transparent margin shows what lies below it on the screen, with and
// without the focus marks in its corners, and in the recording: no black
// border round the camera's picture.
TEST_F(StackTest, CameraPreviewFloatsAboveTheMainWindowWithoutABorder) {
    CamgrabSetV4l2OpsForTest(&fakev4l2::Ops());
    fakev4l2::Reset();
    fakev4l2::AddCamera(camuitest::Camera("/dev/video0", "usb-cam-a", "Desk Cam", {{640, 480}}));
    ASSERT_NO_FATAL_FAILURE(OpenFrameWithMainWindowOver());
    TestMainWindow& w = *m_window;
    RECAreaWidget* area = Access().recArea();
    CameraWidget* camera = Access().cameraWidget();
    camera->startCapture(0);
    camera->show();
    ASSERT_TRUE(WaitFor([&] { return CameraWidgetTestAccess(camera).hasPicture(); }, 20000));
    ASSERT_TRUE(WaitShown(camera));

    // Over the main window's right end; the user then clicks the main window
    // (the program becomes active, the window is raised).
    const QRect body(w.ui->shadowWidget->mapToGlobal(QPoint(0, 0)), w.ui->shadowWidget->size());
    camera->move(body.right() - camera->width() + 60, body.top() + 30);
    g_desktop->FocusNothing();
    Settle();
    Xdotool({"mousemove", QString::number(body.left() + 200), QString::number(body.top() + 15)});
    Xdotool({"click", "1"});
    ASSERT_TRUE(WaitFor([&] { return w.isActiveWindow(); }, 5000));
    {
        const quint32 id = WindowId(camera);
        const QRegion painted(camera->frameGeometry().adjusted(4, 4, -5, -5));
        std::vector<StackedWindow> stack;
        const bool above = WaitFor(
            [&] {
                stack = g_desktop->Stack();
                const auto at = [&](quint32 window) {
                    return std::find_if(stack.begin(), stack.end(),
                                        [window](const StackedWindow& s) { return s.id == window; });
                };
                return at(id) != stack.end() && at(id) > at(WindowId(&w)) &&
                       CoveredPart(stack, id, painted, QRect(0, 0, 1920, 1080)).isEmpty();
            },
            5000, 50);
        g_desktop->SaveScreen(ShotName("camera_preview_over_main_window"));
        EXPECT_TRUE(above) << "the main window lies over the camera preview";
    }

    // On the area, over the desktop alone.
    camera->move(kLessonFrame.x() + 120, kLessonFrame.y() + 100);
    const QRect preview = camera->frameGeometry();
    const QRect picture = preview.adjusted(4, 4, -5, -5);
    const auto onScreen = [](const QImage& screen) { return [s = &screen](int x, int y) { return s->pixel(x, y); }; };
    // Drawn there: the camera's picture, and the desktop where the preview was.
    ASSERT_TRUE(WaitFor([&] {
        const QImage screen = g_desktop->GrabScreen();
        return screen.pixel(picture.topLeft() + QPoint(10, 10)) == qRgb(255, 0, 0) &&
               screen.pixel(body.right() + 40, body.top() + 60) == Desktop::Background();
    }, 5000)) << "the preview is drawn where it was moved";
    {
        const QImage screen = g_desktop->SaveScreen(ShotName("camera_preview"));
        QPoint first;
        EXPECT_EQ(OffDesktop(onScreen(screen), PreviewMargin(preview), 0, nullptr, &first), 0)
            << "the margin is not the desktop, first at " << first.x() - preview.x() << "," << first.y() - preview.y();
    }
    // With the focus: an orange outline and marks in the corners, nothing black.
    camera->activateWindow();
    camera->setFocus();
    const QRgb orange = qRgb(235, 139, 14);
    ASSERT_TRUE(WaitFor([&] { return g_desktop->GrabScreen().pixel(preview.topLeft() + QPoint(4, 4)) == orange; }, 5000))
        << "the focus marks are drawn";
    {
        const QImage screen = g_desktop->SaveScreen(ShotName("camera_preview_focused"));
        QPoint first;
        EXPECT_EQ(OffDesktop(onScreen(screen), PreviewMargin(preview), 0, [&](QRgb p) { return p == orange; }, &first),
                  0)
            << "the margin is neither the desktop nor a mark, first at " << first.x() - preview.x() << ","
            << first.y() - preview.y();
        EXPECT_EQ(screen.pixel(preview.topLeft() + QPoint(1, 4)), orange) << "the corner mark";
    }
    g_desktop->FocusNothing();
    ASSERT_TRUE(WaitFor([&] { return !camera->hasFocus(); }, 5000));

    // Recorded with the lesson.
    Xdotool({"mousemove", "1900", "1070"});
    w.ui->startAndPauseButton->click();
    ASSERT_EQ(State(), RECORD_STATE_STARTED);
    const QString path = w.GetCurrentRecordPath();
    Spin(2000);
    g_desktop->SaveScreen(ShotName("camera_preview_recording"));
    w.EndRecordFromMiniWidget();
    ASSERT_TRUE(OptimiseDone(w));
    const double duration = VideoDuration(path);
    ASSERT_GT(duration, 1.5);
    const RgbFrame decoded = DecodeRgbFrame(path, duration - 0.5);
    ASSERT_FALSE(decoded.rgb.isEmpty());
    QImage(reinterpret_cast<const uchar*>(decoded.rgb.constData()), decoded.width, decoded.height,
           decoded.width * 3, QImage::Format_RGB888)
        .save(QDir(ScreensDir()).absoluteFilePath(ShotName("camera_preview_picture") + QStringLiteral(".png")));
    const QRect recorded = area->RecordedRect();
    const QRect inPicture = preview.translated(-recorded.topLeft());
    const auto inFrame = [&](int x, int y) { return decoded.At(x, y).rgb(); };
    // The margin but its line next to the picture, which shares the
    // encoder's half-size colour samples with the picture; a black border
    // lies some 100 levels off, the encoder's ringing a few.
    const QRegion margin = PreviewMargin(inPicture).subtracted(QRegion(inPicture.adjusted(3, 3, -4, -4)));
    QPoint first;
    EXPECT_EQ(OffDesktop(inFrame, margin, 16, nullptr, &first), 0)
        << "a border round the camera's picture, first at " << first.x() - inPicture.x() << ","
        << first.y() - inPicture.y();
    EXPECT_LE(Distance(MeanColour(decoded, inPicture.adjusted(10, 10, -10, -inPicture.height() / 2 - 10)), qRgb(255, 0, 0)), 24)
        << "the camera's picture is recorded";
    camera->on_closeCamera();
    CamgrabSetV4l2OpsForTest(nullptr);
}

// A translucent window of the program and the part of it that is its panel
// (the rest is a margin for the shadow).
struct LookCase {
    const char* name;
    std::function<QWidget*(TestMainWindow&)> show;
    std::function<QRect(QWidget*)> panel;  // screen coordinates
};

QRect GlobalRect(QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

// Without a compositing manager the camera panel, the camera menu and the
// drag tip are their opaque panel alone: the margin shows the desktop, no
// black; with one the margin is see-through or shadow, never black.
TEST_F(StackTest, TranslucentPanelsShowNoBlackWithoutACompositor) {
    OpenWindow(QRect(1300, 50, 500, 300));
    TestMainWindow& w = *m_window;
    w.move(100, 100);
    ASSERT_TRUE(WaitShown(&w));
    const std::vector<LookCase> cases = {
        {"camera_panel",
         [this](TestMainWindow& m) -> QWidget* {
             m.on_openCameraListWidget();
             return Access().cameraList();
         },
         [](QWidget* window) { return GlobalRect(window->findChild<QWidget*>(QStringLiteral("shadowWidget"))); }},
        {"camera_menu",
         [](TestMainWindow&) -> QWidget* {
             auto* menu = GetCameraWidget()->findChild<CameraMenuDialog*>();
             menu->move(900, 300);
             menu->show();
             return menu;
         },
         [](QWidget* window) { return GlobalRect(window->findChild<QWidget*>(QStringLiteral("centralWidget"))); }},
        {"drag_tip",
         [this](TestMainWindow&) -> QWidget* {
             DragTipWidget* tip = Access().recArea()->dragTip();
             tip->move(900, 700);
             tip->show();
             return tip;
         },
         [](QWidget* window) { return window->frameGeometry(); }},
    };
    const bool composited = plat::CompositorRunning();
    for (const LookCase& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* window = c.show(w);
        ASSERT_TRUE(WaitShown(window));
        const QRect panel = c.panel(window);
        const QRect outer = window->frameGeometry();
        // Painted, as the screen shows it.
        ASSERT_TRUE(WaitFor([&] {
            const QImage screen = g_desktop->GrabScreen();
            for (int y = panel.top(); y <= panel.bottom(); y += 4) {
                for (int x = panel.left(); x <= panel.right(); x += 4) {
                    if (Distance(screen.pixel(x, y), Desktop::Background()) > 8) return true;
                }
            }
            return false;
        }, 5000));
        const QImage screen = g_desktop->SaveScreen(ShotName(c.name));
        int black = 0;
        int unlikeDesktop = 0;
        const QRegion margin = QRegion(outer).subtracted(QRegion(panel.adjusted(-1, -1, 1, 1)));
        for (const QRect& r : margin) {
            for (int y = r.top(); y <= r.bottom(); ++y) {
                for (int x = r.left(); x <= r.right(); ++x) {
                    const QRgb p = screen.pixel(x, y);
                    black += qRed(p) + qGreen(p) + qBlue(p) < 30;
                    unlikeDesktop += Distance(p, Desktop::Background()) > 8;
                }
            }
        }
        EXPECT_EQ(black, 0) << "black pixels around the panel";
        if (!composited) {
            EXPECT_EQ(unlikeDesktop, 0) << "the margin is not the desktop";
        }
        // The panel itself is drawn, not black: a point just inside its edge.
        const QRgb inside = screen.pixel(panel.left() + 12, panel.top() + panel.height() / 2);
        EXPECT_GT(qRed(inside) + qGreen(inside) + qBlue(inside), 30);
        window->hide();
    }
}

// With the whole screen as the area, the mini bar docks at the right edge as
// a tab while a recording runs; one move of the pointer onto the tab opens
// it with its clock and stop button on the screen.
TEST_F(StackTest, MiniBarTabOpensToItsClockAndStopInOneMove) {
    MiniRecordWidget* bar = RecordWholeScreenToMiniBarTab();
    ASSERT_NE(bar, nullptr);
    TestMainWindow& w = *m_window;
    const QRect screenRect(0, 0, 1920, 1080);
    const QRect tab = bar->frameGeometry().intersected(screenRect);
    g_desktop->SaveScreen(ShotName("minibar_tab"));
    EXPECT_GE(tab.width(), 20) << "the tab lies on the screen";
    EXPECT_GE(tab.height(), 30);

    Xdotool({"mousemove", QString::number(tab.center().x()), QString::number(tab.center().y())});
    ASSERT_TRUE(WaitFor([&] { return !bar->isCollapsed(); }, 5000));
    ASSERT_TRUE(WaitShown(bar));
    auto* stop = bar->findChild<QPushButton*>(QStringLiteral("endRecordButton"));
    auto* clock = bar->findChild<QLabel*>(QStringLiteral("recordTimeLabel"));
    ASSERT_NE(stop, nullptr);
    ASSERT_NE(clock, nullptr);
    std::vector<StackedWindow> stack;
    ASSERT_TRUE(WaitFor([&] {
        stack = g_desktop->Stack();
        return CoveredPart(stack, WindowId(bar), QRegion(GlobalRect(stop)) + GlobalRect(clock), screenRect).isEmpty();
    }, 5000)) << "the clock and the stop button are on the screen and uncovered";
    g_desktop->SaveScreen(ShotName("minibar_open"));
    EXPECT_TRUE(stop->isVisible());
    EXPECT_TRUE(clock->isVisible());
    EXPECT_TRUE(screenRect.contains(GlobalRect(stop)));
    EXPECT_TRUE(screenRect.contains(GlobalRect(clock)));
    w.EndRecordFromMiniWidget();
    EXPECT_TRUE(OptimiseDone(w));
}

// A tip that comes up while a recording runs and the main window is away
// lies outside the recorded rectangle (so it is not in the lesson video) and
// off the mini bar, above the program's other windows.
TEST_F(StackTest, TipDuringARecordingLiesOutsideTheRecordedRectangle) {
    OpenWindow(kLessonFrame);
    TestMainWindow& w = *m_window;
    ASSERT_TRUE(WaitShown(&w));
    Xdotool({"mousemove", "1900", "1070"});
    w.ui->startAndPauseButton->click();
    ASSERT_EQ(State(), RECORD_STATE_STARTED);
    ASSERT_TRUE(WaitFor([&] { return w.isHidden() && Access().miniBar()->isVisible(); }, 10000));
    const QRect recorded = Access().recArea()->RecordedRect();
    const std::vector<OpenCase> tips = {
        {"doodle_tip_recording", [](TestMainWindow& m) { m.ShowDoodleUnavailableTip(); }, true},
        // The program started again.
        {"second_instance_tip_recording", [](TestMainWindow& m) { m.OnForwardedCommandLine("lumora"); }, true},
        // Quit from the tray.
        {"quit_tip_recording", [](TestMainWindow& m) { m.CloseApp(); }, true},
    };
    for (const OpenCase& c : tips) {
        SCOPED_TRACE(c.name);
        bool checked = false;
        WhenModal([&](QWidget* modal) {
            ExpectTopMostAndWhole(modal, c.name);
            auto* tip = qobject_cast<FramelessDialog*>(modal);
            ASSERT_NE(tip, nullptr);
            const QRect panel(tip->panel()->mapToGlobal(QPoint(0, 0)), tip->panel()->size());
            EXPECT_FALSE(panel.intersects(recorded)) << "the tip is in the recording";
            EXPECT_FALSE(panel.intersects(Access().miniBar()->frameGeometry())) << "the tip covers the mini bar";
            checked = true;
            modal->close();
        });
        c.open(w);
        ASSERT_TRUE(WaitFor([&] { return checked && !QApplication::activeModalWidget(); }, 20000));
        EXPECT_EQ(State(), RECORD_STATE_STARTED);
    }
    w.EndRecordFromMiniWidget();
    EXPECT_TRUE(OptimiseDone(w));
}

}  // namespace
