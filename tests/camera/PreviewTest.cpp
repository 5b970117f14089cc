// The floating local-camera preview, its menu and the camera panel's local
// tab on the test Xvfb screen, with the cameras of the simulated V4L2 driver
// inside the real capture library: starts and switches, the picture, device
// changes as the capture library posts them, bad input, the menu's sizes, the
// panel's lists, wheel and placement, and screenshots of each state.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <memory>

#include "app/core/DataFolder.h"
#include "app/core/IniStores.h"
#include "app/shell/RECAreaWidget.h"
#include "app/widgets/LocalCameraItem.h"
#include "app/widgets/ResolutionItem.h"
#include "media/include/CamgrabTest.h"
#include "tests/camera/CameraTestAccess.h"
#include "tests/support/Screens.h"
#include "tests/support/ShellPortStub.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"

using namespace testsupport;
using camuitest::Camera;

namespace {

constexpr int kWait = 20000;

// The menu's entry of a format, whatever order the device lists them in.
QPushButton* FormatEntry(CameraMenuDialog* menu, const char* text) {
    // Gives null when no entry carries the text, so tests check the result before they read its
    // style.
    for (QPushButton* b : menu->resolutionButtons()) {
        if (b->text() == QLatin1String(text)) return b;
    }
    return nullptr;
}

// Rows are looked up by size because the order in which the device lists its formats is not fixed.
// An item that is not a ResolutionItem is passed over, and -1 means that the size is not listed.
int ResolutionRow(QListWidget* list, QSize size) {
    for (int i = 0; i < list->count(); ++i) {
        auto* item = dynamic_cast<ResolutionItem*>(list->item(i));
        if (item && item->getResolution() == size) return i;
    }
    return -1;
}

// The tolerance holds for each channel on its own. A tolerance of 0 asks for the exact colour.
bool Near(QRgb c, int r, int g, int b, int tolerance = 40) {
    return std::abs(qRed(c) - r) <= tolerance && std::abs(qGreen(c) - g) <= tolerance &&
           std::abs(qBlue(c) - b) <= tolerance;
}

// Each test gets an empty simulated driver, a recording area, a shell stub that knows the area,
// and a camera panel. The test adds its cameras first and then calls MakePreview, since the panel
// already lists the cameras once the preview is built.
class PreviewTest : public ::testing::Test {
protected:
    // The simulated driver is put in place once, before any preview exists, and stays until the
    // suite ends. Passing null afterwards takes it out again.
    static void SetUpTestSuite() {
        TestApp();
        CamgrabSetV4l2OpsForTest(&fakev4l2::Ops());
    }
    static void TearDownTestSuite() { CamgrabSetV4l2OpsForTest(nullptr); }

    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr);
        fakev4l2::Reset();
        // The preview stores the last resolution of each camera here. A file left by an earlier
        // test would decide the size of this test's first start.
        QFile::remove(GetDataDirRuleA() + QStringLiteral("/CameraResolution.ini"));
        m_area = new RECAreaWidget(nullptr);
        // QRect's right() and bottom() are the last pixels inside, so this area ends at 899 and
        // 679. Expected positions below are derived from those two values.
        m_area->setGeometry(100, 80, 800, 600);
        m_shell.area = m_area;
        m_panel = new CameraListWidget(nullptr, &m_shell, &m_shell);
    }
    void TearDown() override {
        // The preview goes first, while the panel and the area it works with still exist. The
        // driver is reset last, so the cameras are there until the windows using them are gone.
        delete m_preview;
        delete m_panel;
        delete m_area;
        FlushDeferredDeletes();
        fakev4l2::Reset();
    }

    // Call it once per test: TearDown deletes just the preview stored last.
    CameraWidget* MakePreview() {
        m_preview = new CameraWidget(nullptr, &m_shell);
        return m_preview;
    }
    CameraWidgetTestAccess Preview() const { return CameraWidgetTestAccess(m_preview); }
    Ui_CameraListWidget* PanelUi() const { return CameraListWidgetTestAccess(m_panel).ui(); }

    bool WaitPicture() {
        // A picture may be left from before, so hasPicture alone proves nothing. With 10 frames
        // taken so far the wait asks for at least 12, then for a picture, and at last for the
        // loading state to end.
        const uint32_t before = fakev4l2::GetStats().framesDequeued;
        return WaitFor([&] { return fakev4l2::GetStats().framesDequeued > before + 1 && Preview().hasPicture(); },
                       kWait) &&
               WaitFor([&] { return !Preview().loading(); }, kWait);
    }
    // Starts the first camera, shows the preview and opens its menu; null
    // when the menu did not show.
    CameraMenuDialog* OpenMenu() {
        m_preview->startCapture(0);
        m_preview->show();
        if (!WaitPicture()) return nullptr;
        // Called like a click on the settings button, and after the first picture, when the
        // preview is past its loading state.
        m_preview->on_openSettings();
        CameraMenuDialog* menu = Preview().menu();
        return WaitFor([&] { return menu->isVisible(); }, kWait) ? menu : nullptr;
    }
    QPushButton* Button(const char* name) const { return m_preview->findChild<QPushButton*>(name); }
    QLabel* Label(const char* name) const { return m_preview->findChild<QLabel*>(name); }

    testsupport::ShellPortStub m_shell;
    RECAreaWidget* m_area = nullptr;
    CameraListWidget* m_panel = nullptr;
    CameraWidget* m_preview = nullptr;
};

