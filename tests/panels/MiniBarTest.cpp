// The mini recording bar while a real recording runs (Xvfb, the test
// PulseAudio): docking at either screen edge and the tab it collapses to,
// no docking while stopped, a re-entry within the second, the clock through a
// pause, the microphone pictures, the bar's own teacher check for a type-1
// account against the local platform (a list, a refusal, no answer within the
// bound), and which closes of the bar ask to quit.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <functional>

#include "app/record/Mp4RecordMgr.h"
#include "app/shell/QuitTipDialog.h"
#include "app/shell/Ui_RECMainWindow.h"
#include "app/widgets/MicroCheckWidget.h"
#include "app/shell/MiniRecordWidget.h"
#include "app/widgets/PrimaryScreen.h"
#include "tests/login/LoginTestEnv.h"
#include "tests/panels/PanelsSession.h"
#include "tests/support/Waits.h"
#include "tests/support/XPing.h"

using namespace testsupport;
using panelstest::Session;

namespace {

QPushButton* Button(MiniRecordWidget* bar, const char* name) {
    return bar->findChild<QPushButton*>(QString::fromLatin1(name));
}

QLabel* Label(MiniRecordWidget* bar, const char* name) { return bar->findChild<QLabel*>(QString::fromLatin1(name)); }

void Send(QWidget* widget, QEvent::Type type) {
    QEvent event(type);
    QApplication::sendEvent(widget, &event);
}

bool BarTakesOver(TestMainWindow& w, MiniRecordWidget* bar) {
    return WaitFor([&] { return bar->isVisible() && w.isHidden(); }, 5000);
}

bool MainTakesOver(TestMainWindow& w, MiniRecordWidget* bar) {
    return WaitFor([&] { return w.isVisible() && bar->isHidden(); }, 5000);
}

// Counts the quit tips shown and answers each with "否".
class QuitTipWatch {
public:
    explicit QuitTipWatch(QuitTipDialog* tip) {
        QObject::connect(&m_timer, &QTimer::timeout, [this, tip] {
            if (!tip->isVisible()) return;
            ++shown;
            tip->form()->CancelButton->click();
        });
        m_timer.start(10);
    }
    int shown = 0;

private:
    QTimer m_timer;
};

TEST(MiniBar, DocksAtEitherEdgeOnlyWhileRecording) {
    Session s(0);
    TestMainWindow& w = s.window();
    RECMainWindowTestAccess a = s.access();
    a.setNoMicContinue(true);
    MiniRecordWidget* bar = a.miniBar();
    EXPECT_EQ(GetMiniRecordWidget(), bar);
    EXPECT_EQ(bar->parent(), nullptr);
    EXPECT_EQ(bar->size(), QSize(446, 36));

    // Stopped: an edge is only an edge.
    w.on_openMiniRecordWidget();
    ASSERT_TRUE(BarTakesOver(w, bar));
    bar->move(0, 300);
    bar->checkDockToEdge();
    EXPECT_FALSE(bar->isEdgeTimerRunning());
    EXPECT_TRUE(QuietFor(1300, [&] { return bar->isCollapsed(); }));

    // Started from the bar, which stays.
    Button(bar, "startOrPauseButton")->click();
    ASSERT_EQ(Session::State(), RECORD_STATE_STARTED);
    ASSERT_TRUE(BarTakesOver(w, bar));
    ASSERT_TRUE(WaitShown(bar));
    EXPECT_TRUE(logintest::SaveScreenshot(bar, "minibar_expanded"));

    const int screenWidth = w.GetScreenRect().width();
    const int availableWidth = PrimaryAvailableGeometry().width();
    struct Row {
        const char* name;
        int x;
        int dockedX;
        QPoint dot;
        int side;
        int expandedX;
    };
    const Row rows[] = {{"left", 0, -8, {13, 12}, 0, 0},
                        {"right", screenWidth - 446, screenWidth - 23, {6, 12}, 1, availableWidth - 446}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        bar->move(r.x, 300);
        Settle();
        bar->checkDockToEdge();
        EXPECT_EQ(bar->dockSide(), r.side);
        EXPECT_TRUE(bar->isEdgeTimerRunning());
        ASSERT_TRUE(WaitFor([&] { return bar->isCollapsed(); }, 5000));
        EXPECT_EQ(bar->x(), r.dockedX);
        EXPECT_EQ(bar->y(), 300);
        EXPECT_EQ(bar->width(), 31);
        EXPECT_EQ(Label(bar, "blinkLabel")->pos(), r.dot);
        EXPECT_TRUE(Label(bar, "logoLabel")->isHidden());
        // The dot blinks with the clock.
        EXPECT_TRUE(WaitFor([&] { return !Label(bar, "blinkLabel")->isHidden(); }, 3000));
        Settle();
        EXPECT_TRUE(logintest::SaveScreenshot(bar, std::string("minibar_docked_") + r.name));
        // The mouse comes in: the bar opens where it docked.
        Send(bar, QEvent::Enter);
        EXPECT_FALSE(bar->isCollapsed());
        EXPECT_EQ(bar->width(), 446);
        EXPECT_EQ(bar->x(), r.expandedX);
        EXPECT_EQ(Label(bar, "blinkLabel")->pos(), QPoint(-12, 0));
        EXPECT_FALSE(Label(bar, "logoLabel")->isHidden());
    }

    // Entered within the second: it stays open; left again, the second
    // starts anew.
    bar->move(0, 300);
    bar->checkDockToEdge();
    ASSERT_TRUE(bar->isEdgeTimerRunning());
    Send(bar, QEvent::Enter);
    EXPECT_FALSE(bar->isEdgeTimerRunning());
    EXPECT_TRUE(QuietFor(1500, [&] { return bar->isCollapsed(); }));
    Send(bar, QEvent::Leave);
    EXPECT_TRUE(bar->isEdgeTimerRunning());
    EXPECT_TRUE(WaitFor([&] { return bar->isCollapsed(); }, 5000));
    bar->restoreFromEdge();
    EXPECT_FALSE(bar->isCollapsed());
    EXPECT_EQ(bar->x(), 0);
    s.EndRecording();

    // Stopped again: no docking.
    bar->move(0, 300);
    bar->checkDockToEdge();
    EXPECT_FALSE(bar->isEdgeTimerRunning());
}

// Pause from the bar keeps the time and lights the dot; the clock goes on
// after resume; the end resets the bar.
TEST(MiniBar, ClockKeepsTheTimeThroughAPause) {
    Session s(0);
    TestMainWindow& w = s.window();
    RECMainWindowTestAccess a = s.access();
    a.setNoMicContinue(true);
    MiniRecordWidget* bar = a.miniBar();
    EXPECT_EQ(bar->timeText(), QStringLiteral("00:00:00"));
    w.ui->startAndPauseButton->click();
    ASSERT_TRUE(BarTakesOver(w, bar));
    EXPECT_TRUE(bar->isRecordClockRunning());
    EXPECT_TRUE(Button(bar, "startOrPauseButton")->styleSheet().contains(QStringLiteral("mini_icon_pause.png")));
    EXPECT_TRUE(Button(bar, "screenshotButton")->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return bar->timeText() >= QStringLiteral("00:00:02"); }, 10000));

    Button(bar, "startOrPauseButton")->click();
    ASSERT_EQ(Session::State(), RECORD_STATE_PAUSED);
    EXPECT_FALSE(bar->isRecordClockRunning());
    EXPECT_FALSE(Label(bar, "blinkLabel")->isHidden());
    EXPECT_TRUE(Button(bar, "startOrPauseButton")->styleSheet().contains(QStringLiteral("mini_icon_play.png")));
    const QString paused = bar->timeText();
    EXPECT_TRUE(QuietFor(2200, [&] { return bar->timeText() != paused || Label(bar, "blinkLabel")->isHidden(); }));

    Button(bar, "startOrPauseButton")->click();
    ASSERT_EQ(Session::State(), RECORD_STATE_STARTED);
    EXPECT_TRUE(bar->isRecordClockRunning());
    ASSERT_TRUE(WaitFor([&] { return bar->timeText() > paused; }, 10000));
    // The label is the manager's time, pauses left out.
    EXPECT_LE(bar->timeText(), FormatRecordClock(CMp4RecordMgr::Instance()->GetTotalRecTimeLen()));

    Button(bar, "endRecordButton")->click();
    EXPECT_EQ(Session::State(), RECORD_STATE_STOPED);
    EXPECT_FALSE(bar->isRecordClockRunning());
    EXPECT_EQ(bar->timeText(), QStringLiteral("00:00:00"));
    EXPECT_FALSE(Button(bar, "screenshotButton")->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return a.optimisePath().isEmpty(); }, 60000));
    // End while stopped: nothing.
    Button(bar, "endRecordButton")->click();
    EXPECT_EQ(Session::State(), RECORD_STATE_STOPED);
}

