// The floating network-camera preview under Xvfb: its size and place, menu
// rows, the sound gate, the bounded queues, the picture turn, the drag and
// resize limits, and the preview live against ffmpeg over HTTP and a listener
// that never answers (screenshots in test-tmp/screens).

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QWidgetAction>

#include <memory>
#include <string>

#include "app/camera/CameraListWidget.h"
#include "app/camera/IPCameraWidget.h"
#include "app/shell/RECAreaWidget.h"
#include "app/widgets/MyWidgetAction.h"
#include "tests/ipcamera/StreamPeers.h"
#include "tests/support/HeldPort.h"
#include "tests/support/Screens.h"
#include "tests/support/ShellPortStub.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"

class IPCameraWidgetTestAccess {
public:
    explicit IPCameraWidgetTestAccess(IPCameraWidget* w) : w_(w) {}
    // Finds the row whose action carries the widget recorded as checked, by comparing pointers.
    // The result is -1 when no row matches, as after a 800 x 600 start.
    int checkedRow() const {
        for (int i = 0; i < IPCameraWidget::kResolutionCount; ++i)
            if (w_->m_menuRows[i]->defaultWidget() == w_->m_checkedRow) return i;
        return -1;
    }
    bool stopFlag() const { return w_->m_feed.Stopped(); }
    size_t videoCount() { return w_->m_feed.m_video.Lock()->size(); }
    // Needs at least one queued frame, because front() on an empty container is undefined.
    uint32_t frontVideoStamp() { return w_->m_feed.m_video.Lock()->front().timeStamp; }
    size_t audioCount() { return w_->m_feed.m_sound.Lock()->blocks.size(); }
    // Puts a zeroed block straight into the feed, past OnAudioFrameData, which keeps nothing while
    // no recording runs. The block owns its bytes, so it is moved in.
    void pushAudio(uint32_t stamp) {
        CIPCameraFeed::Block block;
        block.data.reset(new uint8_t[1920]());
        block.length = 1920;
        block.timeStamp = stamp;
        w_->m_feed.PushAudio(std::move(block));
    }
    // Has to run before render() when no stream has been started, since the frame is copied into
    // this buffer.
    void allocFrameBuffer() { w_->m_feed.EnsureFrameBuffer(); }
    int render(const uint8_t* data, int length, int w, int h) { return w_->m_feed.RenderVideoFrame(data, length, w, h); }
    // The deep copy keeps the returned image unchanged when a later frame is rendered.
    QImage frameImage() const { return w_->m_feed.m_frameImage.copy(); }
    bool hasPicture() const { return w_->m_havePicture; }
    QImage picture() const { return w_->m_picture; }
    void setDirection(int d) { w_->m_direction = d; }
    void startLoading() { w_->on_startLoading(); }
    void endLoading() { w_->on_endLoading(); }
    QMenu* menu() const { return w_->m_settingsMenu; }
    void openSettings() { w_->on_openSettings(); }
    QRect available() const { return w_->m_availableArea; }

private:
    IPCameraWidget* w_;
};

namespace {

using namespace testsupport;
// Upper limit for each wait. It must stay above IPCameraWidget::kOpenTimeoutMs, because the
// silent-camera test sits through that whole timeout.
constexpr int kWait = 60000;

class IPCameraPreview : public ::testing::Test {
protected:
    // Qt requires the application object to exist before the first widget is constructed in SetUp.
    static void SetUpTestSuite() { TestApp(); }
    void SetUp() override {
        // A fatal failure here skips the test body but not TearDown, which then only resets empty
        // pointers.
        ASSERT_NE(std::getenv("DISPLAY"), nullptr);
        m_area = std::make_unique<RECAreaWidget>(nullptr);
        m_area->setGeometry(100, 80, 800, 600);
        // Set before the preview is built, so the shell it receives already knows the frame area.
        m_shell.area = m_area.get();
        m_preview = std::make_unique<IPCameraWidget>(nullptr, &m_shell);
    }
    void TearDown() override {
        // The preview goes first, while the frame area its shell points to still exists. Deletions
        // that Qt postponed are flushed last, so they don't run during the next test.
        m_preview.reset();
        m_area.reset();
        FlushDeferredDeletes();
    }
    IPCameraWidgetTestAccess Access() { return IPCameraWidgetTestAccess(m_preview.get()); }