TEST_F(PreviewTest, FirstStartSizesPlacesPaintsAndRemembers) {
    fakev4l2::AddCamera(Camera("/dev/video0", "usb-cam-a", "Desk Cam", {{1280, 720}, {640, 480}, {320, 240}}));
    CameraWidget* w = MakePreview();
    EXPECT_FALSE(PanelUi()->localListWidget->isHidden());
    ASSERT_EQ(PanelUi()->localCamListWidget->count(), 1);

    // -1 leaves the choice to the preview, which takes the first camera. With nothing remembered
    // it picks 640 x 480, although the camera names 1280 x 720 first.
    w->startCapture(-1);
    EXPECT_EQ(w->getCurCameraIndex(), 0);
    EXPECT_EQ(w->getCurResolution(), std::make_pair(640, 480));
    EXPECT_EQ(w->size(), QSize(208, 157));
    const QRect frame = m_area->geometry();
    // The preview sits 20 pixels inside the bottom-right corner: 899 - 228 = 671 and 679 - 177 =
    // 502, where 228 is the width 208 plus 20 and 177 is the height 157 plus 20.
    EXPECT_EQ(w->pos(), QPoint(frame.right() - 228, frame.bottom() - 177));
    EXPECT_EQ(Button("settingButton")->pos(), QPoint(208 - 62, 8));
    int rw = 0, rh = 0;
    // The start itself stores the resolution under the camera's id, without any choice by the
    // user.
    ASSERT_TRUE(CameraResolutionIni::Instance().Read(QString::fromStdString(Preview().cameraId()), &rw, &rh));
    EXPECT_EQ(std::make_pair(rw, rh), std::make_pair(640, 480));
    // The panel lists the formats with the current one checked.
    QListWidget* res = PanelUi()->localResListWidget;
    ASSERT_EQ(res->count(), 3);
    EXPECT_EQ(res->currentRow(), ResolutionRow(res, QSize(640, 480)));
    EXPECT_TRUE(PanelUi()->localEmptyLabel->isHidden());

    w->show();
    ASSERT_TRUE(WaitPicture());
    // Top-down and red-green-blue: red above, blue below.
    const QImage pic = Preview().picture();
    EXPECT_TRUE(Near(pic.pixel(pic.width() / 2, pic.height() / 4), 255, 0, 0)) << std::hex << pic.pixel(100, 30);
    EXPECT_TRUE(Near(pic.pixel(pic.width() / 2, pic.height() * 3 / 4), 0, 0, 255));
    const QImage shot = SaveScreen(w, QStringLiteral("camera_preview"));
    // Column 104 is the middle of the 208-pixel-wide window. Its 157 rows change colour near row
    // 78, so rows 40 and 120 lie well inside the two halves.
    EXPECT_TRUE(Near(shot.pixel(104, 40), 255, 0, 0));
    EXPECT_TRUE(Near(shot.pixel(104, 120), 0, 0, 255));

    // The remembered resolution wins on the next start; 16:9 gives 208 x 120.
    w->changeResolution(1280, 720);
    w->stopCapture();
    w->startCapture(0);
    EXPECT_EQ(w->getCurResolution(), std::make_pair(1280, 720));
    EXPECT_EQ(w->size(), QSize(208, 120));
}

TEST_F(PreviewTest, FocusShowsButtonsAndTheOrangeOutline) {
    fakev4l2::AddCamera(Camera("/dev/video0", "usb-cam-a", "Desk Cam", {{640, 480}}));
    CameraWidget* w = MakePreview();
    w->startCapture(0);
    w->show();
    ASSERT_TRUE(WaitPicture());
    // The window is shown but has no focus yet, so the buttons are still hidden. The focus brings
    // them up, not the start of the capture.
    EXPECT_TRUE(Button("settingButton")->isHidden());
    w->activateWindow();
    w->setFocus();
    ASSERT_TRUE(WaitFor([&] { return w->hasFocus(); }, kWait));
    EXPECT_FALSE(Button("settingButton")->isHidden());
    EXPECT_FALSE(Button("closeButton")->isHidden());
    WaitShown(w);
    const QImage shot = SaveScreen(w, QStringLiteral("camera_preview_focused"));
    EXPECT_TRUE(Near(shot.pixel(4, 80), 235, 139, 14, 10));  // the outline's left side
    // Five pixels in from the right and bottom edges of the 208 x 157 window. The tolerance is
    // wider here than for the straight outline.
    EXPECT_TRUE(Near(shot.pixel(203, 152), 235, 139, 14, 30));  // a corner dot
}

