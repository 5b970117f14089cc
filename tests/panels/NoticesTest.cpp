// The small windows of the panels under Xvfb: the streaming notice and its
// three seconds, the streaming question and its two signals, the check-update
// tip, the about box with its policy pages (caught by a URL handler) and its
// mask, the microphone prompt inside the main window, and the drag tip with
// its stored dismissal, read back by a second start of this program.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <cstdlib>
#include <functional>
#include <memory>

#include "app/core/DataFolder.h"
#include "app/core/UserInfoJson.h"
#include "app/portal/NetSettings.h"
#include "app/record/AudioCapture.h"
#include "app/record/Mp4RecordMgr.h"
#include "app/shell/RECAreaWidget.h"
#include "app/shell/Ui_RECMainWindow.h"
#include "app/shell/AboutDialog.h"
#include "app/widgets/CheckUpdateDialog.h"
#include "app/widgets/DragTipWidget.h"
#include "app/widgets/MicroErrorWidget.h"
#include "app/shell/MiniRecordWidget.h"
#include "app/widgets/PrimaryScreen.h"
#include "app/widgets/RtmpStateWidget.h"
#include "app/widgets/RtmpTipDialog.h"
#include "platform/pulse/PulseAudio.h"
#include "tests/support/MainWindowTestAccess.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/Screens.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"

using namespace testsupport;

namespace {

// Marks a process as the second start that SecondStartSees launches. Its value, "shown" or
// "hidden", is what DragTipChild checks the tip against; without the variable that test skips
// itself.
const char kChildEnv[] = "LUMORA_PANELS_DRAGTIP_EXPECT";

// The server without any capture device.
bool NoSourceQuery(pulse::ServerDevices* out, std::string* error) {
    // The real query runs first, so the rest of the server's answer stays as reported and just the
    // sources are emptied. A failed query passes on its false and its error text.
    if (!pulse::QueryDevices(out, error)) return false;
    out->sources.clear();
    out->defaultSource.clear();
    return true;
}

// Shared ground for the window tests: the application and the recording setup are made once for
// the suite, while deferred deletes are flushed after each test, so that widgets released late do
// not reach into the next one.
class NoticesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        TestApp();
        // A process started with the child variable builds a drag tip and nothing more, so it goes
        // without the recording setup.
        if (!std::getenv(kChildEnv)) {
            InitRecording();
        }
    }
    void TearDown() override { FlushDeferredDeletes(); }
};