    // sendEvent delivers synchronously, so a test can check the geometry on the next line. The
    // local position is worked out anew for each event because the window itself moves during a
    // drag.
    void Press(const QPoint& global) {
        QMouseEvent e(QEvent::MouseButtonPress, m_preview->mapFromGlobal(global), global, Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_preview.get(), &e);
    }
    void Move(const QPoint& global) {
        // A move event names no button as its cause. The held left button appears only in the
        // second, "buttons" argument, which is what marks the move as a drag.
        QMouseEvent e(QEvent::MouseMove, m_preview->mapFromGlobal(global), global, Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(m_preview.get(), &e);
    }

    // The preview is given this object's address, so it is declared first and destroyed last.
    testsupport::ShellPortStub m_shell;
    std::unique_ptr<RECAreaWidget> m_area;
    std::unique_ptr<IPCameraWidget> m_preview;
};

TEST_F(IPCameraPreview, TakesItsShapeFromTheAskedSizeInsideTheFramesCorner) {
    struct Case {
        // A row of -1 means the size has no menu entry. Such a size is still accepted: 800 x 600
        // shapes the window and is returned by GetNeedWH like the others.
        int w, h, windowH, row;
    } cases[] = {{640, 480, 157, 3}, {1280, 720, 120, 4}, {800, 600, 157, -1}, {192, 144, 157, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        IPCameraWidget preview(nullptr, &m_shell);
        preview.InitIPCamera(c.w, c.h);
        EXPECT_EQ(preview.size(), QSize(208, c.windowH));
        const QRect frame = m_area->geometry();
        // The gap to the frame's corner is 20 pixels. With the frame at x 100 and 800 wide the
        // right side is 899, so a 208-wide preview starts at x 671.
        EXPECT_EQ(preview.x() + preview.width() + 20, frame.x() + frame.width() - 1);
        EXPECT_EQ(preview.y() + preview.height() + 20, frame.y() + frame.height() - 1);
        EXPECT_EQ(IPCameraWidgetTestAccess(&preview).checkedRow(), c.row);
        EXPECT_EQ(preview.GetNeedWH(), std::make_pair(c.w, c.h));
        // -1 is the state before any start.
        EXPECT_EQ(preview.GetCameraState(), -1);
    }
    EXPECT_NE(ipcamtest::ReadOwnLog().find("IPCameraWidget::checkMenuItem() not find item width=800, height=600"),
              std::string::npos);
}

TEST_F(IPCameraPreview, TheCheckedRowRestartsNothingAndAnotherRowChangesTheShape) {
    m_preview->InitIPCamera(640, 480);
    m_preview->checkMenuItemOnResChanged(640, 480);
    EXPECT_FALSE(Access().stopFlag());  // no stop, so no restart
    EXPECT_EQ(Access().checkedRow(), 3);

    m_preview->checkMenuItemOnResChanged(800, 600);  // not a row: nothing
    EXPECT_EQ(Access().checkedRow(), 3);
    EXPECT_FALSE(Access().stopFlag());

    // A change of resolution keeps the height and derives the width, the opposite of InitIPCamera,
    // which keeps the width at 208. From a height of 157: 149 * 1280 / 720 + 8 = 272.9, cut to
    // 272.
    const int height = m_preview->height();
    m_preview->checkMenuItemOnResChanged(1280, 720);
    EXPECT_TRUE(Access().stopFlag());
    EXPECT_EQ(Access().checkedRow(), 4);
    EXPECT_EQ(m_preview->GetNeedWH(), std::make_pair(1280, 720));
    EXPECT_EQ(m_preview->height(), height);
    EXPECT_EQ(m_preview->width(), static_cast<int>((height - 8) * (1280.f / 720.f) + 8));
}

TEST(IPCameraRules, FramesWaitOnlyWhileAheadOfTheRecordedSound) {
    struct Case {
        uint32_t frame, audio;
        // A frame waits only when its stamp is 1 to 100000 above the sound's; a larger lead counts
        // as unrelated and doesn't wait. A sound stamp of 0 never holds a frame. The last pair
        // shows a plain comparison: 10 is below 0xFFFFFFF0, although the wrapped difference would
        // be just 26.
        bool waits;
    } cases[] = {{5000, 5000, false}, {4000, 5000, false}, {5001, 5000, true},  {105000, 5000, true},
                 {105001, 5000, false}, {7000, 0, false},  {0, 5000, false},   {10, 0xFFFFFFF0u, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(CIPCameraFeed::FrameAheadOfSound(c.frame, c.audio), c.waits) << c.frame << " vs " << c.audio;
    }
}

TEST_F(IPCameraPreview, QueuesKeepTheNewestFiftyAndSoundOnlyWhileRecording) {
    uint8_t frame[12] = {};
    // The 51st frame pushes out the oldest, so 50 remain and the front stamp is 2.
    for (uint32_t stamp = 1; stamp <= 51; ++stamp) m_preview->OnVideoFrameData(frame, 12, 2, 2, stamp);
    EXPECT_EQ(Access().videoCount(), 50u);
    EXPECT_EQ(Access().frontVideoStamp(), 2u);
    // A null frame is ignored and must not push out a queued one.
    m_preview->OnVideoFrameData(nullptr, 12, 2, 2, 52);
    EXPECT_EQ(Access().videoCount(), 50u);

    uint8_t sound[1920] = {};
    m_preview->OnAudioFrameData(sound, sizeof sound, 1, 48000, 20);  // no recording runs
    EXPECT_FALSE(m_preview->HasAudioData());

    for (uint32_t stamp = 1; stamp <= 51; ++stamp) Access().pushAudio(stamp * 20);
    EXPECT_EQ(Access().audioCount(), 50u);
    auto front = m_preview->FrontAudioData();
    ASSERT_NE(front.first, nullptr);
    EXPECT_EQ(front.second, 1920);
    m_preview->PopAudioData();
    EXPECT_EQ(Access().audioCount(), 49u);
    m_preview->ClearAudioData();
    EXPECT_FALSE(m_preview->HasAudioData());
    EXPECT_EQ(m_preview->FrontAudioData().first, nullptr);
    // Popping an empty queue must be harmless.
    m_preview->PopAudioData();  // nothing to remove
}

TEST_F(IPCameraPreview, AnOddHeightFrameComesOutTopDownWithRedFirst) {
    m_preview->InitIPCamera(640, 480);
    Access().allocFrameBuffer();
    // Bottom-up BGR, 2 x 3: the block's rows are picture rows 2, 1, 0.
    const uint8_t bgr[] = {30, 20, 10, 31, 21, 11,  // picture row 2
                           60, 50, 40, 61, 51, 41,  // row 1
                           90, 80, 70, 91, 81, 71};  // row 0
    ASSERT_EQ(Access().render(bgr, sizeof bgr, 2, 3), 0);
    const QImage image = Access().frameImage();
    ASSERT_EQ(image.size(), QSize(2, 3));
    EXPECT_EQ(image.pixel(0, 0), qRgb(70, 80, 90));
    EXPECT_EQ(image.pixel(1, 0), qRgb(71, 81, 91));
    EXPECT_EQ(image.pixel(0, 1), qRgb(40, 50, 60));
    EXPECT_EQ(image.pixel(1, 1), qRgb(41, 51, 61));
    EXPECT_EQ(image.pixel(0, 2), qRgb(10, 20, 30));
    // Handed to the GUI thread, scaled to the picture area.
    ASSERT_TRUE(WaitFor([&] { return Access().hasPicture(); }, kWait));
    EXPECT_EQ(Access().picture().size(), m_preview->size() - QSize(8, 8));
    // A frame larger than the buffer, or shorter than its size says, is not copied.
    EXPECT_EQ(Access().render(bgr, sizeof bgr, 4000, 4000), 0);
    EXPECT_EQ(Access().render(bgr, sizeof bgr, 20, 20), 0);
    EXPECT_EQ(Access().frameImage().size(), QSize(2, 3));
}

TEST_F(IPCameraPreview, DraggingAndResizingStayInsideTheAvailableArea) {
    m_preview->InitIPCamera(640, 480);
    m_preview->show();
    ASSERT_TRUE(WaitFor([&] { return m_preview->isVisible(); }, kWait));
    const QRect a = Access().available();
    const QPoint start = m_preview->frameGeometry().center();
    // Direction 8 moves the whole window. It is set by hand because no hover precedes the press.
    Access().setDirection(8);
    Press(start);
    Move(QPoint(start.x(), a.bottom() + 500));
    EXPECT_EQ(m_preview->y(), a.bottom() - 24);
    // Same drag, without a new press. A strip of 24 pixels stays reachable: at a width of 208 the
    // leftmost x is a.left() - 184, which puts the right side at a.left() + 24.
    Move(QPoint(a.left() - 2000, start.y()));
    EXPECT_EQ(m_preview->x(), a.left() + 4 - m_preview->width() + 20);

    m_preview->move(a.left() + 50, a.top() + 50);
    const QRect before = m_preview->frameGeometry();
    Access().setDirection(3);  // right edge
    Press(before.topRight());
    // The pointer lies beyond the right side of the area. The resize is refused outright, leaving
    // the geometry as it was, not cut to the largest width that fits.
    Move(QPoint(before.left() + a.width() + 10, before.top() + 10));
    EXPECT_EQ(m_preview->frameGeometry(), before);
    Move(QPoint(before.left() + 300, before.top() + 10));
    EXPECT_EQ(m_preview->width(), 300);
    // The height follows the picture's ratio without the border: 292 / 1.333 + 8 is about 227.
    EXPECT_EQ(m_preview->height(), static_cast<int>((300 - 8) / (640.f / 480.f) + 8));
}

TEST_F(IPCameraPreview, AStopCodeBreaksAVisiblePreviewAndFailsAHiddenOne) {
    m_preview->InitIPCamera(640, 480);
    m_preview->SetCameraUid("0123456789abcdef0123456789abcdef");
    QSignalSpy failed(m_preview.get(), &IPCameraWidget::openFailed);
    QSignalSpy broke(m_preview.get(), &IPCameraWidget::cameraBreak);
    // The same code gives two outcomes, chosen by visibility: a hidden preview reports openFailed
    // and state 2, a visible one reports cameraBreak, state 3 and hides.
    m_preview->OnStopCamera(-3);
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(broke.count(), 0);
    EXPECT_EQ(m_preview->GetCameraState(), 2);

    m_preview->show();
    ASSERT_TRUE(WaitFor([&] { return m_preview->isVisible(); }, kWait));
    m_preview->OnStopCamera(-3);
    EXPECT_EQ(broke.count(), 1);
    EXPECT_EQ(m_preview->GetCameraState(), 3);
    EXPECT_TRUE(WaitFor([&] { return !m_preview->isVisible(); }, kWait));
}

TEST_F(IPCameraPreview, ShowsTheHttpCameraAndBreaksWhenItDies) {
    HeldPort port;
    ASSERT_GT(port.port(), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(port.port()) + "/cam.ts";
    std::vector<std::string> args = ipcamtest::SourceArgs(640, 480, 15, "mpegts", url);
    // Inserted before the last argument, because ffmpeg applies options to the file or URL that
    // follows them.
    args.insert(args.end() - 1, {"-listen", "1"});
    ipcamtest::Child ffmpeg;
    ASSERT_TRUE(ffmpeg.Start(args));
    // Without this wait the preview could connect before ffmpeg listens and be refused.
    ASSERT_TRUE(ipcamtest::WaitListening(port.port(), kWait));

    m_preview->InitIPCamera(640, 480);
    // The spies are attached before the start so that no signal is missed. With the third argument
    // of StartIPCamera true, success arrives on the test signal and the ordinary one stays silent.
    QSignalSpy opened(m_preview.get(), &IPCameraWidget::testOpenSucccess);
    QSignalSpy realOpened(m_preview.get(), &IPCameraWidget::openSucccess);
    QSignalSpy broke(m_preview.get(), &IPCameraWidget::cameraBreak);
    m_preview->StartIPCamera(url, true, true, "teacher", "s3cret");
    // Opening is asynchronous, so the state is still 0 here and becomes 1 once the stream is open.
    EXPECT_EQ(m_preview->GetCameraState(), 0);
    ASSERT_TRUE(WaitFor([&] { return opened.count() == 1 && m_preview->isVisible(); }, kWait));
    EXPECT_EQ(realOpened.count(), 0);
    EXPECT_EQ(m_preview->GetCameraState(), 1);
    ASSERT_TRUE(WaitFor([&] { return Access().hasPicture(); }, kWait));
    WaitShown(m_preview.get());
    const QImage shot = SaveScreen(m_preview.get(), "ipcamera-picture");
    // testsrc2 is colourful: the picture area is not the black of no frame.
    const QColor centre = shot.pixelColor(shot.width() / 2, shot.height() / 2);
    EXPECT_GT(centre.red() + centre.green() + centre.blue(), 60);

    m_preview->setFocus();
    Access().openSettings();
    ASSERT_TRUE(WaitFor([&] { return Access().menu()->isVisible(); }, kWait));
    WaitShown(Access().menu());
    SaveScreen(Access().menu(), "ipcamera-menu");
    Access().menu()->hide();

    Access().startLoading();
    Settle();
    SaveScreen(m_preview.get(), "ipcamera-loading");
    Access().endLoading();

    // Ending the source while the preview is visible must count as a break, not as a failed open.
    ffmpeg.Stop();
    ASSERT_TRUE(WaitFor([&] { return broke.count() == 1; }, kWait));
    EXPECT_EQ(m_preview->GetCameraState(), 3);
    EXPECT_TRUE(WaitFor([&] { return !m_preview->isVisible(); }, kWait));
    m_preview->StopIPCamera();

    const std::string log = ipcamtest::ReadOwnLog();
    // The two expected entries show that the log really covers this start, which gives the absence
    // of the user name and password below its meaning.
    EXPECT_NE(log.find("CLmStreamcam::StartCamera() open " + url), std::string::npos);
    EXPECT_NE(log.find("IPCameraWidget::OnStartCamera() OnStartCamera iErrorCode=0"), std::string::npos);
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
    EXPECT_EQ(log.find("teacher"), std::string::npos);
}

TEST_F(IPCameraPreview, ACameraThatNeverAnswersFailsTenSecondsAfterTheStart) {
    ipcamtest::SilentListener silent;
    ASSERT_GT(silent.port(), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/cam.ts";
    // Two widgets wait on the same listener at once, so both signal paths are checked within one
    // timeout. Only the third StartIPCamera argument differs: true yields testOpenFailed, false
    // yields openFailed.
    IPCameraWidget stored(nullptr, &m_shell);
    stored.InitIPCamera(640, 480);
    stored.SetCameraUid("0123456789abcdef0123456789abcdef");
    m_preview->InitIPCamera(640, 480);
    QSignalSpy testFailed(m_preview.get(), &IPCameraWidget::testOpenFailed);
    QSignalSpy failed(&stored, &IPCameraWidget::openFailed);
    QElapsedTimer clock;
    // Started before either open, so the measured time can't come out shorter than the timeout
    // itself.
    clock.start();
    m_preview->StartIPCamera(url, false, true, nullptr, nullptr);
    stored.StartIPCamera(url, false, false, nullptr, nullptr);
    ASSERT_TRUE(WaitFor([&] { return testFailed.count() == 1 && failed.count() == 1; }, kWait));
    EXPECT_GE(clock.elapsed(), IPCameraWidget::kOpenTimeoutMs);
    EXPECT_EQ(m_preview->GetCameraState(), 2);
    EXPECT_EQ(stored.GetCameraState(), 2);
    EXPECT_FALSE(m_preview->isVisible());
}

}  // namespace