TEST_F(PreviewTest, SwitchesShowTheLoadingStateUntilTheFirstFrameAndStayOnScreen) {
    fakev4l2::AddCamera(Camera("/dev/video0", "usb-cam-a", "Desk Cam", {{640, 480}, {1280, 720}}));
    fakev4l2::AddCamera(Camera("/dev/video1", "usb-cam-b", "Room Cam", {{1280, 720}}));
    CameraWidget* w = MakePreview();
    w->startCapture(0);
    w->show();
    ASSERT_TRUE(WaitPicture());
    const QRect screen = QApplication::primaryScreen()->geometry();
    // Leaves room for the 208-pixel-wide window but not for a wider one. At 272 pixels the right
    // edge would lie 51 pixels beyond the screen, so the switch has to move the window left.
    w->move(screen.right() - 220, 300);

    w->changeResolution(1280, 720);
    // No event has run yet: the overlay is up until the first frame's notice.
    EXPECT_TRUE(Preview().loading());
    EXPECT_EQ(Label("msgTextLabel")->text(), QString::fromUtf8("摄像头切换中..."));
    EXPECT_FALSE(Label("msgTextLabel")->isHidden());
    // The switch to 16:9 keeps the height of 157 and widens the window, unlike a first start,
    // which keeps the width of 208.
    EXPECT_EQ(w->size(), QSize(272, 157));
    EXPECT_EQ(w->geometry().right(), screen.right());
    SaveScreen(w, QStringLiteral("camera_preview_loading"));
    ASSERT_TRUE(WaitPicture());
    EXPECT_TRUE(Label("msgTextLabel")->isHidden());

    // Another camera: the panel gets its formats; its row is the menu's to mark.
    w->changeDevice(1);
    EXPECT_EQ(w->getCurCameraIndex(), 1);
    EXPECT_EQ(w->getCurResolution(), std::make_pair(1280, 720));
    // The second camera offers one format, so a count of 1 shows that the first camera's two
    // entries were replaced.
    EXPECT_EQ(PanelUi()->localResListWidget->count(), 1);
    ASSERT_TRUE(WaitPicture());
}

TEST_F(PreviewTest, BadInputChangesNothing) {
    fakev4l2::AddCamera(Camera("/dev/video0", "usb-cam-a", "Desk Cam", {{640, 480}}));
    CameraWidget* w = MakePreview();
    w->startCapture(3);  // outside the list
    // Nothing was started: no current camera, the window still at the size it was built with, and
    // no stream running in the driver.
    EXPECT_EQ(w->getCurCameraIndex(), -1);
    EXPECT_EQ(w->size(), QSize(328, 248));
    EXPECT_EQ(fakev4l2::GetStats().streamingRate, 0);

    w->startCapture(0);
    w->show();
    ASSERT_TRUE(WaitPicture());
    const QRect before = w->geometry();
    // Below the list, one past its end and far beyond it, as there is a single camera with index
    // 0.
    for (int index : {-1, 1, 7}) w->changeDevice(index);
    w->changeResolution(1920, 1080);  // not offered
    w->changeResolution(0, 0);
    EXPECT_EQ(w->getCurCameraIndex(), 0);
    EXPECT_EQ(w->getCurResolution(), std::make_pair(640, 480));
    EXPECT_EQ(w->geometry(), before);
    // The bad values were refused before the overlay came up. An overlay shown for a switch that
    // never happens would have no first frame to take it down.
    EXPECT_FALSE(Preview().loading());
    // The capture was never stopped.
    const uint32_t frames = fakev4l2::GetStats().framesDequeued;
    EXPECT_TRUE(WaitFor([&] { return fakev4l2::GetStats().framesDequeued > frames + 2; }, kWait));
}

TEST_F(PreviewTest, FramesArePaintedWhateverTheirSize) {
    fakev4l2::AddCamera(Camera("/dev/video0", "usb-cam-a", "Desk Cam", {{320, 240}}));
    CameraWidget* w = MakePreview();
    // All bytes are equal, so the expected colour holds whatever the row order, channel order or
    // scaling.
    std::vector<uint8_t> big(1920 * 1080 * 3, 0x20);
    EXPECT_EQ(w->OnCameraFrame(big.data(), uint32_t(big.size()), 1920, 1080, 0), -1);  // no buffer yet
    // The start sets up the frame buffer, and the stop keeps the driver's own frames from mixing
    // with those handed in by hand.
    w->startCapture(0);
    w->stopCapture();
    // Larger than the buffer of the 320 x 240 start: taken, never written past it.
    EXPECT_EQ(w->OnCameraFrame(big.data(), uint32_t(big.size()), 1920, 1080, 0), 0);
    ASSERT_TRUE(WaitFor([&] { return Preview().hasPicture(); }, kWait));
    EXPECT_TRUE(Near(Preview().picture().pixel(10, 10), 0x20, 0x20, 0x20, 2));
    // A short frame is copied as far as it goes.
    EXPECT_EQ(w->OnCameraFrame(big.data(), 100, 1920, 1080, 0), 0);
}