// A press at from (dialog coordinates, on the child there), a move by (30, 20)
// with the button held and the release; how far the window went.
QPoint Drag(QWidget* window, QPoint from, Qt::MouseButton button) {
    // The window is put in a fixed place and left to settle before its position is read; otherwise
    // a late move would be counted as part of the drag.
    window->move(200, 150);
    Settle();
    const QPoint start = window->pos();
    const QPoint global = window->mapToGlobal(from);
    // childAt gives null where no child lies under the point; the press then goes to the window
    // itself.
    QWidget* target = window->childAt(from);
    if (!target) target = window;
    // The press carries the position in the target's own coordinates and also the global one, as a
    // real press on that child would.
    QMouseEvent press(QEvent::MouseButtonPress, target->mapFrom(window, from), global, button, button,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    const QPoint to = global + QPoint(30, 20);
    // Sent events have no mouse grab behind them, so move and release are addressed to the window
    // directly. A move names no button of its own; the held one appears in the buttons state,
    // which drag code usually tests.
    QMouseEvent move(QEvent::MouseMove, window->mapFromGlobal(to), to, Qt::NoButton, button, Qt::NoModifier);
    QApplication::sendEvent(window, &move);
    // The local position is worked out again here, because the window may have moved by now: after
    // a full drag by (30, 20) it equals from once more. No button is left in the held state.
    QMouseEvent release(QEvent::MouseButtonRelease, window->mapFromGlobal(to), to, button, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(window, &release);
    Settle();
    // (30, 20) means the window followed the cursor fully, (0, 0) that it ignored the drag.
    return window->pos() - start;
}

// A plain QDialog closes on Escape. The key is sent straight to the window, without need of the
// keyboard focus, and the result is true if the window has not become hidden within 100 ms.
bool OpenAfterEscape(QWidget* window) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(window, &press);
    return QuietFor(100, [window] { return !window->isVisible(); });
}

// Searches all descendants by object name. A miss is recorded as a failure with that name, and
// null is returned.
QPushButton* Button(QWidget* window, const char* name) {
    auto* button = window->findChild<QPushButton*>(QString::fromLatin1(name));
    EXPECT_NE(button, nullptr) << name;
    return button;
}

// A missing label gives an empty string, so the caller's comparison fails with a readable message
// instead of a null access.
QString LabelText(QWidget* window, const char* name) {
    auto* label = window->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}

TEST_F(NoticesTest, StreamingNoticeSitsInTheCornerAndHidesThreeSecondsAfterItsFirstShow) {
    QWidget owner;
    RtmpStateWidget notice(&owner);
    const QRect a = PrimaryAvailableGeometry();
    EXPECT_EQ(notice.size(), QSize(430, 84));
    // QRect::right() and bottom() name the last pixel inside, not the one after it. On an area of
    // 1280 x 984 at (0, 0) this is 1279 - 430 - 6 = 843 and 983 - 84 - 6 = 893, which leaves seven
    // free pixels on both sides.
    EXPECT_EQ(notice.pos(), QPoint(a.right() - 430 - 6, a.bottom() - 84 - 6));
    // It has a parent and must still be a top-level window, or it would be drawn and clipped
    // inside the owner.
    EXPECT_TRUE(notice.isWindow());
    EXPECT_TRUE(notice.windowFlags() & Qt::WindowStaysOnTopHint);

    notice.showMessage(QString::fromUtf8("流媒体开启失败"));
    ASSERT_TRUE(notice.isVisible());
    EXPECT_TRUE(notice.isHideTimerRunning());
    WaitShown(&notice);
    SaveScreen(&notice, QStringLiteral("notice_rtmp_start_failed"));
    // A second failure while it is shown: new text, the same hide time.
    QTimer* hideTimer = notice.findChild<QTimer*>();
    // Waiting until less than 2500 ms are left makes a restart visible: a timer started anew by
    // the next message would have about 3000 ms left and fail the upper bound below.
    ASSERT_TRUE(WaitFor([&] { return hideTimer->remainingTime() < 2500; }, 10000));
    notice.showMessage(QString::fromUtf8("流媒体未生效"));
    EXPECT_EQ(notice.message(), QString::fromUtf8("流媒体未生效"));
    const int left = hideTimer->remainingTime();
    // remainingTime() is -1 for a stopped timer, so this also shows that the second message did
    // not stop it.
    EXPECT_GE(left, 0);
    EXPECT_LT(left, 2500);
    SaveScreen(&notice, QStringLiteral("notice_rtmp_broken"));
    ASSERT_TRUE(WaitFor([&] { return notice.isHidden(); }, 10000));
    EXPECT_FALSE(notice.isHideTimerRunning());
    // Hiding keeps the last text.
    EXPECT_EQ(notice.message(), QString::fromUtf8("流媒体未生效"));
    // Shown again after it hid: a new three seconds (a coarse timer, within 5%), less
    // what the show itself took.
    QElapsedTimer showing;
    showing.start();
    notice.showMessage(QString::fromUtf8("流媒体开启失败"));
    const int again = notice.findChild<QTimer*>()->remainingTime();
    EXPECT_LE(again, 3150);
    // 2850 is 3000 less 5%. The time since the call is added back: if showing took 200 ms and 2700
    // ms remain, the sum of 2900 still passes. The upper bound above needs no such help, as a slow
    // show can only lower the rest.
    EXPECT_GE(again + showing.elapsed(), 2850);
    // Called directly, the hide slot must stop the timer as well, or a leftover timeout could cut
    // the next showing short.
    notice.on_hideWidget();
    EXPECT_TRUE(notice.isHidden());
    EXPECT_FALSE(notice.isHideTimerRunning());
}

TEST_F(NoticesTest, StreamingQuestionAnswersWithItsOwnSignalOnly) {
    QWidget owner;
    RtmpTipDialog tip(&owner);
    EXPECT_EQ(tip.size(), QSize(430, 134));
    // Before any setOpenMode the dialog asks the closing question.
    EXPECT_EQ(LabelText(&tip, "label_5"), QString::fromUtf8("确认关闭流媒体吗？"));
    QSignalSpy opened(&tip, &RtmpTipDialog::openRtmp);
    QSignalSpy closed(&tip, &RtmpTipDialog::closeRtmp);
    // One case: the mode asked for, the button pressed, the text expected, and how often openRtmp
    // and closeRtmp must be emitted.
    struct Row {
        bool open;
        const char* button;
        const char* text;
        int opens;
        int closes;
    };
    // The modes alternate, so the text has to change with every row on the one reused dialog. The
    // same "EnsureButton" gives openRtmp in one mode and closeRtmp in the other; "CancelButton"
    // gives neither.
    const Row rows[] = {{true, "EnsureButton", "确认开启流媒体吗？", 1, 0},
                        {false, "EnsureButton", "确认关闭流媒体吗？", 0, 1},
                        {true, "CancelButton", "确认开启流媒体吗？", 0, 0},
                        {false, "CancelButton", "确认关闭流媒体吗？", 0, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.button) + (r.open ? " open" : " close"));
        // The spies collect over the whole test, so they are emptied before each row to make the
        // counts belong to that row.
        opened.clear();
        closed.clear();
        tip.setOpenMode(r.open);
        tip.show();
        WaitShown(&tip);
        EXPECT_EQ(LabelText(&tip, "label_5"), QString::fromUtf8(r.text));
        SaveScreen(&tip, QStringLiteral("notice_rtmp_tip_%1").arg(r.open ? "open" : "close"));
        EXPECT_TRUE(OpenAfterEscape(&tip));
        EXPECT_EQ(Drag(&tip, QPoint(100, 100), Qt::RightButton), QPoint(0, 0));
        EXPECT_EQ(Drag(&tip, QPoint(100, 100), Qt::LeftButton), QPoint(30, 20));
        // Neither Escape nor the two drags may count as an answer; this is checked before the
        // button is clicked.
        EXPECT_EQ(opened.count() + closed.count(), 0);
        Button(&tip, r.button)->click();
        EXPECT_TRUE(WaitFor([&] { return !tip.isVisible(); }, 5000));
        EXPECT_EQ(opened.count(), r.opens);
        EXPECT_EQ(closed.count(), r.closes);
    }
}

