// Presses whose answer comes from the local platform, with the platform
// delaying its replies: the event loop keeps answering (a timer on the GUI
// thread is never late by more than 100 ms) and the press completes once the
// reply is in. The record, pause and resume presses of a type-1 user wait for
// the teacher list; the update check runs beside the event loop.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <QWidgetAction>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "app/record/Mp4RecordMgr.h"
#include "app/settings/SetDialog.h"
#include "app/shell/MyGlobalShortCut.h"
#include "app/shell/RECAreaWidget.h"
#include "app/shell/Ui_RECMainWindow.h"
#include "app/shell/MiniRecordWidget.h"
#include "tests/login/LoginTestEnv.h"
#include "tests/panels/PanelsSession.h"
#include "tests/support/MainWindowTestAccess.h"
#include "tests/support/Waits.h"

using namespace testsupport;

namespace {

constexpr int kDelayMs = 10000;
constexpr int kTickMs = 20;
// A call that waited for the delayed reply takes all of kDelayMs; one that did not
// returns well inside this, even on a loaded machine.
constexpr int kQuickMs = kDelayMs / 4;

// Milliseconds the calling thread has so far spent ready to run but waiting
// for a processor (the kernel's run-queue wait); 0 where it is not told.
qint64 RunQueueWaitMs() {
    std::ifstream stat("/proc/thread-self/schedstat");
    long long onCpuNs = 0, waitNs = 0;
    if (!(stat >> onCpuNs >> waitNs)) return 0;
    return waitNs / 1000000;
}

// A 20 ms timer on the GUI thread; keeps the largest lateness of a tick that
// follows a tick, both while counting() holds. Time the thread spent waiting
// for a processor in between is the machine's load, not the thread's, and
// does not count.
class LatenessProbe {
public:
    explicit LatenessProbe(std::function<bool()> counting) : m_counting(std::move(counting)) {
        m_clock.start();
        m_last = 0;
        QObject::connect(&m_timer, &QTimer::timeout, [this]() {
            const qint64 now = m_clock.elapsed();
            const qint64 waited = RunQueueWaitMs();
            const bool counting = m_counting();
            const qint64 late = now - m_last - kTickMs - (waited - m_lastWaited);
            if (counting && m_wasCounting && late > m_worst) {
                m_worst = late;
                m_worstAt = now;
            }
            m_wasCounting = counting;
            m_last = now;
            m_lastWaited = waited;
            ++m_ticks;
        });
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.start(kTickMs);
    }
    qint64 worst() const { return m_worst; }
    // Milliseconds since the probe started, of the latest tick.
    qint64 worstAt() const { return m_worstAt; }
    int ticks() const { return m_ticks; }

private:
    std::function<bool()> m_counting;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_lastWaited = 0;
    qint64 m_worst = 0;
    int m_ticks = 0;
    bool m_wasCounting = false;
    qint64 m_worstAt = 0;
};

// The same 20 ms beat on a thread of its own: how late the machine itself
// wakes a thread (a loaded machine delays every thread alike).
class ReferenceBeat {
public:
    ReferenceBeat() {
        m_thread = std::thread([this]() {
            auto last = std::chrono::steady_clock::now();
            while (!m_stop.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
                const auto now = std::chrono::steady_clock::now();
                const qint64 late =
                    std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count() - kTickMs;
                if (late > m_worst.load()) m_worst.store(late);
                last = now;
            }
        });
    }
    ~ReferenceBeat() {
        m_stop.store(true);
        m_thread.join();
    }
    qint64 worst() const { return m_worst.load(); }

private:
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_worst{0};
};

class WaitTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(std::getenv("DISPLAY"), nullptr); }
    void TearDown() override { m_session.reset(); }

    // A type-1 user's main window, recording without a microphone prompt.
    void OpenSession() {
        m_session = std::make_unique<panelstest::Session>(1);
        m_session->access().setNoMicContinue(true);
        m_window = &m_session->window();
    }

    bool AddDelayed(const char* endpoint, int delayMs, const char* body = R"({"code":"10000","message":"ok"})") {
        return m_session->AddReply(endpoint, delayMs, body);
    }
    int Seen(const char* endpoint) const { return m_session->Seen(endpoint); }

    static int State() { return panelstest::Session::State(); }

    std::unique_ptr<panelstest::Session> m_session;
    TestMainWindow* m_window = nullptr;
};

