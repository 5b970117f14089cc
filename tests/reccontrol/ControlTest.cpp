// The recording control without the main window: a view that records what it
// is told, the process's recording manager on the test Xvfb screen with the
// test PulseAudio. The checks of a press, the teacher wait, a whole recording
// with pause, resume, end and the optimise step, and failures told once.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "app/record/Mp4RecordMgr.h"
#include "app/shell/RecordControl.h"
#include "app/shell/RecordErrorDialog.h"
#include "tests/sound/SoundTestUtil.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"

// Writes teacher_request_ directly, which puts the control in the state of awaiting a given reply
// without a real request being made.
class RecordControlTestAccess {
public:
    explicit RecordControlTestAccess(RecordControl* c) : c_(c) {}
    void setTeacherRequest(unsigned request) { c_->teacher_request_ = request; }

private:
    // Not owned; the control must outlive this helper.
    RecordControl* c_;
};

namespace {

using namespace testsupport;

// Answers the control's questions from fields a test can set and keeps what it is told. Most
// notifications go to log as short strings in call order, so one comparison checks both content
// and sequence. Errors and optimised paths have lists of their own and do not show up in log.
class FakeView : public IRecordView {
public:
    QString VideoFolder() const override { return folder; }
    bool HasAudioDevices() const override { return audio; }
    RecordQuality Quality() const override { return {10, 300, 10, false}; }
    QRect FrameOnScreen() const override { return QRect(100, 100, 330, 250); }
    void RaiseFrame() override { Put("raise"); }
    bool OtherCheckPending() const override { return false; }
    void ShowRecordError(int kind) override { errors.push_back(kind); }
    void AskRecordWithoutMic() override { Put("ask mic"); }
    void AskTeacher(const std::vector<TeacherInfo>& teachers) override {
        Put("ask teacher " + std::to_string(teachers.size()));
    }
    void SetStartEnabled(bool enabled) override { Put(enabled ? "start on" : "start off"); }
    void PressDone() override { Put("press done"); }
    // Keeps the area without a log entry and hides nothing, so there are no widgets to hand back.
    std::vector<QWidget*> ClearRecordedArea(const QRect& area) override {
        cleared = area;
        return {};
    }
    void RestoreRecordedArea(const std::vector<QWidget*>&) override { Put("restore"); }
    void ShowRecordState(int state, bool started) override {
        Put("state " + std::to_string(state) + (started ? " started" : ""));
    }
    // Only the latest values are kept. Logging each tick would make the exact log comparisons
    // depend on timing.
    void ShowClock(qint64 ms, qint64 fileSize) override {
        lastClockMs = ms;
        lastSize = fileSize;
    }
    void ShowRecordEnded(bool empty) override { Put(empty ? "ended empty" : "ended"); }
    void ResetAfterEnd() override { Put("reset"); }
    void ShowOptimised(const QString& path) override { optimised.push_back(path); }
    void HideOptimisePanel() override { Put("hide panel"); }

    void Put(const std::string& entry) { log.push_back(entry); }