TEST_F(PreviewTest, UnplugShowsSignalLostAndReplugRestartsWithoutLoading) {
    const fakev4l2::Camera cam = Camera("/dev/video0", "usb-cam-a", "Desk Cam", {{640, 480}, {320, 240}});
    fakev4l2::AddCamera(cam);
    CameraWidget* w = MakePreview();
    w->startCapture(0);
    w->show();
    ASSERT_TRUE(WaitPicture());

    // A failed switch (the camera went before its notice) remembers nothing.
    fakev4l2::Unplug("/dev/video0");
    w->changeResolution(320, 240);
    // The old resolution stays current, and the stored one below is unchanged too. Otherwise the
    // restart after replugging would use a format that never ran.
    EXPECT_EQ(w->getCurResolution(), std::make_pair(640, 480));
    int rw = 0, rh = 0;
    ASSERT_TRUE(CameraResolutionIni::Instance().Read(QString::fromStdString(Preview().cameraId()), &rw, &rh));
    EXPECT_EQ(std::make_pair(rw, rh), std::make_pair(640, 480));

    ASSERT_TRUE(Preview().postDeviceChange(false));
    ASSERT_TRUE(WaitFor([&] { return Preview().signalLost(); }, kWait));
    EXPECT_EQ(Label("msgTextLabel")->text(), QString::fromUtf8("摄像头信号中断"));
    EXPECT_FALSE(Label("msgTextLabel")->isHidden());
    EXPECT_FALSE(Label("msgLabel")->isHidden());
    EXPECT_FALSE(Button("settingButton")->isEnabled());
    EXPECT_TRUE(PanelUi()->localListWidget->isHidden());
    // The last live picture is replaced by a plain grey one, which the screenshot shows as well.
    EXPECT_TRUE(Near(Preview().picture().pixel(50, 50), 70, 70, 70, 0));
    const QImage shot = SaveScreen(w, QStringLiteral("camera_preview_signal_lost"));
    EXPECT_TRUE(Near(shot.pixel(10, 140), 70, 70, 70, 2));

    // The same id comes back, so the preview takes it for its own camera and starts it again
    // without a call from the test.
    fakev4l2::AddCamera(cam);
    ASSERT_TRUE(Preview().postDeviceChange(true));
    ASSERT_TRUE(WaitFor([&] { return !Preview().signalLost(); }, kWait));
    EXPECT_FALSE(Preview().loading());
    EXPECT_TRUE(Label("msgTextLabel")->isHidden());
    EXPECT_TRUE(Button("settingButton")->isEnabled());
    EXPECT_FALSE(PanelUi()->localListWidget->isHidden());
    EXPECT_EQ(PanelUi()->localCamListWidget->currentRow(), 0);
    const uint32_t frames = fakev4l2::GetStats().framesDequeued;
    EXPECT_TRUE(WaitFor([&] { return fakev4l2::GetStats().framesDequeued > frames + 2; }, kWait));
    // Pixel (50, 20) lies in the red upper half, so the grey has given way to live frames.
    EXPECT_TRUE(WaitFor([&] { return Near(Preview().picture().pixel(50, 20), 255, 0, 0); }, kWait));
}

TEST_F(PreviewTest, MenuSizesFollowCamerasAndFormats) {
    fakev4l2::AddCamera(Camera("/dev/video0", "usb-cam-a", "Desk Cam", {{640, 480}, {320, 240}}));
    CameraWidget* w = MakePreview();
    CameraMenuDialog* menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    // With one camera there is nothing to choose between, so the camera column is hidden and the
    // menu is 162 wide. With three cameras it is 302.
    EXPECT_EQ(menu->width(), 162);
    EXPECT_EQ(menu->findChild<QScrollArea*>("resolutionWidget")->pos(), QPoint(1, 1));
    EXPECT_TRUE(menu->findChild<QScrollArea*>("cameraWidget")->isHidden());
    // 30 pixels for each entry and 22 around them: 82 for two formats.
    EXPECT_EQ(menu->height(), 30 * 2 + 22);
    ASSERT_EQ(menu->resolutionButtons().size(), 2);
    ASSERT_NE(FormatEntry(menu, "640*480"), nullptr);
    // The blue text colour in the style sheet marks the format in use.
    EXPECT_TRUE(FormatEntry(menu, "640*480")->styleSheet().startsWith("QPushButton{color: #0091ff"));
    ASSERT_NE(FormatEntry(menu, "320*240"), nullptr);
    // Above the preview, its right end at the settings button's.
    EXPECT_EQ(menu->x() + menu->width() - 10, w->x() + 208 - 62 + 24);
    // For the height of 82 this is 74 pixels above the top of the preview.
    EXPECT_EQ(menu->y(), w->y() + 4 - menu->height() + 4);
    WaitShown(menu);
    SaveScreen(menu, QStringLiteral("camera_menu_one_camera"));

    // A format entry switches the preview, marks the panel's row and closes the menu.
    QTest::mouseClick(FormatEntry(menu, "320*240"), Qt::LeftButton);
    EXPECT_EQ(w->getCurResolution(), std::make_pair(320, 240));
    QListWidget* res = PanelUi()->localResListWidget;
    EXPECT_EQ(res->currentRow(), ResolutionRow(res, QSize(320, 240)));
    EXPECT_TRUE(WaitFor([&] { return !menu->isVisible(); }, kWait));
}