TEST_F(NoticesTest, CheckUpdateTipClosesOnlyByItsButton) {
    QWidget owner;
    CheckUpdateDialog tip(&owner);
    // The object name differs from the class name, so a lookup or style rule by name has to use
    // this one.
    EXPECT_EQ(tip.objectName(), QStringLiteral("CheckUpdateWidget"));
    EXPECT_EQ(tip.size(), QSize(430, 136));
    EXPECT_EQ(LabelText(&tip, "label_2"), QString::fromUtf8("当前为最新版本的星帆录制工具"));
    tip.show();
    WaitShown(&tip);
    SaveScreen(&tip, QStringLiteral("notice_check_update"));
    EXPECT_TRUE(OpenAfterEscape(&tip));
    EXPECT_EQ(Drag(&tip, QPoint(100, 100), Qt::RightButton), QPoint(0, 0));
    EXPECT_EQ(Drag(&tip, QPoint(100, 100), Qt::LeftButton), QPoint(30, 20));
    Button(&tip, "ensureButton")->click();
    EXPECT_TRUE(WaitFor([&] { return !tip.isVisible(); }, 5000));
}

// Catches the addresses QDesktopServices is asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // In the order of the clicks, which the index checks in the about box test rely on.
    QList<QUrl> urls;
public slots:
    // Must stay a slot: QDesktopServices calls the handler by its method name through the
    // meta-object system, which is also why the class needs Q_OBJECT and the moc file included at
    // the end.
    void open(const QUrl& url) { urls << url; }
};

