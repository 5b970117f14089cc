// A whole recording with a local camera, on the test Xvfb screen with the
// test PulseAudio: the main window opens a fake camera (red above, blue below)
// from its camera panel, records five seconds, and the preview's rectangle in
// frames decoded from the MP4 is red above and blue below: the picture is
// neither upside down nor colour-swapped on its way through the preview, the
// screen grab and the encoder.

#include <gtest/gtest.h>

#include <QDir>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>

#include <memory>

#include "app/record/Mp4RecordMgr.h"
#include "app/shell/RECAreaWidget.h"
#include "app/shell/Ui_RECMainWindow.h"
#include "media/include/CamgrabTest.h"
#include "tests/camera/CameraRecordWindow.h"
#include "tests/camera/CameraTestAccess.h"
#include "tests/sound/SoundTestUtil.h"
#include "tests/support/MainWindowTestAccess.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/Screens.h"
#include "tests/support/TestApp.h"
#include "tests/support/VideoFrames.h"
#include "tests/support/Waits.h"

using namespace testsupport;

namespace {

// Within the tolerance of the YUV 4:2:0 round trip.
bool Close(const QColor& c, int r, int g, int b) {
    const int tolerance = 40;
    return std::abs(c.red() - r) <= tolerance && std::abs(c.green() - g) <= tolerance &&
           std::abs(c.blue() - b) <= tolerance;
}

TEST(CameraRecord, FakeCameraOpenedFromThePanelIsRecordedUpright) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr);
    TestApp();
    soundtest::FifoTone tone(440.0, 8000.0, 600000);
    tone.Start();
    InitRecording();
    CamgrabSetV4l2OpsForTest(&fakev4l2::Ops());
    fakev4l2::Reset();
    fakev4l2::AddCamera(camuitest::Camera("/dev/video0", "usb-rec-cam", "Lesson Cam", {{640, 480}, {320, 240}}));

    // The camera button opens the panel; the panel's row starts the preview.
    std::unique_ptr<TestMainWindow> window;
    CameraListWidget* panel = nullptr;
    ASSERT_NO_FATAL_FAILURE(camuitest::OpenCameraRecordWindow(&window, &panel));
    TestMainWindow& w = *window;
    RECMainWindowTestAccess a(&w);
    Ui_CameraListWidget* ui = CameraListWidgetTestAccess(panel).ui();
    ASSERT_EQ(ui->localCamListWidget->count(), 1);
    ui->localCamListWidget->setCurrentRow(0);
    CameraWidget* preview = a.cameraWidget();
    ASSERT_TRUE(preview->isVisible());
    EXPECT_TRUE(w.IsCameraOpened());
    const QRect frame = a.recArea()->geometry();
    EXPECT_EQ(preview->geometry(), QRect(frame.right() - 228, frame.bottom() - 177, 208, 157));
    ASSERT_TRUE(WaitFor([&] { return CameraWidgetTestAccess(preview).hasPicture(); }, 20000));
    w.ui->cameraButton->click();  // the panel fades away again
    ASSERT_TRUE(WaitFor([&] { return !panel->isVisible(); }, 10000));
    ASSERT_TRUE(WaitShown(preview));
    SaveRootScreen(QStringLiteral("camera_record_screen"));

    w.ui->startAndPauseButton->click();
    ASSERT_EQ(CMp4RecordMgr::Instance()->GetRecordState(), RECORD_STATE_STARTED);
    const QString path = w.GetCurrentRecordPath();
    Spin(5000);  // the length of the recording
    w.ui->endRecordButton->click();
    ASSERT_TRUE(OptimiseDone(w));
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(path); }, 10000)) << path.toStdString();

    // The preview's picture area in video coordinates.
    const QRect capture = CaptureRectFromFrame(a.recArea()->frameGeometry());
    const QRect inner(preview->x() + 4, preview->y() + 4, 208 - 9, 157 - 9);
    for (double t : {1.5, 3.0, 4.5}) {
        const RgbFrame pic = DecodeRgbFrame(path, t);
        ASSERT_FALSE(pic.rgb.isEmpty()) << "no frame at " << t;
        ASSERT_EQ(QSize(pic.width, pic.height), capture.size());
        const QRect r = inner.translated(-capture.topLeft());
        const QRect top(r.left() + 20, r.top() + 10, r.width() - 40, r.height() / 2 - 20);
        const QRect bottom(r.left() + 20, r.top() + r.height() / 2 + 10, r.width() - 40, r.height() / 2 - 20);
        const QColor up = MeanColour(pic, top);
        const QColor down = MeanColour(pic, bottom);
        EXPECT_TRUE(Close(up, 255, 0, 0)) << "t=" << t << " top " << up.name().toStdString();
        EXPECT_TRUE(Close(down, 0, 0, 255)) << "t=" << t << " bottom " << down.name().toStdString();
    }

    preview->on_closeCamera();
    EXPECT_FALSE(w.IsCameraOpened());
    CloseRecordingWindow(window);
    CamgrabSetV4l2OpsForTest(nullptr);
}

}  // namespace