TEST(MiniBar, MicrophonePicturesFollowModeAndDevices) {
    Session s(0);
    RECMainWindowTestAccess a = s.access();
    MiniRecordWidget* bar = a.miniBar();
    MicroCheckWidget* panel = a.microCheck();
    struct Row {
        int mode;
        bool device;
        bool mic;
        const char* picture;
    };
    const Row rows[] = {
        {0, true, true, ":/record/images/icon_user_voice00.png"},
        {1, true, true, ":/micro_widget/images/icon_user_system_voice_03.png"},
        {2, true, true, ":/micro_widget/images/icon_user_all_voice00.png"},
        {0, true, false, ":/mini_widget/images/index_icon_voice_white.png"},
        {1, true, false, ":/mini_widget/images/index_icon_systemvoice_fff.png"},
        {2, true, false, ":/mini_widget/images/index_icon_allvoice_fff.png"},
        {0, false, false, ":/mini_widget/images/index_icon_voice_white_error.png"},
        {1, false, false, ":/mini_widget/images/index_icon_systemvoice_fff.png"},
        {2, false, false, ":/mini_widget/images/index_icon_allvoice_falied_fff.png"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.picture);
        panel->setRecordModel(r.mode);
        bar->setMicroState(r.device, r.mic);
        EXPECT_EQ(bar->microPicture(), QString::fromLatin1(r.picture));
        EXPECT_TRUE(Button(bar, "microButton")->styleSheet().contains(QString::fromLatin1(r.picture)));
    }
    // A microphone without a capture device changes nothing.
    bar->setMicroState(false, true);
    EXPECT_EQ(bar->microPicture(), QString::fromLatin1(rows[8].picture));
    panel->setRecordModel(0);
}