TEST_F(NoticesTest, AboutBoxOpensThePolicyPagesAndLiftsTheMask) {
    TestMainWindow w;
    AboutDialog about(&w);
    EXPECT_EQ(about.size(), QSize(550, 376));
    about.show();
    WaitShown(&about);
    SaveScreen(&about, QStringLiteral("notice_about"));
    EXPECT_EQ(LabelText(&about, "label_2"), QString::fromUtf8("版本：3.8.0"));
    EXPECT_TRUE(OpenAfterEscape(&about));
    EXPECT_EQ(Drag(&about, QPoint(20, 20), Qt::LeftButton), QPoint(0, 0));  // the margin
    EXPECT_EQ(Drag(&about, QPoint(200, 60), Qt::LeftButton), QPoint(30, 20));  // the title bar
    EXPECT_EQ(Drag(&about, QPoint(200, 200), Qt::LeftButton), QPoint(30, 20));  // the body
    EXPECT_EQ(Drag(&about, QPoint(200, 200), Qt::RightButton), QPoint(0, 0));

    // The close button's picture follows the cursor.
    QPushButton* close = Button(&about, "closeAboutButton");
    // Enter and Leave are sent by hand, so the result does not depend on where the pointer of the
    // X server stands.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(close, &enter);
    EXPECT_TRUE(close->styleSheet().contains(QStringLiteral("index_icon_colse_sel.png")));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(close, &leave);
    EXPECT_FALSE(close->styleSheet().contains(QStringLiteral("_sel")));

    NetSettings::Instance().SetTermsHost("terms.example");
    UrlCatcher catcher;
    // From here on https addresses go to the catcher and no browser is started. The handler refers
    // to a local object, so it has to be unset before the catcher goes out of scope.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    Button(&about, "userButton")->click();
    Button(&about, "privacyButton")->click();
    // An assert, because the lines below index both entries.
    ASSERT_EQ(catcher.urls.size(), 2);
    EXPECT_EQ(catcher.urls[0].toString(), QStringLiteral("https://terms.example/companion/protocol?type=0"));
    // The terms host of the network settings (the consent dialog's).
    EXPECT_EQ(catcher.urls[0].scheme(), QStringLiteral("https"));
    EXPECT_EQ(catcher.urls[0].path(), QStringLiteral("/companion/protocol"));
    EXPECT_EQ(catcher.urls[0].query(), QStringLiteral("type=0"));
    EXPECT_EQ(catcher.urls[1].query(), QStringLiteral("type=1"));
    EXPECT_EQ(catcher.urls[0].host(), QStringLiteral("terms.example"));
    EXPECT_EQ(catcher.urls[1].host(), QStringLiteral("terms.example"));
    // A host setting that would change the page opens nothing.
    NetSettings::Instance().SetTermsHost("terms.example/other?x=");
    Button(&about, "userButton")->click();
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    // NetSettings is one instance for the whole process, so a usable host is put back for whatever
    // runs later.
    NetSettings::Instance().SetTermsHost("terms.example");
    EXPECT_EQ(catcher.urls.size(), 2);

    // Closing lifts the main window's mask, also when the window closes it.
    w.ShowMaskWidget();
    // The mask's width serves as its state in these tests: above zero it covers the window, zero
    // means lifted.
    EXPECT_GT(w.ui->maskWidget->width(), 0);
    close->click();
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(w.ui->maskWidget->width(), 0);
    about.show();
    w.ShowMaskWidget();
    // The second way to close: the dialog's own method called from code, with no click on its
    // button. It has to lift the mask too.
    about.closeAboutDialog();
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(w.ui->maskWidget->width(), 0);
}