TEST_F(PreviewTest, MenuWithThreeCamerasSwitchesAndStaysOpen) {
    fakev4l2::AddCamera(Camera("/dev/video0", "usb-cam-a", "Desk Cam", {{640, 480}, {320, 240}}));
    fakev4l2::AddCamera(Camera("/dev/video1", "usb-cam-b", "教室摄像头", {{1280, 720}, {640, 360}}));
    fakev4l2::AddCamera(Camera("/dev/video2", "usb-cam-c", "A camera with a rather long name indeed",
                               {{640, 480}, {160, 120}}));
    CameraWidget* w = MakePreview();
    CameraMenuDialog* menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->width(), 302);
    // The longer column sets the height: there are three cameras but just two formats of the
    // current one.
    EXPECT_EQ(menu->height(), 112);  // 30 x 3 + 22
    ASSERT_EQ(menu->cameraButtons().size(), 3);
    EXPECT_TRUE(menu->cameraButtons()[0]->isChecked());
    EXPECT_TRUE(menu->cameraButtons()[1]->text().startsWith(QString::fromUtf8("教室摄像头")));
    // The name is too long for its entry and ends in an ellipsis character.
    EXPECT_TRUE(menu->cameraButtons()[2]->text().endsWith(QChar(0x2026)));
    WaitShown(menu);
    SaveScreen(menu, QStringLiteral("camera_menu_three_cameras"));

    QTest::mouseClick(menu->cameraButtons()[1], Qt::LeftButton);
    EXPECT_EQ(w->getCurCameraIndex(), 1);
    EXPECT_TRUE(menu->cameraButtons()[1]->isChecked());
    EXPECT_FALSE(menu->cameraButtons()[0]->isChecked());
    ASSERT_EQ(menu->resolutionButtons().size(), 2);
    ASSERT_NE(FormatEntry(menu, "1280*720"), nullptr);
    // The format nearest to 640 x 480 is the new camera's current one.
    EXPECT_EQ(w->getCurResolution(), std::make_pair(640, 360));
    EXPECT_TRUE(FormatEntry(menu, "640*360")->styleSheet().startsWith("QPushButton{color: #0091ff"));
    EXPECT_FALSE(FormatEntry(menu, "1280*720")->styleSheet().startsWith("QPushButton{color: #0091ff"));
    EXPECT_EQ(PanelUi()->localCamListWidget->currentRow(), 1);
    // A camera entry leaves the menu open, since the new camera's formats are now on offer. A
    // format entry closes it.
    EXPECT_TRUE(QuietFor(200, [&] { return !menu->isVisible(); }));  // the menu stays open
    // Re-aligned with the settings button of the wider preview.
    EXPECT_EQ(menu->x() + menu->width() - 10, w->x() + w->width() - 62 + 24);
}

TEST_F(PreviewTest, MenuHeightStopsAt217) {
    std::vector<std::pair<int, int>> sizes;
    // Eight 4:3 sizes from 160 x 120 to 720 x 540, with 640 x 480 among them. Eight entries would
    // need 8 x 30 + 22 = 262 pixels, more than the limit of 217.
    for (int i = 0; i < 8; ++i) sizes.emplace_back(160 + 80 * i, 120 + 60 * i);
    fakev4l2::AddCamera(Camera("/dev/video0", "usb-cam-a", "Desk Cam", sizes));
    CameraWidget* w = MakePreview();
    w->startCapture(0);
    CameraMenuDialog* menu = Preview().menu();
    EXPECT_EQ(menu->initResolutionButtons(640, 480), 8);
    EXPECT_EQ(menu->height(), 217);
    // The scroll area gets 195 pixels for 240 pixels of entries, so the rest has to be scrolled
    // to.
    EXPECT_EQ(menu->findChild<QScrollArea*>("resolutionWidget")->height(), 217 - 22);
}