// The bar's start for a type-1 account asks the platform for the teachers
// first: a list opens the main window's choice, a refusal or no answer within
// the bound records without a teacher name.
TEST(MiniBar, TeacherCheckOfATypeOneAccount) {
    Session s(1);
    TestMainWindow& w = s.window();
    RECMainWindowTestAccess a = s.access();
    a.setNoMicContinue(true);
    MiniRecordWidget* bar = a.miniBar();
    bar->SetTeacherWaitLimitMs(3000);
    const QRegularExpression plainName(QStringLiteral("/\\d{8}_\\d{6}\\.mp4$"));

    // A list: the choice over the main window, with the teacher in it.
    w.on_openMiniRecordWidget();
    ASSERT_TRUE(BarTakesOver(w, bar));
    ASSERT_TRUE(s.AddReply("getTeacherMsg", 0,
                           R"({"code":"10000","message":"ok","seccess":[{"grade":"高一","subject":"数学",)"
                           R"("name":"王老师"}]})"));
    bool chosen = false;
    int rows = 0;
    bool mainShown = false;
    WhenModal([&](QWidget* modal) {
        mainShown = w.isVisible();
        for (QListWidget* list : modal->findChildren<QListWidget*>()) rows += list->count();
        logintest::SaveScreenshot(modal, "minibar_teacher_choice");
        chosen = true;
        modal->close();
    });
    Button(bar, "startOrPauseButton")->click();
    EXPECT_TRUE(bar->IsStartCheckPending());
    EXPECT_TRUE(w.IsStartCheckPending());
    ASSERT_TRUE(WaitFor([&] { return chosen; }, 15000));
    EXPECT_TRUE(mainShown);
    EXPECT_GT(rows, 0);
    EXPECT_FALSE(bar->IsStartCheckPending());
    EXPECT_TRUE(QuietFor(300, [] { return Session::State() != RECORD_STATE_STOPED; }));
    EXPECT_EQ(s.Seen("getTeacherMsg"), 1);

    struct Case {
        const char* name;
        int delayMs;
        const char* body;
    };
    const Case cases[] = {
        {"refused", 0, R"({"code":"20001","message":"no","seccess":[{"name":"王老师"}]})"},
        {"no answer within the bound", 8000,
         R"({"code":"10000","message":"ok","seccess":[{"grade":"高一","subject":"数学","name":"王老师"}]})"},
    };
    int asked = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.on_openMiniRecordWidget();
        ASSERT_TRUE(BarTakesOver(w, bar));
        ASSERT_TRUE(s.AddReply("getTeacherMsg", c.delayMs, c.body));
        bool modalSeen = false;
        WhenModal([&](QWidget* modal) {
            modalSeen = true;
            modal->close();
        });
        Button(bar, "startOrPauseButton")->click();
        // Presses meanwhile are not queued up.
        bar->startOrPauseRecord();
        w.on_trayStartRecord();
        ASSERT_TRUE(WaitFor([&] { return Session::State() == RECORD_STATE_STARTED; }, 15000));
        EXPECT_TRUE(plainName.match(w.GetCurrentRecordPath()).hasMatch()) << w.GetCurrentRecordPath().toStdString();
        EXPECT_TRUE(bar->isRecordClockRunning());
        EXPECT_EQ(s.Seen("getTeacherMsg"), ++asked);
        if (c.delayMs > 0) {
            // A quiet spell in which the late answer comes in: it changes nothing.
            ASSERT_TRUE(WaitFor([&] { return s.Seen("getTeacherMsg") == asked; }, 10000));
            EXPECT_TRUE(QuietFor(c.delayMs, [&] { return modalSeen || Session::State() != RECORD_STATE_STARTED; }));
        }
        EXPECT_FALSE(modalSeen);
        EXPECT_EQ(Session::State(), RECORD_STATE_STARTED);
        // The end's own progress window is none of the start's.
        DropAnswers();
        s.EndRecording();
        ASSERT_TRUE(WaitFor([&] { return w.isVisible(); }, 5000));
        // Nothing of the dropped presses is left to run.
        EXPECT_TRUE(QuietFor(500, [] { return Session::State() != RECORD_STATE_STOPED; }));
    }
    EXPECT_EQ(QDir(s.dir()).entryList({"*.mp4"}, QDir::Files).size(), 2);
}