// The main window's about command: centred over it, its mask while open.
TEST_F(NoticesTest, AboutCommandRunsTheBoxOverTheMask) {
    TestMainWindow w;
    w.on_ShowMainWindow();
    w.show();
    WaitShown(&w);
    int maskWhileOpen = -1;
    QPoint centreGap;
    // Registered before on_aboutSoft, since that call does not return until the box is closed. The
    // callback runs while the box is open, so it just records values, and the checks follow once
    // the call is back.
    WhenModal([&](QWidget* modal) {
        maskWhileOpen = w.ui->maskWidget->width();
        const QRect f = w.frameGeometry();
        const QRect d = modal->frameGeometry();
        // The distance from the exact centre, with integer halves as in the expected placement.
        // For a main window frame 1000 wide at x = 100 and a box frame 550 wide, the box belongs
        // at 100 + 225 = 325.
        centreGap = QPoint(d.x() - (f.x() + (f.width() - d.width()) / 2), d.y() - (f.y() + (f.height() - d.height()) / 2));
        auto* close = modal->findChild<QPushButton*>(QStringLiteral("closeAboutButton"));
        if (close) {
            close->click();
        } else {
            // Without the button the box is closed anyway; otherwise the modal loop would go on
            // and on_aboutSoft would not return.
            modal->close();
        }
    });
    w.on_aboutSoft();
    // The start value of -1 fails here too if no modal window ever came up.
    EXPECT_GT(maskWhileOpen, 0);
    EXPECT_EQ(centreGap, QPoint(0, 0));
    EXPECT_EQ(w.ui->maskWidget->width(), 0);
    w.ReleaseResource();
}

// The stream button asks first; a start that fails gives the button its error
// look and the corner notice; a press while the start is pending asks nothing.
TEST_F(NoticesTest, MainWindowTellsOfAFailedStreamStart) {
    TestMainWindow w;
    w.on_ShowMainWindow();
    w.show();
    // A loopback address where the test counts on no stream server, so that the start fails
    // without leaving this machine.
    w.SetStreamingAddress(QByteArray("rtmp://127.0.0.1:9/live/none"));
    auto* notice = w.findChild<RtmpStateWidget*>();
    ASSERT_NE(notice, nullptr);
    QString question;
    // The question blocks on_streamBtnClick, so its text is read and its answer given from inside
    // the modal loop.
    WhenModal([&](QWidget* modal) {
        question = LabelText(modal, "label_5");
        Button(modal, "EnsureButton")->click();
    });
    w.on_streamBtnClick();
    EXPECT_EQ(question, QString::fromUtf8("确认开启流媒体吗？"));
    // Pending: the press is only logged (a modal would be closed after 3 s).
    int modals = 0;
    QTimer guard;
    // The timer also fires inside a nested modal loop. An unwanted question would thus be counted
    // and closed, and the press that raised it could return.
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ++modals;
            modal->close();
        }
    });
    guard.start(100);
    // If the failure has already been shown, the start is no longer pending and a press would
    // rightly ask again, so the press is left out in that case.
    if (notice->isHidden()) w.on_streamBtnClick();
    ASSERT_TRUE(WaitFor([&] { return notice->isVisible(); }, 20000));
    guard.stop();
    EXPECT_EQ(modals, 0);
    EXPECT_EQ(notice->message(), QString::fromUtf8("流媒体开启失败"));
    EXPECT_TRUE(w.ui->streamButton->styleSheet().contains(QStringLiteral("index_icon_liumeiti_wrong.png")));
    SaveScreen(notice, QStringLiteral("notice_rtmp_main_window"));
    w.SetStreamingAddress(QByteArray());
    w.ReleaseResource();
}

