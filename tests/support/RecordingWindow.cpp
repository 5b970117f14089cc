/*
 * Drives whole recordings through the real main window, with a pipe source as the microphone.
 * InitRecording installs the device query and initialises the recording manager, the Open
 * functions build a window that records into a test folder, and CloseRecordingWindow ends a
 * running recording before it destroys the window. The fixture calls them in that order and feeds
 * a tone into the pipe while the suite runs. The manager is one instance shared by the tests of a
 * process, so a recording left running would reach into the next test.
 */
#include "tests/support/RecordingWindow.h"

#include <QDir>
#include <QPushButton>

#include <cstdlib>

#include "app/record/AudioCapture.h"
#include "app/record/Mp4RecordMgr.h"
#include "app/shell/MiniRecordWidget.h"
#include "app/shell/RECAreaWidget.h"
#include "app/shell/Ui_RECMainWindow.h"
#include "tests/sound/SoundTestUtil.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"
#include "tests/support/XInput.h"

namespace testsupport {

bool PipeMicQuery(pulse::ServerDevices* out, std::string* error) {
    if (!pulse::QueryDevices(out, error)) return false;
    out->defaultSource = "test_mic";
    return true;
}

void InitRecording() {
    // Set on each call, since the end of a suite clears the query; the manager below is
    // initialised once per process.
    SetAudioDeviceQuery(&PipeMicQuery);
    static const bool initialised = [] {
        CMp4RecordMgr::Instance()->InitRecordMgr();
        return true;
    }();
    (void)initialised;
}

QString FreshTestDir(const QString& name) {
    const QString dir = TestTmpDir() + QLatin1Char('/') + name;
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return dir;
}

std::unique_ptr<TestMainWindow> OpenMainWindow(const QString& dir, const QRect& area) {
    auto window = std::make_unique<TestMainWindow>();
    window->on_ShowMainWindow();
    window->SetDefaultVideoPath(dir);
    RECMainWindowTestAccess a(window.get());
    a.setQualityNumbers(10, 300, 10);
    a.recArea()->setGeometry(area);
    return window;
}

std::unique_ptr<TestMainWindow> OpenRecordingWindow(const QString& dir, const QRect& area) {
    std::unique_ptr<TestMainWindow> window = OpenMainWindow(dir, area);
    RECMainWindowTestAccess(window.get()).setNoMicContinue(true);
    return window;
}

bool OptimiseDone(TestMainWindow& window, int timeoutMs) {
    RECMainWindowTestAccess a(&window);
    // An empty optimise path counts as the end of the step, so this is true at once when no step
    // is pending.
    const bool done = WaitFor([&] { return a.optimisePath().isEmpty(); }, timeoutMs);
    Settle();
    return done;
}

bool CloseRecordingWindow(std::unique_ptr<TestMainWindow>& window) {
    // A null window counts as ended, which lets TearDown run after a SetUp that failed early.
    bool ended = true;
    if (window) {
        if (CMp4RecordMgr::Instance()->GetRecordState() != RECORD_STATE_STOPED) {
            window->EndRecordFromMiniWidget();
            ended = OptimiseDone(*window);
        }
        window->ReleaseResource();
        window.reset();
    }
    // Deletes queued while the window went down run here, not in the middle of the next test.
    FlushDeferredDeletes();
    return ended;
}

soundtest::FifoTone* RecordingWindowTest::s_tone = nullptr;

void RecordingWindowTest::SetUpTestSuite() {
    TestApp();
    // Paced in real time: longer than any suite runs.
    s_tone = new soundtest::FifoTone(440.0, 8000.0, 900000);
    s_tone->Start();
    InitRecording();
}

void RecordingWindowTest::TearDownTestSuite() {
    delete s_tone;
    s_tone = nullptr;
    SetAudioDeviceQuery(nullptr);
}

void RecordingWindowTest::SetUp() {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr);
    m_dir = FreshTestDir(QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()));
}

void RecordingWindowTest::TearDown() { EXPECT_TRUE(CloseRecordingWindow(m_window)); }

int RecordingWindowTest::State() { return CMp4RecordMgr::Instance()->GetRecordState(); }

MiniRecordWidget* RecordingWindowTest::RecordWholeScreenToMiniBarTab() {
    OpenWindow(QRect(0, 0, 1920, 1080));
    if (!WaitShown(m_window.get())) return nullptr;
    Xdotool({"mousemove", "700", "300"});
    m_window->ui->startAndPauseButton->click();
    // click() runs directly connected slots before it returns, so the state is read at once,
    // without a wait.
    if (State() != RECORD_STATE_STARTED) return nullptr;
    MiniRecordWidget* bar = RECMainWindowTestAccess(m_window.get()).miniBar();
    const bool tab = WaitFor([&] { return bar->isVisible() && bar->isCollapsed(); }, 10000) && WaitShown(bar);
    return tab ? bar : nullptr;
}

}  // namespace testsupport