// Only the user's own close of the bar, the window manager's close request
// (Alt+F4, a task bar's close), asks to quit. A close the program makes, the
// bar's close() or every window closed, leaves a running or paused recording
// with its bar and the main window hidden; while stopped it only hands over
// to the main window.
TEST(MiniBar, OnlyTheUsersCloseAsksToQuit) {
    Session s(0);
    TestMainWindow& w = s.window();
    RECMainWindowTestAccess a = s.access();
    a.setNoMicContinue(true);
    MiniRecordWidget* bar = a.miniBar();
    QuitTipWatch tips(a.quitTip());

    w.on_openMiniRecordWidget();
    ASSERT_TRUE(BarTakesOver(w, bar));
    bar->close();
    EXPECT_TRUE(MainTakesOver(w, bar));
    EXPECT_EQ(tips.shown, 0);

    w.ui->startAndPauseButton->click();
    ASSERT_TRUE(BarTakesOver(w, bar));
    ASSERT_TRUE(WaitShown(bar));
    const QString path = w.GetCurrentRecordPath();
    struct Close {
        const char* name;
        std::function<void()> run;
    };
    const Close closes[] = {
        {"the bar's close()", [&] { bar->close(); }},
        {"every window closed", [] { QApplication::closeAllWindows(); }},
    };
    for (const int state : {RECORD_STATE_STARTED, RECORD_STATE_PAUSED}) {
        if (Session::State() != state) Button(bar, "startOrPauseButton")->click();
        ASSERT_EQ(Session::State(), state);
        for (const Close& c : closes) {
            SCOPED_TRACE(std::string(c.name) + (state == RECORD_STATE_PAUSED ? ", paused" : ", recording"));
            c.run();
            EXPECT_TRUE(QuietFor(500, [&] { return tips.shown > 0 || !bar->isVisible() || w.isVisible(); }));
            EXPECT_EQ(Session::State(), state);
        }
    }
    Button(bar, "startOrPauseButton")->click();
    ASSERT_EQ(Session::State(), RECORD_STATE_STARTED);

    // The user's close: the main window comes back and asks; "否" keeps the
    // recording.
    ASSERT_TRUE(RequestClose(bar->winId()));
    ASSERT_TRUE(WaitFor([&] { return tips.shown > 0; }, 5000));
    EXPECT_EQ(tips.shown, 1);
    EXPECT_TRUE(MainTakesOver(w, bar));
    EXPECT_EQ(Session::State(), RECORD_STATE_STARTED);
    EXPECT_TRUE(w.exitCodes.empty());
    s.EndRecording();
    EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
}

}  // namespace