// Without an audio device the start shows the prompt inside the main window;
// a click elsewhere closes it without recording; "确定" records, and the
// prompt is not asked again until the recording has ended.
TEST_F(NoticesTest, MicrophonePromptOncePerRecording) {
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr);
    const QString dir = TestTmpDir() + QStringLiteral("/prompt");
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    // Held by pointer so that the window can be destroyed at a chosen point, after
    // ReleaseResource, and not at the end of the scope.
    auto window = std::make_unique<TestMainWindow>();
    TestMainWindow& w = *window;
    RECMainWindowTestAccess a(&w);
    w.on_ShowMainWindow();
    w.SetDefaultVideoPath(dir);
    a.setQualityNumbers(10, 300, 10);
    a.recArea()->setGeometry(220, 160, 646, 486);
    w.show();
    SetAudioDeviceQuery(&NoSourceQuery);
    // Replacing the query does not by itself change what the window knows; the device change makes
    // it look again, and the assert below confirms that it found nothing.
    w.on_AVDeviceChanged();
    ASSERT_FALSE(w.HasAudioDevices());
    auto state = [] { return CMp4RecordMgr::Instance()->GetRecordState(); };

    w.ui->startAndPauseButton->click();
    MicroErrorWidget* prompt = GetMicroErrorWidget(&w, &w);
    ASSERT_TRUE(prompt->isVisible());
    EXPECT_EQ(prompt->parentWidget(), &w);
    // Being a child and not a window of its own, the prompt has its geometry below in main window
    // coordinates.
    EXPECT_FALSE(prompt->isWindow());
    EXPECT_EQ(prompt->geometry(), QRect(273, 48, 320, 133));
    EXPECT_EQ(state(), RECORD_STATE_STOPED);
    WaitShown(prompt);
    SaveScreen(&w, QStringLiteral("notice_micro_prompt"));

    // A click on the main window elsewhere.
    const QPoint elsewhere = w.ui->shadowWidget->mapTo(&w, QPoint(20, 100));
    // mouseClick takes coordinates of the widget it is given, hence the mapping from shadowWidget
    // to the main window above.
    QTest::mouseClick(&w, Qt::LeftButton, Qt::NoModifier, elsewhere);
    EXPECT_FALSE(prompt->isVisible());
    EXPECT_EQ(state(), RECORD_STATE_STOPED);

    // The focus goes to another window.
    w.ui->startAndPauseButton->click();
    ASSERT_TRUE(prompt->isVisible());
    w.activateWindow();
    // The prompt can lose the focus only after it has had it, and a widget has it only in an
    // active window. Without this wait the next step could pass or fail by chance.
    ASSERT_TRUE(WaitFor([&] { return prompt->hasFocus(); }, 3000));
    QWidget other;
    other.setGeometry(20, 20, 100, 100);
    other.show();
    other.activateWindow();
    EXPECT_TRUE(WaitFor([&] { return prompt->isHidden(); }, 5000));
    EXPECT_EQ(state(), RECORD_STATE_STOPED);
    other.hide();

    // "确定": a press on it leaves the focus on the prompt, the click records.
    w.activateWindow();
    w.ui->startAndPauseButton->click();
    ASSERT_TRUE(prompt->isVisible());
    ASSERT_TRUE(WaitFor([&] { return prompt->hasFocus(); }, 3000));
    QPushButton* ensure = Button(prompt, "Ensure");
    // Press and release are sent apart to look at the focus in between. If the button took the
    // focus on the press, the prompt could close on losing it, before the release makes the click.
    QTest::mousePress(ensure, Qt::LeftButton);
    EXPECT_TRUE(prompt->hasFocus());
    QTest::mouseRelease(ensure, Qt::LeftButton);
    ASSERT_EQ(state(), RECORD_STATE_STARTED);
    MiniRecordWidget* bar = a.miniBar();
    // Recording swaps the windows: the small bar appears and the main window hides.
    ASSERT_TRUE(WaitFor([&] { return bar->isVisible() && w.isHidden(); }, 5000));
    EXPECT_TRUE(prompt->isHidden());
    // Pause and resume ask nothing.
    bar->startOrPauseRecord();
    EXPECT_EQ(state(), RECORD_STATE_PAUSED);
    bar->startOrPauseRecord();
    EXPECT_EQ(state(), RECORD_STATE_STARTED);
    EXPECT_TRUE(prompt->isHidden());
    EXPECT_TRUE(w.isHidden());

    bar->endRecord();
    // The recording has fully ended once the optimise path is empty and the main window is back.
    // The 60 s are a limit for slow machines, not a fixed delay.
    ASSERT_TRUE(WaitFor([&] { return a.optimisePath().isEmpty() && w.isVisible(); }, 60000));
    w.ui->startAndPauseButton->click();
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_EQ(state(), RECORD_STATE_STOPED);
    prompt->close();
    // The query outlives this window, so the one with a microphone is put back and announced
    // before the test ends.
    SetAudioDeviceQuery(&PipeMicQuery);
    w.on_AVDeviceChanged();
    w.ReleaseResource();
    window.reset();
}

// The tests write, remove and block this file directly, to set up what a start will find.
QString UserInfoPath() { return GetDataDirRuleB() + QStringLiteral("/UserInfo.json"); }