    QString folder;
    bool audio = true;
    std::vector<std::string> log;
    std::vector<int> errors;
    QRect cleared;
    // Below any real clock value, so waiting for 1000 ms cannot succeed before the first tick.
    qint64 lastClockMs = -1;
    qint64 lastSize = -1;
    std::vector<QString> optimised;
};

// The manager is one per process, so this state is shared by all controls and carries over from
// test to test unless a recording is ended.
int State() { return CMp4RecordMgr::Instance()->GetRecordState(); }

// The tone and the recording setup are made once for the suite, while each test gets its own view,
// control and folder named after the test.
class RecordControlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        TestApp();
        s_tone = new soundtest::FifoTone(440.0, 8000.0, 900000);
        s_tone->Start();
        InitRecording();
    }
    static void TearDownTestSuite() {
        delete s_tone;
        s_tone = nullptr;
        SetAudioDeviceQuery(nullptr);
    }
    void SetUp() override {
        const char* name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        m_view.folder = FreshTestDir(QString::fromUtf8(name));
        m_control = std::make_unique<RecordControl>(&m_view);
        // The control is the receiver, so Qt drops this connection when the control is destroyed,
        // although the manager lives on.
        QObject::connect(CMp4RecordMgr::Instance(), &CMp4RecordMgr::MP4FileOptimizeStoped, m_control.get(),
                         &RecordControl::OnOptimised);
        QObject::connect(m_control.get(), &RecordControl::Settled, [this] { ++m_settled; });
    }
    void TearDown() override {
        // Reached with a recording still running when an ASSERT leaves a test early. The recording
        // is ended first, then the optimise step is awaited, and only then is the control
        // destroyed, so nothing is left for the next test.
        if (State() != RECORD_STATE_STOPED) m_control->End();
        EXPECT_TRUE(WaitFor([this] { return !m_control->IsOptimising(); }, 60000));
        m_control.reset();
    }

    static soundtest::FifoTone* s_tone;
    FakeView m_view;
    std::unique_ptr<RecordControl> m_control;
    int m_settled = 0;
};

soundtest::FifoTone* RecordControlTest::s_tone = nullptr;

TEST_F(RecordControlTest, PressChecksTheFolderAndTheMicrophoneBeforeItSwitches) {
    struct Case {
        const char* name;
        bool folderExists;
        bool audio;
        std::vector<std::string> log;
        std::vector<int> errors;
    };
    // Both presses raise the frame first. A missing folder is reported as an error, a missing
    // microphone leads to a question, and neither starts a recording.
    const std::vector<Case> cases = {
        {"no folder", false, true, {"raise"}, {RECORD_ERROR_FOLDER_MISSING}},
        {"no microphone", true, false, {"raise", "ask mic"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own view and control instead of the fixture's. The view is declared
        // first because the control keeps a pointer to it and must be destroyed before it.
        FakeView view;
        view.folder = c.folderExists ? m_view.folder : m_view.folder + QStringLiteral("/missing");
        view.audio = c.audio;
        RecordControl control(&view);
        control.Press();
        EXPECT_EQ(view.log, c.log);
        EXPECT_EQ(view.errors, c.errors);
        EXPECT_EQ(State(), RECORD_STATE_STOPED);
        EXPECT_FALSE(control.HasClock());
    }
}

TEST_F(RecordControlTest, OnlyTheAwaitedTeacherReplyGoesOn) {
    RecordControlTestAccess(m_control.get()).setTeacherRequest(7);
    EXPECT_TRUE(m_control->IsCheckPending());
    // A reply numbered 6 while 7 is awaited is stale: it tells the view nothing and leaves the
    // wait in place.
    m_control->OnTeacherListReady(6, {TeacherInfo{}});
    EXPECT_TRUE(m_view.log.empty());
    EXPECT_TRUE(m_control->IsCheckPending());

    m_control->OnTeacherListReady(7, {TeacherInfo{}, TeacherInfo{}});
    // The matching reply ends the wait, enables the start button again and then asks with both
    // teachers. Recording does not start until that question is answered.
    EXPECT_EQ(m_view.log, (std::vector<std::string>{"start on", "ask teacher 2"}));
    EXPECT_FALSE(m_control->IsCheckPending());
    EXPECT_EQ(State(), RECORD_STATE_STOPED);

    // A dropped wait lets a late reply do nothing.
    RecordControlTestAccess(m_control.get()).setTeacherRequest(8);
    m_control->DropTeacherWait();
    // Cleared after the drop, so only what the late reply causes is checked.
    m_view.log.clear();
    m_control->OnTeacherListReady(8, {TeacherInfo{}});
    EXPECT_TRUE(m_view.log.empty());
}

TEST_F(RecordControlTest, WholeRecordingIsSwitchedEndedOptimisedAndListed) {
    // Starts recording directly, without the question about the microphone that Press would ask.
    m_control->ContinueWithoutMic();
    ASSERT_EQ(State(), RECORD_STATE_STARTED) << m_view.log.size();
    EXPECT_EQ(m_view.log, (std::vector<std::string>{"state 1 started", "press done"}));
    // The frame is the one FakeView reports from FrameOnScreen; the two rectangles must be changed
    // together.
    EXPECT_EQ(m_view.cleared, CaptureRectFromFrame(QRect(100, 100, 330, 250)));
    // Taken while the recording runs, because the checks after End still need the path.
    const QString path = m_control->CurrentPath();
    EXPECT_TRUE(path.startsWith(m_view.folder + QLatin1Char('/'))) << path.toStdString();
    ASSERT_TRUE(WaitFor([this] { return m_view.lastClockMs >= 1000; }, 20000));

    m_view.log.clear();
    // The same call pauses a running recording and resumes a paused one. The resume logs "state 1"
    // without " started", which marks only the first start.
    m_control->StartOrPause(QString());
    EXPECT_EQ(State(), RECORD_STATE_PAUSED);
    m_control->StartOrPause(QString());
    EXPECT_EQ(State(), RECORD_STATE_STARTED);
    EXPECT_EQ(m_view.log, (std::vector<std::string>{"state 2", "state 1"}));
    // Waits until data has reached the disk and the view has been told a size, so the recording is
    // not empty when it ends.
    ASSERT_TRUE(WaitFor([&] { return QFileInfo(path).size() > 0 && m_view.lastSize > 0; }, 20000));

    m_view.log.clear();
    m_control->End();
    // End stops the recording before it returns, but the optimise step goes on afterwards; Settled
    // marks its finish.
    EXPECT_EQ(State(), RECORD_STATE_STOPED);
    EXPECT_FALSE(m_control->HasClock());
    EXPECT_FALSE(m_control->IsNoMicContinue());
    EXPECT_EQ(m_view.log, (std::vector<std::string>{"ended"}));
    EXPECT_TRUE(m_control->IsOptimising());
    ASSERT_TRUE(WaitFor([this] { return m_settled == 1; }, 60000));
    EXPECT_EQ(m_view.optimised, (std::vector<QString>{path}));
    EXPECT_TRUE(QFileInfo::exists(path));
    // The optimised copy uses the recording's path plus a second ".mp4", as in a.mp4.mp4, and must
    // be gone once the step has settled.
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".mp4")));
    EXPECT_TRUE(m_view.errors.empty());
}

