// A whole recording with a network camera, on the test Xvfb screen with the
// test PulseAudio: ffmpeg serves a red picture with a 1 kHz tone over HTTP,
// the pipe source is the microphone with a 300 Hz tone. The main window opens
// the stored camera from its camera panel (with its sound), records 10 s with
// a pause in the middle, and in the MP4 the preview's rectangle is red and
// every second of sound holds both tones. Pausing empties the camera queues.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>

#include <cmath>
#include <cstring>
#include <memory>

#include "app/core/RtmpInfoJson.h"
#include "app/record/Mp4RecordMgr.h"
#include "app/shell/RECAreaWidget.h"
#include "app/shell/Ui_RECMainWindow.h"
#include "tests/camera/CameraRecordWindow.h"
#include "tests/camera/CameraTestAccess.h"
#include "tests/ipcamera/StreamPeers.h"
#include "tests/sound/SoundTestUtil.h"
#include "tests/support/HeldPort.h"
#include "tests/support/MainWindowTestAccess.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/Screens.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"

class IPCameraWidgetTestAccess {
public:
    explicit IPCameraWidgetTestAccess(IPCameraWidget* w) : w_(w) {}
    // A backlog of n silent 20 ms packets, as a burst of the network leaves it.
    void pushBacklog(int n) {
        for (int i = 0; i < n; ++i) {
            CIPCameraFeed::Block block;
            block.data.reset(new uint8_t[1920]());
            block.length = 1920;
            block.timeStamp = 1;
            w_->m_feed.PushAudio(std::move(block));
        }
    }
    bool hasPicture() const { return w_->m_havePicture; }

private:
    IPCameraWidget* w_;
};