// A start of this program that only builds a drag tip and checks it against
// what the parent expects.
bool SecondStartSees(const char* expect) {
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QStringLiteral("--gtest_filter=DragTipChild.ShowsAsStored")});
    // The parent's environment is copied and extended, so the child reaches the same display and
    // the same data folder settings.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildEnv), QString::fromLatin1(expect));
    child.setProcessEnvironment(env);
    // The child's output goes to the parent's, so a failed check in the child can be read in this
    // run's log.
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start();
    // False on a timeout and also when the program could not be started. The child is then killed
    // and waited for, so that it does not stay behind.
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished(5000);
        return false;
    }
    // A crash is not a normal exit, and a failed check makes the test program return a code other
    // than 0; both count as not seeing what was expected.
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

TEST(DragTipChild, ShowsAsStored) {
    const char* expect = std::getenv(kChildEnv);
    if (!expect) GTEST_SKIP() << "run by DragTip tests as a second program start";
    TestApp();
    // No show() is called: building the tip decides whether it appears.
    DragTipWidget tip;
    if (std::string(expect) == "shown") {
        EXPECT_TRUE(WaitShown(&tip));
    } else {
        // Hidden has to hold for 200 ms, which also catches a tip that would be shown a little
        // later from the event loop.
        EXPECT_TRUE(QuietFor(200, [&] { return tip.isVisible(); })) << "expected hidden";
    }
}

