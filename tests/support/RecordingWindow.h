#pragma once

// The main window as the recording tests set it up on the test display with
// the test PulseAudio: the pipe source as the microphone of recordings, the
// recording manager started, a window recording into a folder of the test,
// and its end, a recording still running finished first. The fixture puts
// them together for suites of whole recordings.

#include <gtest/gtest.h>

#include <QRect>
#include <QString>

#include <memory>
#include <string>

#include "platform/pulse/PulseAudio.h"
#include "tests/support/MainWindowTestAccess.h"

class MiniRecordWidget;

namespace soundtest {
class FifoTone;
}

namespace testsupport {

// The server's devices with the test server's pipe source "test_mic" as the
// default source.
bool PipeMicQuery(pulse::ServerDevices* out, std::string* error);

// The pipe source as the device query of recordings; the recording manager
// initialised on the first call.
void InitRecording();

// TestTmpDir()/name, emptied.
QString FreshTestDir(const QString& name);

// A main window shown, recording into dir at 10 fps (quality 300 of a
// standard 10 fps), its recording area at area.
std::unique_ptr<TestMainWindow> OpenMainWindow(const QString& dir, const QRect& area);
// The same, recording without asking when there is no microphone.
std::unique_ptr<TestMainWindow> OpenRecordingWindow(const QString& dir, const QRect& area);

// Waits for the optimise step of the window's last recording, then serves
// what it posted; false when it did not end within timeoutMs.
bool OptimiseDone(TestMainWindow& window, int timeoutMs = 60000);

// Ends a recording still running (false when its optimise step did not
// end), releases the window's resources and deletes it.
bool CloseRecordingWindow(std::unique_ptr<TestMainWindow>& window);

// Whole recordings through the main window: per suite the application, the
// recording set-up and a tone into the pipe source; per test the display and
// the sound server required, a folder named after the test, the window of
// OpenWindow closed at the end.
class RecordingWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    void OpenWindow(const QRect& area) { m_window = OpenRecordingWindow(m_dir, area); }
    // The optimise step of the last recording ends (a failure when not).
    void WaitOptimised() { EXPECT_TRUE(OptimiseDone(*m_window)); }
    static int State();
    // The whole screen recorded (the window of OpenWindow), started with the
    // pointer away from the screen's edges; the mini bar once it is shown
    // folded to its tab at an edge, null when the recording or the tab did
    // not come.
    MiniRecordWidget* RecordWholeScreenToMiniBarTab();

    QString m_dir;
    std::unique_ptr<TestMainWindow> m_window;

private:
    static soundtest::FifoTone* s_tone;
};

}  // namespace testsupport