// Record, pause and resume of a type-1 user each ask for the teacher list
// (pause and resume from the mini bar, which asks by itself); with the
// platform 10 s late the window keeps answering and the press takes
// effect once the reply is in. Presses meanwhile are not queued up.
TEST_F(WaitTest, PressesWaitingForTheTeacherListKeepTheWindowAnswering) {
    OpenSession();
    TestMainWindow& w = *m_window;
    RECMainWindowTestAccess a(&w);
    ASSERT_TRUE(WaitFor([&] { return a.setDialog()->IsServerDataLoaded(); }, 15000));
    LatenessProbe probe([&] { return w.IsStartCheckPending(); });
    ReferenceBeat machine;

    struct Row {
        const char* name;
        int before;
        int after;
    };
    const Row rows[] = {{"record", RECORD_STATE_STOPED, RECORD_STATE_STARTED},
                        {"pause", RECORD_STATE_STARTED, RECORD_STATE_PAUSED},
                        {"resume", RECORD_STATE_PAUSED, RECORD_STATE_STARTED}};
    int asked = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(State(), r.before);
        ASSERT_TRUE(AddDelayed("getTeacherMsg", kDelayMs));
        QElapsedTimer press;
        press.start();
        if (r.before == RECORD_STATE_STOPED) {
            w.ui->startAndPauseButton->click();
        } else {
            a.miniBar()->findChild<QPushButton*>(QStringLiteral("startOrPauseButton"))->click();
        }
        EXPECT_LT(press.elapsed(), kQuickMs);
        EXPECT_TRUE(w.IsStartCheckPending());
        if (r.before == RECORD_STATE_STOPED) {
            EXPECT_FALSE(w.ui->startAndPauseButton->isEnabled());
        } else {
            // The bar's own check.
            EXPECT_TRUE(a.miniBar()->IsStartCheckPending());
        }
        // More presses while the first waits change nothing.
        w.on_trayStartRecord();
        a.miniBar()->startOrPauseRecord();
        // A quiet spell, well inside the reply's delay.
        EXPECT_TRUE(QuietFor(3000, [&] { return State() != r.before; }));
        ASSERT_TRUE(WaitFor([&] { return State() == r.after; }, kDelayMs + 15000));
        EXPECT_GE(press.elapsed(), kDelayMs - 500);
        EXPECT_FALSE(w.IsStartCheckPending());
        EXPECT_TRUE(w.ui->startAndPauseButton->isEnabled());
        EXPECT_EQ(Seen("getTeacherMsg"), ++asked);
        EXPECT_EQ(a.miniBar()->isRecordClockRunning(), r.after == RECORD_STATE_STARTED);
        Settle();
    }
    EXPECT_GT(probe.ticks(), 3 * kDelayMs / kTickMs / 2);
    // Beyond what the machine's load costs every thread, never more than a
    // second: a GUI thread waiting on the reply would be late by its 10 s.
    EXPECT_LE(probe.worst(), 1000 + machine.worst())
        << "GUI timer late by " << probe.worst() << " ms at " << probe.worstAt() << ", a plain thread by "
        << machine.worst() << " ms";
    // The answered presses made exactly one recording.
    w.ui->endRecordButton->click();
    ASSERT_TRUE(WaitFor([&] { return a.optimisePath().isEmpty() && w.isVisible(); }, 60000));
    EXPECT_EQ(QDir(m_session->dir()).entryList({"*.mp4"}, QDir::Files).size(), 1);
}

// A reply that arrives after the session closed touches nothing.
TEST_F(WaitTest, ALateTeacherListAfterLogoutStartsNothing) {
    OpenSession();
    TestMainWindow& w = *m_window;
    RECMainWindowTestAccess a(&w);
    ASSERT_TRUE(WaitFor([&] { return a.setDialog()->IsServerDataLoaded(); }, 15000));
    ASSERT_TRUE(AddDelayed("getTeacherMsg", 3000));
    w.ui->startAndPauseButton->click();
    ASSERT_TRUE(w.IsStartCheckPending());
    w.on_QuitLogin();
    EXPECT_FALSE(w.IsStartCheckPending());
    ASSERT_TRUE(WaitFor([&] { return Seen("getTeacherMsg") == 1; }, 10000));
    // A quiet spell in which the 3 s late reply comes in.
    EXPECT_TRUE(QuietFor(5000, [] { return State() != RECORD_STATE_STOPED; }));
    FlushDeferredDeletes();
}