TEST_F(RecordControlTest, FailureEndsTheRunningRecordingAndIsToldOnce) {
    m_control->ContinueWithoutMic();
    ASSERT_EQ(State(), RECORD_STATE_STARTED);
    ASSERT_TRUE(WaitFor([this] { return m_view.lastClockMs >= 1000; }, 20000));
    m_view.log.clear();
    // Calls the failure handler directly, so no real write error is needed. The handler ends the
    // recording itself, and the view is then reset.
    m_control->OnFailed(RECORD_FAIL_NEXT_FILE);
    EXPECT_EQ(State(), RECORD_STATE_STOPED);
    EXPECT_EQ(m_view.log, (std::vector<std::string>{"ended", "reset"}));
    // A second failure of another kind arrives after the recording has stopped and must add
    // nothing to the log.
    m_control->OnFailed(RECORD_FAIL_WRITE);
    EXPECT_EQ(m_view.log.size(), 2u);
    ASSERT_TRUE(WaitFor([this] { return m_settled == 1; }, 60000));
    // Checked after settling, so an error told late would be seen too. Only the first failure
    // appears, translated from its RECORD_FAIL value to the matching RECORD_ERROR one.
    EXPECT_EQ(m_view.errors, std::vector<int>{RECORD_ERROR_NEXT_FILE});
}

}  // namespace