TEST_F(NoticesTest, DragTipIsDueUntilExactlyFalseIsStored) {
    const QRect area(0, 0, 1280, 984);
    // Integer halves: 1279 / 2 - 130 = 509 and 983 / 2 + 90 = 581, where 130 is half of the 260
    // passed in.
    EXPECT_EQ(DragTipWidget::PlaceOn(area, 260), QPoint(1279 / 2 - 130, 983 / 2 + 90));
    // The area's origin does not enter the result: 999 / 2 - 130 = 369 and 699 / 2 + 90 = 439,
    // with no trace of the 100 and 50.
    EXPECT_EQ(DragTipWidget::PlaceOn(QRect(100, 50, 1000, 700), 260), QPoint(999 / 2 - 130, 699 / 2 + 90));

    // What a start finds in the file.
    struct Row {
        const char* name;
        const char* content;  // null: no file
        const char* expect;
    };
    // The match is exact: another case, a leading blank or a damaged file all leave the tip due. A
    // reader that trimmed or ignored case would fail the "padded" or "other case" row.
    const Row rows[] = {{"no file", nullptr, "shown"},
                        {"no key", "{}", "shown"},
                        {"other case", R"({"showDragTip":"False"})", "shown"},
                        {"true", R"({"showDragTip":"true"})", "shown"},
                        {"padded", R"({"showDragTip":" false"})", "shown"},
                        {"false", R"({"showDragTip":"false"})", "hidden"},
                        {"damaged", R"({"showDragTip":"fal)", "shown"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QFile::remove(UserInfoPath());
        if (r.content) {
            // The file object ends with this block, which flushes and closes it before the child
            // reads the content.
            QFile file(UserInfoPath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(r.content);
        }
        EXPECT_TRUE(SecondStartSees(r.expect));
    }

    // "我知道了": stored and hidden; the next start shows nothing.
    QFile::remove(UserInfoPath());
    // The rows above wrote the file directly; this write goes through UserInfoJson, the way the
    // tip's own setting is stored.
    UserInfoJson::Instance().WriteUserInfo(QStringLiteral("showDragTip"), QStringLiteral("true"));
    {
        DragTipWidget tip;
        ASSERT_TRUE(tip.isVisible());
        const QRect a = PrimaryAvailableGeometry();
        EXPECT_EQ(tip.pos(), DragTipWidget::PlaceOn(a, 260));
        WaitShown(&tip);
        SaveScreen(&tip, QStringLiteral("notice_drag_tip"));
        Button(&tip, "pushButton")->click();
        EXPECT_FALSE(tip.isVisible());
    }
    QString stored;
    // Read after the tip is gone, so the value comes from the store and not from the widget.
    EXPECT_TRUE(UserInfoJson::Instance().ReadJson(QStringLiteral("showDragTip"), &stored));
    EXPECT_EQ(stored, QStringLiteral("false"));
    EXPECT_TRUE(SecondStartSees("hidden"));
}

TEST_F(NoticesTest, DragTipWhoseDismissalCannotBeStoredStaysDue) {
    QFile::remove(UserInfoPath());
    UserInfoJson::Instance().WriteUserInfo(QStringLiteral("showDragTip"), QStringLiteral("true"));
    QFile::remove(UserInfoPath());
    // A folder where the file should be: neither read nor written.
    ASSERT_TRUE(QDir().mkpath(UserInfoPath()));
    {
        DragTipWidget tip;
        ASSERT_TRUE(tip.isVisible());
        // The tip has to go away even though its dismissal cannot be kept.
        tip.disableDragTip();
        EXPECT_FALSE(tip.isVisible());
    }
    {
        // The failed dismissal is not remembered within this process either: a new tip shows
        // again.
        DragTipWidget again;
        EXPECT_TRUE(again.isVisible());
    }
    EXPECT_TRUE(SecondStartSees("shown"));
    // The folder has to go, or later tests could not write the file at this path.
    QDir(UserInfoPath()).removeRecursively();
}

// The recording frame's tip: a start while it shows dismisses it for good;
// a start while it is hidden stores nothing.
TEST_F(NoticesTest, DragTipOfTheRecordingFrameGoesWithTheFirstStart) {
    // Clears a folder that the test before may have left if it stopped at an assert; QFile::remove
    // does not delete folders.
    QDir(UserInfoPath()).removeRecursively();
    QFile::remove(UserInfoPath());
    UserInfoJson::Instance().WriteUserInfo(QStringLiteral("showDragTip"), QStringLiteral("true"));
    const QString dir = TestTmpDir() + QStringLiteral("/dragtip");
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    // "true" is stored once before the loop; the second pass finds it again because the pause and
    // resume check of the first pass writes it back.
    for (bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "hidden");
        auto window = std::make_unique<TestMainWindow>();
        TestMainWindow& w = *window;
        RECMainWindowTestAccess a(&w);
        w.on_ShowMainWindow();
        w.SetDefaultVideoPath(dir);
        a.setNoMicContinue(true);
        a.setQualityNumbers(10, 300, 10);
        DragTipWidget* tip = a.recArea()->dragTip();
        ASSERT_NE(tip, nullptr);
        ASSERT_TRUE(tip->isVisible());
        // Plain hiding, not a dismissal, so the stored value stays "true" and the start must leave
        // it so.
        if (!shown) tip->hide();
        w.ui->startAndPauseButton->click();
        ASSERT_EQ(CMp4RecordMgr::Instance()->GetRecordState(), RECORD_STATE_STARTED);
        EXPECT_FALSE(tip->isVisible());
        QString stored;
        UserInfoJson::Instance().ReadJson(QStringLiteral("showDragTip"), &stored);
        // stored begins empty, so a key that could not be read fails here as well.
        EXPECT_EQ(stored, QString::fromLatin1(shown ? "false" : "true"));
        // Pause and resume store nothing more.
        UserInfoJson::Instance().WriteUserInfo(QStringLiteral("showDragTip"), QStringLiteral("true"));
        // With "true" freshly written, a further dismissal by pause or resume would show up as
        // "false".
        a.miniBar()->startOrPauseRecord();
        a.miniBar()->startOrPauseRecord();
        UserInfoJson::Instance().ReadJson(QStringLiteral("showDragTip"), &stored);
        EXPECT_EQ(stored, QStringLiteral("true"));
        w.EndRecordFromMiniWidget();
        // The file has to be finished before the window's resources are released.
        ASSERT_TRUE(WaitFor([&] { return a.optimisePath().isEmpty(); }, 60000));
        w.ReleaseResource();
        window.reset();
        // Flushed here and not just in TearDown, so that nothing of the first window is left when
        // the second pass builds its own.
        FlushDeferredDeletes();
    }
}

}  // namespace

#include "NoticesTest.moc"