TEST_F(PreviewTest, LastCameraUnpluggedDisablesSettingsAndEmptiesThePanel) {
    fakev4l2::AddCamera(Camera("/dev/video0", "usb-cam-a", "Desk Cam", {{640, 480}}));
    fakev4l2::AddCamera(Camera("/dev/video1", "usb-cam-b", "Room Cam", {{640, 480}}));
    CameraWidget* w = MakePreview();
    w->startCapture(1);
    // Removing the first camera shifts the one in use from index 1 to 0. The preview must follow
    // its camera and not the number, and must not report a lost signal.
    fakev4l2::Unplug("/dev/video0");
    ASSERT_TRUE(Preview().postDeviceChange(false));
    // The other camera went: the current one is found again at its new index.
    ASSERT_TRUE(WaitFor([&] { return w->getCurCameraIndex() == 0; }, kWait));
    EXPECT_FALSE(Preview().signalLost());
    EXPECT_EQ(PanelUi()->localCamListWidget->count(), 1);

    fakev4l2::Unplug("/dev/video1");
    ASSERT_TRUE(Preview().postDeviceChange(false));
    ASSERT_TRUE(WaitFor([&] { return Preview().signalLost(); }, kWait));
    // With no camera left there is no current index, the settings button is off and the panel
    // hides its list.
    EXPECT_EQ(w->getCurCameraIndex(), -1);
    EXPECT_FALSE(Button("settingButton")->isEnabled());
    EXPECT_TRUE(PanelUi()->localListWidget->isHidden());
    m_panel->show();
    WaitShown(m_panel);
    SaveScreen(m_panel, QStringLiteral("camera_panel_no_camera"));

    // A camera with another id. It turns the settings button and the list back on, but the preview
    // waits for its own camera and does not start this one by itself.
    fakev4l2::AddCamera(Camera("/dev/video3", "usb-cam-d", "New Cam", {{640, 480}}));
    ASSERT_TRUE(Preview().postDeviceChange(true));
    ASSERT_TRUE(WaitFor([&] { return Button("settingButton")->isEnabled(); }, kWait));
    EXPECT_FALSE(PanelUi()->localListWidget->isHidden());
    EXPECT_TRUE(Preview().signalLost());  // not the camera it showed
}