namespace {

using namespace testsupport;

QByteArray Output(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(120000);
    return p.readAllStandardOutput();
}

// Amplitude of the frequency f in s (Goertzel).
double Amplitude(const short* s, int n, double f) {
    const double w = 2.0 * M_PI * f / 48000.0, c = 2.0 * std::cos(w);
    double a = 0, b = 0;
    for (int i = 0; i < n; ++i) {
        const double x = s[i] + c * a - b;
        b = a;
        a = x;
    }
    const double power = a * a + b * b - c * a * b;
    return 2.0 * std::sqrt(std::max(0.0, power)) / n;
}

TEST(IPCameraRecord, TheCamerasPictureAndSoundAreRecordedWithTheMicrophone) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr);
    TestApp();
    soundtest::FifoTone tone(300.0, 8000.0, 600000);
    ASSERT_TRUE(tone.Start());
    InitRecording();

    HeldPort port;
    const std::string url = "http://127.0.0.1:" + std::to_string(port.port()) + "/cam.ts";
    ipcamtest::Child source;
    ASSERT_TRUE(source.Start({"ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                              "color=c=red:size=320x240:rate=15", "-f", "lavfi", "-i",
                              "sine=frequency=1000:sample_rate=48000", "-c:v", "libx264", "-preset", "ultrafast",
                              "-tune", "zerolatency", "-g", "15", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "1",
                              "-f", "mpegts", "-listen", "1", url}));
    ASSERT_TRUE(ipcamtest::WaitListening(port.port(), 60000));
    for (const IPCameraInfo& old : RtmpInfoJson::Instance().ReadRtmpMsg()) RtmpInfoJson::Instance().DeleteRtmpMsg(old.uid);
    IPCameraInfo camera;
    camera.uid = std::string(32, 'e');
    camera.url = url;
    camera.useVioce = true;
    camera.useTCP = true;
    camera.displayName = "cam";
    camera.width = 320;
    camera.height = 240;
    RtmpInfoJson::Instance().WriteRtmpMsg(camera);

    // The panel's network row opens the camera.
    std::unique_ptr<TestMainWindow> window;
    CameraListWidget* panel = nullptr;
    ASSERT_NO_FATAL_FAILURE(camuitest::OpenCameraRecordWindow(&window, &panel));
    TestMainWindow& w = *window;
    RECMainWindowTestAccess a(&w);
    Ui_CameraListWidget* ui = CameraListWidgetTestAccess(panel).ui();
    ui->IPButton->click();
    ASSERT_EQ(ui->IPCamListWidget->count(), 1);
    auto* row = dynamic_cast<IPCameraItem*>(ui->IPCamListWidget->item(0));
    row->switchButton()->click();
    ASSERT_EQ(CameraListWidgetTestAccess(panel).ipPreviews().size(), 1);
    IPCameraWidget* preview = CameraListWidgetTestAccess(panel).ipPreviews().first();
    ASSERT_TRUE(WaitFor([&] { return preview->GetCameraState() == 1 && preview->isVisible(); }, 60000));
    ASSERT_TRUE(WaitFor([&] { return IPCameraWidgetTestAccess(preview).hasPicture(); }, 60000));
    EXPECT_TRUE(w.IsCameraOpened());
    w.ui->cameraButton->click();
    ASSERT_TRUE(WaitFor([&] { return !panel->isVisible(); }, 10000));
    ASSERT_TRUE(WaitShown(preview));
    SaveRootScreen(QStringLiteral("ipcamera_record_screen"));
    const QRect shown = preview->geometry();

    w.ui->startAndPauseButton->click();
    ASSERT_EQ(CMp4RecordMgr::Instance()->GetRecordState(), RECORD_STATE_STARTED);
    const QString path = w.GetCurrentRecordPath();
    Spin(5000);  // the length of the first part
    // Pausing drops what the camera queued and not yet mixed.
    IPCameraWidgetTestAccess(preview).pushBacklog(40);
    w.ui->startAndPauseButton->click();
    ASSERT_TRUE(WaitFor([&] { return CMp4RecordMgr::Instance()->GetRecordState() == RECORD_STATE_PAUSED; }, 10000));
    ASSERT_TRUE(WaitFor([&] { return !preview->HasAudioData(); }, 10000));
    EXPECT_TRUE(QuietFor(500, [&] { return preview->HasAudioData(); }));  // nothing queues while paused
    w.ui->startAndPauseButton->click();
    ASSERT_TRUE(WaitFor([&] { return CMp4RecordMgr::Instance()->GetRecordState() == RECORD_STATE_STARTED; }, 10000));
    Spin(5000);  // the length of the second part
    w.ui->endRecordButton->click();
    ASSERT_TRUE(OptimiseDone(w));
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(path); }, 10000)) << path.toStdString();
    EXPECT_EQ(preview->geometry(), shown);

    // The preview's picture area is red in the recorded screen.
    const QRect capture = CaptureRectFromFrame(a.recArea()->frameGeometry());
    const QStringList wh = QString::fromUtf8(Output("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                             "stream=width,height", "-of", "csv=p=0:s=x", path}))
                               .trimmed()
                               .split('x');
    ASSERT_EQ(wh.size(), 2);
    const int vw = wh[0].toInt(), vh = wh[1].toInt();
    ASSERT_EQ(QSize(vw, vh), capture.size());
    const QRect inner = QRect(shown.x() + 14, shown.y() + 14, shown.width() - 28, shown.height() - 28)
                            .translated(-capture.topLeft());
    for (double t : {1.5, 4.0, 6.5, 9.0}) {
        const QByteArray rgb = Output("ffmpeg", {"-v", "error", "-ss", QString::number(t), "-i", path, "-frames:v", "1",
                                              "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
        ASSERT_EQ(rgb.size(), vw * vh * 3) << "t=" << t;
        double sum[3] = {0, 0, 0};
        int n = 0;
        for (int y = inner.top(); y <= inner.bottom(); ++y)
            for (int x = inner.left(); x <= inner.right(); ++x, ++n)
                for (int c = 0; c < 3; ++c) sum[c] += static_cast<uchar>(rgb[(y * vw + x) * 3 + c]);
        EXPECT_GT(sum[0] / n, 200) << "t=" << t;
        EXPECT_LT(sum[1] / n, 50) << "t=" << t;
        EXPECT_LT(sum[2] / n, 50) << "t=" << t;
    }

    // Both tones in every second of the sound.
    const QByteArray pcm = Output("ffmpeg", {"-v", "error", "-i", path, "-map", "0:a:0", "-f", "s16le", "-ac", "1",
                                          "-ar", "48000", "-"});
    const int samples = pcm.size() / 2;
    EXPECT_GE(samples, 48000 * 9);
    const short* s = reinterpret_cast<const short*>(pcm.constData());
    for (int second = 0; (second + 1) * 48000 <= samples; ++second) {
        const short* block = s + second * 48000;
        const double mic = Amplitude(block, 48000, 300), cam = Amplitude(block, 48000, 1000);
        EXPECT_GT(mic, 2000) << "second " << second;
        EXPECT_GT(cam, 1000) << "second " << second;
    }

    row->switchButton()->click();
    EXPECT_FALSE(w.IsCameraOpened());
    CloseRecordingWindow(window);
    RtmpInfoJson::Instance().DeleteRtmpMsg(camera.uid);
}

}  // namespace