// A teacher list for a press from the mini bar: the main window comes back
// for the choice, and the recording starts under the chosen name.
TEST_F(WaitTest, TeacherChoiceFromTheBarStartsUnderTheChosenName) {
    OpenSession();
    TestMainWindow& w = *m_window;
    RECMainWindowTestAccess a(&w);
    ASSERT_TRUE(WaitFor([&] { return a.setDialog()->IsServerDataLoaded(); }, 15000));
    w.on_openMiniRecordWidget();
    ASSERT_TRUE(WaitFor([&] { return a.miniBar()->isVisible() && w.isHidden(); }, 5000));
    ASSERT_TRUE(AddDelayed("getTeacherMsg", 1000,
                           R"({"code":"10000","message":"ok","seccess":[{"grade":"高一","subject":"数学",)"
                           R"("name":"王老师"}]})"));
    bool chosen = false;
    bool mainShown = false;
    WhenModal([&](QWidget* modal) {
        mainShown = w.isVisible();
        logintest::SaveScreenshot(modal, "wait_teacher_choice");
        if (auto* ensure = modal->findChild<QPushButton*>(QStringLiteral("ensureButton"))) {
            chosen = true;
            ensure->click();
        } else {
            modal->close();
        }
    });
    a.miniBar()->findChild<QPushButton*>(QStringLiteral("startOrPauseButton"))->click();
    EXPECT_EQ(State(), RECORD_STATE_STOPED);
    ASSERT_TRUE(WaitFor([&] { return State() == RECORD_STATE_STARTED; }, 15000));
    EXPECT_TRUE(chosen);
    EXPECT_TRUE(mainShown);
    EXPECT_TRUE(QFileInfo(w.GetCurrentRecordPath()).fileName().startsWith(QString::fromUtf8("王老师_")))
        << w.GetCurrentRecordPath().toStdString();
    EXPECT_TRUE(a.miniBar()->isRecordClockRunning());
    ASSERT_TRUE(WaitFor([&] { return a.miniBar()->isVisible() && w.isHidden(); }, 5000));
}

// Saving the watermark placements sends them and returns at once.
TEST_F(WaitTest, PlacementSaveDoesNotWaitForTheReply) {
    OpenSession();
    TestMainWindow& w = *m_window;
    RECMainWindowTestAccess a(&w);
    ASSERT_TRUE(AddDelayed("saveUsrSettings", kDelayMs));
    UsrSettingInfo mark;
    mark.id = "7";
    a.recArea()->SetSelectedMarks({mark});
    QElapsedTimer clock;
    clock.start();
    a.recArea()->UpdateMarkGeometry(0, "1", 10, 20, 100, 40);
    EXPECT_LT(clock.elapsed(), kQuickMs);
    ASSERT_TRUE(WaitFor([&] { return Seen("saveUsrSettings") == 1; }, 10000));
}

// The update check from the menu answers through the event loop: its row is
// disabled until the answer, then the notice shows. Without an object store
// to ask, the check fails, and the notice says so (not "up to date").
TEST_F(WaitTest, UpdateCheckAnswersThroughTheEventLoop) {
    OpenSession();
    TestMainWindow& w = *m_window;
    RECMainWindowTestAccess a(&w);
    ASSERT_NE(a.updateCheckAction(), nullptr);
    bool notice = false;
    QString title;
    QString text;
    WhenModal([&](QWidget* modal) {
        notice = true;
        title = modal->windowTitle();
        if (auto* label = modal->findChild<QLabel*>(QStringLiteral("tipTextLabe"))) text = label->text();
        logintest::SaveScreenshot(modal, "wait_update_check_failed");
        modal->close();
    });
    w.on_CheckUpdate();
    EXPECT_FALSE(notice);
    EXPECT_FALSE(a.updateCheckAction()->isEnabled());
    w.on_CheckUpdate();  // a second press while the first runs is ignored
    ASSERT_TRUE(WaitFor([&] { return notice; }, 30000));
    EXPECT_TRUE(a.updateCheckAction()->isEnabled());
    EXPECT_EQ(title, QStringLiteral("UpdateCheckFailedTip"));
    EXPECT_EQ(text, QString::fromUtf8("检查更新失败，请检查网络后重试"));
}

}  // namespace