TEST_F(PreviewTest, DragAndResizeByTheMouse) {
    fakev4l2::AddCamera(Camera("/dev/video0", "usb-cam-a", "Desk Cam", {{640, 480}}));
    CameraWidget* w = MakePreview();
    w->startCapture(0);
    w->show();
    w->move(300, 300);
    // The move has to have taken effect on screen, because the mouse positions below are screen
    // positions based on (300, 300).
    ASSERT_TRUE(WaitFor([&] { return w->isVisible() && w->pos() == QPoint(300, 300); }, kWait));
    auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons) {
        // The local position is worked out anew for each event, because the window moves and grows
        // between them.
        QMouseEvent e(type, w->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    // Inside: a drag, limited so that 24 pixels stay on the available area.
    send(QEvent::MouseMove, QPoint(400, 380), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(w->cursor().shape(), Qt::SizeAllCursor);
    send(QEvent::MouseButtonPress, QPoint(400, 380), Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(-5000, 380), Qt::NoButton, Qt::LeftButton);
    const QRect avail = QApplication::primaryScreen()->availableGeometry();
    // The pointer goes far to the left, but the window stops with 24 of its 208 pixels still on
    // the screen: 184 pixels beyond the left edge of the available area.
    EXPECT_EQ(w->x(), avail.left() - 208 + 24);
    send(QEvent::MouseButtonRelease, QPoint(-5000, 380), Qt::LeftButton, Qt::NoButton);

    // The bottom-right corner: a resize with the ratio kept.
    w->move(300, 300);
    const QPoint corner = w->frameGeometry().bottomRight();
    // A move without a button comes before the press, as with a real mouse. It is what changes the
    // cursor to the resize shape.
    send(QEvent::MouseMove, corner, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(w->cursor().shape(), Qt::SizeFDiagCursor);
    send(QEvent::MouseButtonPress, corner, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(300 + 308, 500), Qt::NoButton, Qt::LeftButton);
    // The width follows the pointer: 608 - 300 = 308. The pointer's y of 500 would give a height
    // of 200, but the ratio sets it to 233.
    EXPECT_EQ(w->geometry(), QRect(300, 300, 308, 233));
    EXPECT_EQ(Button("closeButton")->pos(), QPoint(308 - 32, 8));
    send(QEvent::MouseButtonRelease, QPoint(300 + 308, 500), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(w->cursor().shape(), Qt::SizeAllCursor);
}

// ---- the panel's local tab ----

TEST_F(PreviewTest, PanelListsCamerasAndStartsThePickedOne) {
    fakev4l2::AddCamera(Camera("/dev/video0", "usb-cam-a", "Desk Cam", {{640, 480}, {320, 240}}));
    fakev4l2::AddCamera(Camera("/dev/video1", "usb-cam-b", "教室摄像头", {{1280, 720}}));
    CameraWidget* w = MakePreview();
    Ui_CameraListWidget* ui = PanelUi();
    ASSERT_EQ(ui->localCamListWidget->count(), 2);
    EXPECT_FALSE(ui->localEmptyLabel->isHidden());
    // The cameras are listed but none is picked, so the label for an empty format list is showing.
    EXPECT_EQ(ui->localCamListWidget->currentRow(), -1);

    // The user's pick starts the hidden preview and shows it.
    ui->localCamListWidget->setCurrentRow(1);
    ASSERT_TRUE(w->isVisible());
    EXPECT_EQ(w->getCurCameraIndex(), 1);
    EXPECT_EQ(ui->localResListWidget->count(), 1);
    auto* res = dynamic_cast<ResolutionItem*>(ui->localResListWidget->currentItem());
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(res->getResolution(), QSize(1280, 720));
    m_panel->move(200, 200);
    m_panel->show();
    ASSERT_TRUE(WaitPicture());
    SaveScreen(m_panel, QStringLiteral("camera_panel_cameras"));

    // A pick while it is visible switches the device.
    ui->localCamListWidget->setCurrentRow(0);
    EXPECT_EQ(w->getCurCameraIndex(), 0);
    EXPECT_EQ(ui->localResListWidget->count(), 2);
    // A resolution pick goes to the preview.
    ui->localResListWidget->setCurrentRow(ResolutionRow(ui->localResListWidget, QSize(320, 240)));
    EXPECT_EQ(w->getCurResolution(), std::make_pair(320, 240));

    // Closing the preview clears the panel's choice.
    w->on_closeCamera();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(ui->localCamListWidget->currentRow(), -1);
    EXPECT_EQ(ui->localResListWidget->count(), 0);
    EXPECT_FALSE(ui->localEmptyLabel->isHidden());
}

TEST_F(PreviewTest, PanelResolutionListEdgeCases) {
    fakev4l2::AddCamera(Camera("/dev/video0", "usb-cam-a", "Desk Cam", {{640, 480}}));
    MakePreview();
    Ui_CameraListWidget* ui = PanelUi();
    m_panel->setLocalResList({}, 640, 480);
    EXPECT_EQ(ui->localResListWidget->count(), 0);
    // A list that was set but is empty still hides the label. It belongs to the state with no
    // camera picked.
    EXPECT_TRUE(ui->localEmptyLabel->isHidden());
    // 800 x 600 is not in the list, so both rows are there but neither becomes current.
    m_panel->setLocalResList({{640, 480}, {320, 240}}, 800, 600);
    EXPECT_EQ(ui->localResListWidget->currentItem(), nullptr);
    // Marks the row without a current one, and reports nothing back.
    m_panel->setLocalCurRes(320, 240);
    EXPECT_EQ(ui->localResListWidget->currentRow(), 1);  // the panel keeps the order it was given
    // The preview was never started, so it still has no resolution. A mark that reported back
    // would have tried to switch it.
    EXPECT_EQ(m_preview->getCurResolution(), std::make_pair(0, 0));
}

TEST_F(PreviewTest, PanelWheelAndOuterScrollBars) {
    MakePreview();
    Ui_CameraListWidget* ui = PanelUi();
    m_panel->move(100, 100);
    m_panel->show();
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) names.push_back("Cam " + std::to_string(i));
    // No camera was added, so the panel has hidden its list. It is shown by hand to take the
    // made-up names.
    m_panel->setLocalListVisible(true);
    m_panel->setLocalCameraList(names);
    // Three names fit into the list, so the outer scroll bar must stay hidden. Twenty names do not
    // fit.
    EXPECT_TRUE(QuietFor(100, [&] { return !ui->localCameraScrollBar->isHidden(); }));
    for (int i = 3; i < 20; ++i) names.push_back("Cam " + std::to_string(i));
    m_panel->setLocalCameraList(names);
    ASSERT_TRUE(WaitFor([&] { return !ui->localCameraScrollBar->isHidden(); }, kWait));

    QScrollBar* bar = ui->localCamListWidget->verticalScrollBar();
    // A point of the panel that lies over the camera list. HandleWheelEvent goes by the global
    // position to find the list to scroll.
    const QPoint over = m_panel->mapToGlobal(QPoint(50 + 100, 36 + 60));
    // One notch of 120 moves three rows, and smaller turns are cut to whole rows: 60 gives 1.5 and
    // so 1, 30 gives 0.75 and so 0. A sideways turn moves nothing.
    struct Case {
        QPoint angle;
        int scrolled;
    } cases[] = {{{0, -120}, 3}, {{0, -60}, 1}, {{0, -30}, 0}, {{-120, 0}, 0}, {{0, 120}, -3}};
    // Starting at 5 leaves room both ways, so no step is cut off at an end: the value goes 8, 9,
    // 9, 9 and back to 6.
    bar->setValue(5);
    for (const Case& c : cases) {
        const int before = bar->value();
        QWheelEvent e(QPointF(0, 0), QPointF(over), QPoint(), c.angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
        // Qt creates events as accepted, so the flag is cleared first. Over a list the panel
        // accepts even a turn too small to scroll.
        e.ignore();
        m_panel->HandleWheelEvent(&e);
        EXPECT_TRUE(e.isAccepted());
        EXPECT_EQ(bar->value() - before, c.scrolled) << c.angle.x() << "," << c.angle.y();
        EXPECT_EQ(ui->localCameraScrollBar->value(), bar->value());
    }
    // Outside both lists nothing happens.
    QWheelEvent outside(QPointF(0, 0), QPointF(m_panel->mapToGlobal(QPoint(10, 10))), QPoint(), QPoint(0, -120),
                        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    outside.ignore();
    m_panel->HandleWheelEvent(&outside);
    EXPECT_FALSE(outside.isAccepted());
    // The outer bar drives the list back.
    ui->localCameraScrollBar->setValue(1);
    // The two bars follow each other: above, the outer bar took the list's value, and here the
    // list takes the outer bar's.
    EXPECT_EQ(bar->value(), 1);

    names.resize(2);
    m_panel->setLocalCameraList(names);
    EXPECT_TRUE(WaitFor([&] { return ui->localCameraScrollBar->isHidden(); }, kWait));
}

TEST_F(PreviewTest, PanelTabsSwitchPagesAndHeader) {
    MakePreview();
    Ui_CameraListWidget* ui = PanelUi();
    QTest::mouseClick(ui->IPButton, Qt::LeftButton);
    EXPECT_EQ(ui->tabWidget->currentIndex(), 1);
    // The line under the tabs is what marks the open one. It jumps 100 pixels between 175 for the
    // local tab and 275 for the network tab.
    EXPECT_EQ(ui->tabLineLabel->pos(), QPoint(275, 35));
    EXPECT_TRUE(ui->IPLabel->styleSheet().contains("#ffffff"));
    QTest::mouseClick(ui->localButton, Qt::LeftButton);
    EXPECT_EQ(ui->tabWidget->currentIndex(), 0);
    EXPECT_EQ(ui->tabLineLabel->pos(), QPoint(175, 35));
}

TEST_F(PreviewTest, PlacementBesideNetworkPreviews) {
    fakev4l2::AddCamera(Camera("/dev/video0", "usb-cam-a", "Desk Cam", {{640, 480}}));
    CameraWidget* w = MakePreview();
    w->startCapture(0);
    const QRect start = w->geometry();  // 208 x 157 at (R - 228, B - 177)
    // N1 covers the start; N2 covers where the first step puts the preview.
    IPCameraWidget n1, n2, hidden;
    n1.setGeometry(start.x() - 30, start.y() - 40, 240, 180);
    // With the area at (100, 80) the preview starts at (671, 502) and N1 at (641, 462). The first
    // step puts the preview at 641 - 228 = 413, and N2, from 363 to 562, is in its way there.
    n2.setGeometry(n1.x() - 208 - 20 - 50, start.y(), 200, 150);
    hidden.setGeometry(0, 0, 2000, 2000);  // invisible: never in the way
    n1.show();
    n2.show();
    // First in the list and large enough to cover the other windows, so placement would have no
    // free spot if it counted previews that are not shown.
    CameraListWidgetTestAccess(m_panel).addIPPreview(&hidden);
    CameraListWidgetTestAccess(m_panel).addIPPreview(&n1);
    CameraListWidgetTestAccess(m_panel).addIPPreview(&n2);
    m_panel->placeLocalCameraWidget();
    // Left of N1 (bottoms aligned), then left of N2, each 20 pixels apart.
    const QRect n2r = n2.geometry();
    // Left of N2 that is 363 - 228 = 135, and 651 - 157 = 494 for the top, as the bottom of N2 is
    // at 651.
    EXPECT_EQ(w->pos(), QPoint(n2r.left() - 208 - 20, n2r.bottom() - 157));
    EXPECT_FALSE(CameraListWidget::isRectOverlap(w->geometry(), n1.geometry()));
    EXPECT_FALSE(CameraListWidget::isRectOverlap(w->geometry(), n2.geometry()));

    // Never left of or above the recording-area frame.
    n1.setGeometry(m_area->x() + 10, m_area->y() - 100, 100, 150);
    w->move(m_area->x() + 20, m_area->y() - 50);
    m_panel->placeLocalCameraWidget();
    EXPECT_GE(w->x(), m_area->x());
    EXPECT_GE(w->y(), m_area->y());
    EXPECT_TRUE(m_panel->hasVisibleIPCamera());
    // The three previews live on this function's stack and are gone before TearDown deletes the
    // panel, so the panel must let go of their pointers here.
    CameraListWidgetTestAccess(m_panel).clearIPPreviews();
    EXPECT_FALSE(m_panel->hasVisibleIPCamera());
}

}  // namespace

// A camera of the machine, when it has one: the preview starts on it and
// paints its frames.
TEST(CameraRealDevice, PreviewPaintsTheMachinesCamera) {
    TestApp();
    CamgrabSetV4l2OpsForTest(nullptr);
    // Declared before the panel and the preview, so it is destroyed after them and no window sees
    // the driver change. It also runs when the test is skipped or stops at an assertion.
    struct Restore {
        ~Restore() { CamgrabSetV4l2OpsForTest(&fakev4l2::Ops()); }
    } restore;
    CameraListWidget panel(nullptr);
    auto preview = std::make_unique<CameraWidget>();
    // The panel hides its list when the preview finds no camera, which tells here whether the
    // machine has one.
    if (panel.findChild<QWidget*>("localListWidget")->isHidden()) {
        GTEST_SKIP() << "no video capture device on this machine";
    }
    preview->startCapture(0);
    ASSERT_GT(preview->getCurResolution().first, 0);
    preview->show();
    // The picture's contents are unknown on a real camera, so the arrival of one is all that is
    // checked.
    EXPECT_TRUE(WaitFor([&] { return CameraWidgetTestAccess(preview.get()).hasPicture(); }, kWait));
    preview->on_closeCamera();
}
