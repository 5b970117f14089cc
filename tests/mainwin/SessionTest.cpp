// Construction, session set-up and teardown of the main window, the quit
// confirmation, hot keys, the record-area menu and the window's callbacks.

#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWidgetAction>

#include <sys/statvfs.h>

#include <atomic>
#include <thread>

#include "app/camera/CameraListWidget.h"
#include "app/camera/CameraWidget.h"
#include "app/core/UserInfoJson.h"
#include "app/files/InfoListWidget.h"
#include "app/files/YunUploadMgr.h"
#include "app/record/Mp4RecordMgr.h"
#include "app/settings/SetDialog.h"
#include "app/widgets/LmTipDialog.h"
#include "app/shell/MyGlobalShortCut.h"
#include "app/shell/QuitTipDialog.h"
#include "app/shell/RECAreaWidget.h"
#include "app/shell/Ui_RECMainWindow.h"
#include "app/shell/VideoProcessingWidget.h"
#include "app/widgets/DynamicShowMicLabel.h"
#include "app/widgets/MicroCheckWidget.h"
#include "app/shell/MiniRecordWidget.h"
#include "app/widgets/MyTrayMenu.h"
#include "app/widgets/MyWidgetAction.h"
#include "app/settings/HotkeyTips.h"
#include "tests/support/MainWindowTestAccess.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"

using namespace testsupport;

namespace {

// The application is made once for the suite. Deferred deletions are flushed after each test, when
// its local window is already gone, so that leftovers do not reach the next test's counts or hold
// on to its hot keys.
class SessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestApp(); }
    void TearDown() override { FlushDeferredDeletes(); }
};

// What a login/logout cycle must leave as it found it.
struct ObjectCounts {
    // Counted over the whole process, unlike the other two, which cover the window's descendants.
    // It is what reveals a leftover without a parent, such as the camera widget.
    int topLevels = 0;
    int children = 0;
    int menus = 0;
    bool operator==(const ObjectCounts& o) const {
        return topLevels == o.topLevels && children == o.children && menus == o.menus;
    }
};

// Objects still waiting for their deferred deletion are counted too, so flush before comparing two
// states of the window. The search for children is recursive, and menus appear in both children
// and menus.
ObjectCounts Count(RECMainWindow* w) {
    ObjectCounts c;
    c.topLevels = QApplication::topLevelWidgets().size();
    // Animations of the style and the layout come and go on their own.
    for (QObject* o : w->findChildren<QObject*>()) {
        if (!qobject_cast<QAbstractAnimation*>(o)) ++c.children;
    }
    c.menus = w->findChildren<QMenu*>().size();
    return c;
}

// GoogleTest finds this operator through the argument's namespace, so a failed comparison prints
// the three numbers.
std::ostream& operator<<(std::ostream& os, const ObjectCounts& c) {
    return os << "{top " << c.topLevels << ", children " << c.children << ", menus " << c.menus << "}";
}

// Takes the manager's transfers and does nothing with them.
class IdleUploadFile : public IYunUploadFile {
public:
    // The sink is dropped, so the manager hears of no progress, end or error, and a started task
    // stays as it is until somebody stops or removes it.
    void SetSink(IYunUploadFileSink*) override {}
    int StartUpload(const std::string&, const std::string&, int64_t) override { return 0; }
    int StopUpload() override { return 0; }
};

// An upload row of that state; a running one (1) is the manager's task, on a
// worker that transfers nothing.
void AddUpload(InfoListWidget* list, int state) {
    UploadListItemInfo info;
    info.videoName = QStringLiteral("a");
    // The state padded with zeros to 32 digits: state 3 becomes 31 zeros and a 3. Rows of
    // different states thus get different ids, while two rows of the same state would share one.
    info.videoUuid = QStringLiteral("%1").arg(state, 32, 10, QLatin1Char('0'));
    // A running row is first entered as -1; that it runs has to come from the manager's task added
    // below.
    info.uploadState = state == 1 ? -1 : state;
    list->AddUploadItem(info);
    if (state != 1) return;
    YunUploadMgr* mgr = YunUploadMgr::GetInstance();
    mgr->SetWorker(std::make_unique<IdleUploadFile>());
    // The manager is one instance for the process, so tasks of an earlier test could still be
    // there and would blur the checks on its task list.
    for (const YunUploadTask& task : mgr->Tasks()) mgr->RemoveTask(task.videoUuid);
    // The task carries the id of the row added above, so that list and manager speak of the same
    // upload.
    mgr->AddTask("/v/a.mp4", info.videoUuid.toStdString(), "dir/" + info.videoUuid.toStdString() + ".mp4", 1);
}

TEST_F(SessionTest, ConstructionBuildsTheFrameOnly) {
    TestMainWindow w;
    RECMainWindowTestAccess a(&w);
    EXPECT_EQ(GetRECMainWindow(), &w);
    EXPECT_FALSE(w.isVisible());
    // The session's widgets come into being in on_ShowMainWindow. Before that the pointers must be
    // null, which is also what the logout tests expect to find again afterwards.
    EXPECT_EQ(a.infoList(), nullptr);
    EXPECT_EQ(a.recArea(), nullptr);
    EXPECT_EQ(a.quitTip(), nullptr);
    EXPECT_EQ(a.tipDialog(), nullptr);
    EXPECT_EQ(a.trayIcon(), nullptr);
    EXPECT_EQ(a.recordMenu(), nullptr);
    EXPECT_TRUE(w.ui->microCheckLabel->isHidden());
    EXPECT_NE(w.ui->shadowWidget->graphicsEffect(), nullptr);
    EXPECT_EQ(w.GetScreenRect(), QGuiApplication::primaryScreen()->geometry());
    // Without a record area there is nothing to measure: the window answers with a null rectangle
    // and "not visible", and must not touch the missing widget.
    EXPECT_EQ(w.GetRecAreaGeometry(), QRect());
    EXPECT_FALSE(w.IsRecAreaVisible());
    EXPECT_TRUE(w.IsQuitAllowed());
}

TEST_F(SessionTest, SessionCreatesItsWindowsAndTheNotice) {
    TestMainWindow w;
    RECMainWindowTestAccess a(&w);
    w.on_ShowMainWindow();
    EXPECT_TRUE(w.isVisible());
    ASSERT_NE(a.recArea(), nullptr);
    EXPECT_TRUE(a.recArea()->isVisible());
    // The free getters and the window's own pointers must name the same objects, since other code
    // reaches the session's widgets through the getters.
    EXPECT_EQ(GetRECAreaWidget(), a.recArea());
    EXPECT_EQ(InfoListWidget::GetInstance(), a.infoList());
    EXPECT_EQ(GetMicroCheckWidget(), a.microCheck());
    EXPECT_EQ(GetCameraListWidget(), a.cameraList());
    EXPECT_EQ(GetMiniRecordWidget(), a.miniBar());
    EXPECT_EQ(GetSetDialog(), a.setDialog());
    ASSERT_NE(a.cameraWidget(), nullptr);
    // Having no parent, the preview is not destroyed as a child of the main window. The end of the
    // session has to delete it, which the login/logout test checks through GetCameraWidget().
    EXPECT_EQ(a.cameraWidget()->parent(), nullptr);
    EXPECT_FALSE(a.miniBar()->isScreenShotEnabled());
    EXPECT_FALSE(w.ui->whiteBoardButton->isChecked());
    ASSERT_NE(a.tipDialog(), nullptr);
    EXPECT_EQ(a.tipDialog()->form()->tipTextLabe->text(),
              QString::fromUtf8("星帆录制工具已在运行，请勿重复启动！"));
    EXPECT_TRUE(a.tipDialog()->form()->CancelButton->isHidden());
    EXPECT_EQ(a.tipDialog()->form()->EnsureButton->geometry(), QRect(320, 62, 60, 32));
    ASSERT_NE(a.recordHotKey(), nullptr);
    // Registration succeeds only while no other shortcut holds the key, so this also fails if an
    // earlier test left its window's hot keys behind.
    EXPECT_TRUE(a.recordHotKey()->isRegistered());
    EXPECT_NE(a.trayIcon(), nullptr);
    EXPECT_EQ(a.trayIcon()->toolTip(), QString::fromUtf8("星帆录制"));

    // The menus carry the window's texts.
    QStringList recordEntries;
    // The whole list is compared at once, so a missing, doubled or reordered entry fails as well
    // as a wrong text.
    for (QAction* action : a.recordMenu()->actions()) recordEntries << action->text();
    EXPECT_EQ(recordEntries, QStringList({QString::fromUtf8("全屏"), QString::fromUtf8("自定义框选"),
                                          QStringLiteral("1280*720 (720P)"), QStringLiteral("850*480 (480P)"),
                                          QStringLiteral("1024*768")}));
    QStringList setEntries;
    for (QAction* action : a.setMenu()->actions()) setEntries << action->text();
    EXPECT_EQ(setEntries, QStringList({QString::fromUtf8("设置"), QString::fromUtf8("检测更新"),
                                       QString::fromUtf8("关于软件")}));
    QStringList trayEntries;
    for (QAction* action : a.trayMenu()->actions()) {
        // A separator has an empty text and would put blank entries into the list.
        if (!action->isSeparator()) trayEntries << action->text();
    }
    EXPECT_EQ(trayEntries, QStringList({QString::fromUtf8("开始录制"), QString::fromUtf8("结束录制"),
                                        QString::fromUtf8("悬浮框设置"), QString::fromUtf8("开启流媒体"),
                                        QString::fromUtf8("显示主面板")}));
    // A test that opened a session ends it explicitly, here or through on_QuitLogin, before the
    // window goes out of scope.
    w.ReleaseResource();
}

TEST_F(SessionTest, TwoLoginLogoutCyclesLeaveNoWindowBehind) {
    TestMainWindow w;
    RECMainWindowTestAccess a(&w);
    QSignalSpy loggedOut(&w, &RECMainWindow::OnShowLoginWindow);

    w.on_ShowMainWindow();
    const ObjectCounts inSession = Count(&w);
    w.on_QuitLogin();
    // Logout may only defer the deletion of its widgets; without this flush they would still be
    // counted.
    FlushDeferredDeletes();
    // This state, not the one before the first login, is the reference for the second cycle: the
    // menus made in the first session stay, so the window does not return to its freshly built
    // state.
    const ObjectCounts afterFirst = Count(&w);
    EXPECT_EQ(loggedOut.count(), 1);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(a.recArea(), nullptr);
    EXPECT_EQ(a.infoList(), nullptr);
    EXPECT_EQ(a.tipDialog(), nullptr);
    EXPECT_EQ(a.trayIcon(), nullptr);
    EXPECT_EQ(GetRECAreaWidget(), nullptr);
    EXPECT_EQ(GetCameraWidget(), nullptr);
    EXPECT_EQ(GetSetDialog(), nullptr);
    // The menus stay between sessions.
    EXPECT_NE(a.recordMenu(), nullptr);

    w.on_ShowMainWindow();
    EXPECT_EQ(Count(&w), inSession);  // the same windows again, no second set of menus
    w.on_QuitLogin();
    FlushDeferredDeletes();
    EXPECT_EQ(Count(&w), afterFirst);
    EXPECT_EQ(loggedOut.count(), 2);
}

TEST_F(SessionTest, LogoutWhileUploadingAsksFirst) {
    TestMainWindow w;
    RECMainWindowTestAccess a(&w);
    QSignalSpy loggedOut(&w, &RECMainWindow::OnShowLoginWindow);
    w.on_ShowMainWindow();
    AddUpload(a.infoList(), 1);
    AddUpload(a.infoList(), 3);

    // "否": nothing happens, the upload goes on.
    QString shownText;
    // Set up before the call that opens the tip. on_QuitLogin does not return until the tip is
    // answered, so the answer has to come from the timer running inside the dialog's event loop.
    WhenModal([&](QWidget* modal) {
        auto* tip = qobject_cast<QuitTipDialog*>(modal);
        ASSERT_NE(tip, nullptr);
        shownText = tip->form()->label_3->text();
        tip->form()->CancelButton->click();
    });
    w.on_QuitLogin();
    EXPECT_EQ(shownText, QString::fromUtf8("退出登录上传进程将被暂停"));
    EXPECT_EQ(loggedOut.count(), 0);
    EXPECT_TRUE(w.isVisible());
    // Declining must leave the session whole: window shown, upload running, and the permission to
    // quit unchanged, so that the next attempt asks again.
    EXPECT_TRUE(a.infoList()->IsUploading());
    EXPECT_TRUE(w.IsQuitAllowed());

    // "是": the uploads go back to waiting and the session ends.
    InfoListWidget* list = a.infoList();
    // Starts at -2 because -1 is itself a state that AddUpload uses; a signal that never came
    // cannot be mistaken for a result.
    int stateAfter = -2;
    // The state is read while the signal is being sent. Once on_QuitLogin returns the list has
    // been given up and the accessor yields null, so a later read would be too late.
    QObject::connect(&w, &RECMainWindow::OnShowLoginWindow, [&]() { stateAfter = list->UploadState(1); });
    WhenModal([&](QWidget* modal) { qobject_cast<QuitTipDialog*>(modal)->form()->ensureQuitButton->click(); });
    w.on_QuitLogin();
    // One in total, so the declined attempt did not announce a logout.
    EXPECT_EQ(loggedOut.count(), 1);
    EXPECT_EQ(stateAfter, 6);
    // Its record says paused; the manager, which outlives the session, keeps no task of it.
    EXPECT_TRUE(YunUploadMgr::GetInstance()->Tasks().empty());
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(a.infoList(), nullptr);
    // A confirmed logout leads back to the login window and must not end the process.
    EXPECT_TRUE(w.exitCodes.empty());
    FlushDeferredDeletes();
}

TEST_F(SessionTest, ClosingWhileUploadingAndDecliningKeepsTheWindow) {
    TestMainWindow w;
    RECMainWindowTestAccess a(&w);
    w.on_ShowMainWindow();
    AddUpload(a.infoList(), 1);
    int kind = -1;
    WhenModal([&](QWidget* modal) {
        auto* tip = qobject_cast<QuitTipDialog*>(modal);
        // The kind tells the two questions apart: 1 here for running uploads, 0 in the recording
        // test below.
        kind = tip->Kind();
        tip->form()->CancelButton->click();
    });
    // close() returns false when the close event was ignored, which is how the declined tip keeps
    // the window.
    EXPECT_FALSE(w.close());
    EXPECT_EQ(kind, 1);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(a.infoList()->IsUploading());

    // Confirming pauses the uploads and ends the process.
    WhenModal([&](QWidget* modal) { qobject_cast<QuitTipDialog*>(modal)->form()->ensureQuitButton->click(); });
    // Here the confirmation reaches EndProcess, which the test window overrides: it notes the exit
    // code and closes the tip, and that lets this call return in a process that lives on.
    w.close();
    EXPECT_EQ(w.exitCodes, std::vector<int>({0}));
    // Closing, unlike logging out, leaves the list in place, so its state can be read directly
    // after the call.
    EXPECT_EQ(a.infoList()->UploadState(0), 6);
    w.ReleaseResource();
}

TEST_F(SessionTest, DecliningTheRecordingTipKeepsAskingAndConfirmDeletesTheFile) {
    TestMainWindow w;
    RECMainWindowTestAccess a(&w);
    w.on_ShowMainWindow();
    // Nothing is recorded nor uploading: the window may close.
    QCloseEvent plain;
    // The event is sent by hand, not through close(), so its accepted flag can be read. An
    // accepted event alone does not hide the window, and the same one serves for the next steps.
    QApplication::sendEvent(&w, &plain);
    EXPECT_TRUE(plain.isAccepted());

    // With quitting forbidden the tip must appear although nothing is being recorded at this
    // moment; the flag alone decides.
    w.SetQuitAllowed(false, 0);  // the user declined a kind-0 tip earlier
    int kind = -1;
    WhenModal([&](QWidget* modal) {
        auto* tip = qobject_cast<QuitTipDialog*>(modal);
        kind = tip->Kind();
        EXPECT_EQ(tip->form()->label_3->text(), QString::fromUtf8("程序退出当前录制将被删除"));
        tip->form()->CancelButton->click();
    });
    QCloseEvent refused;
    QApplication::sendEvent(&w, &refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_EQ(kind, 0);
    EXPECT_FALSE(w.IsQuitAllowed());

    const QString file = TestTmpDir() + QStringLiteral("/current.mp4");
    QFile out(file);
    // The file must really exist at first, otherwise its absence after the confirmation would
    // prove nothing.
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("x");
    out.close();
    // The confirmed quit deletes the file named here; it stands in for a recording in progress.
    a.setCurrentRecordPath(file);
    WhenModal([&](QWidget* modal) { qobject_cast<QuitTipDialog*>(modal)->form()->ensureQuitButton->click(); });
    QCloseEvent confirmed;
    QApplication::sendEvent(&w, &confirmed);
    // Confirming turns the permission back on, whereas the refusal above left it off.
    EXPECT_TRUE(w.IsQuitAllowed());
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(w.exitCodes, std::vector<int>({0}));
    w.ReleaseResource();
}

TEST_F(SessionTest, RefusedHotKeysAreListedInOneTip) {
    // Another holder of the three default keys makes the system refuse them.
    MyGlobalShortCut start(QStringLiteral("Ctrl+B"));
    MyGlobalShortCut board(QStringLiteral("Ctrl+E"));
    MyGlobalShortCut camera(QStringLiteral("Ctrl+N"));
    // A precondition, not the subject of the test: if one of the keys were already taken, the
    // refusals below would have another cause. The holders are made before the window so that they
    // get the keys first.
    ASSERT_TRUE(start.isRegistered() && board.isRegistered() && camera.isRegistered());
    TestMainWindow w;
    QString tipText;
    // WhenModal serves a single dialog, so this ends at 0 if no tip came and at 1 if the collected
    // one did.
    int tips = 0;
    WhenModal([&](QWidget* modal) {
        auto* tip = qobject_cast<HotkeyResetDialog*>(modal);
        ASSERT_NE(tip, nullptr);
        ++tips;
        tipText = tip->tipText();
        tip->close();
    });
    w.on_ShowMainWindow();
    EXPECT_EQ(tips, 1);
    // The refused keys stand in quotes in the order record, board, camera, joined by commas
    // without spaces.
    EXPECT_EQ(tipText, QStringLiteral("\"Ctrl+B\",\"Ctrl+E\",\"Ctrl+N\""));
    w.ReleaseResource();
}

TEST_F(SessionTest, HotKeyReplacementFreesTheOldKey) {
    TestMainWindow w;
    // Hot keys can be set without a session; on_ShowMainWindow is not needed for them.
    EXPECT_TRUE(w.SetRecordHotKey(QStringLiteral("Ctrl+K")));
    // The same key again: the previous shortcut is gone before the new one asks.
    EXPECT_TRUE(w.SetRecordHotKey(QStringLiteral("Ctrl+K")));
    // Taken by another shortcut of this window.
    EXPECT_FALSE(w.SetCameraHotKey(QStringLiteral("Ctrl+K")));
    // After the refusal the camera key must still be able to take a free combination.
    EXPECT_TRUE(w.SetCameraHotKey(QStringLiteral("Ctrl+J")));
    w.ReleaseResource();
    FlushDeferredDeletes();
}

TEST_F(SessionTest, RecordAreaMenuPresetsKeepTheCentre) {
    TestMainWindow w;
    RECMainWindowTestAccess a(&w);
    w.on_ShowMainWindow();
    RECAreaWidget* area = a.recArea();
    // Finds the entry by its visible text. An unknown text triggers nothing and is noticed only by
    // the geometry check that follows.
    auto trigger = [&](const QString& text) {
        for (QAction* action : a.recordMenu()->actions()) {
            if (action->text() == text) action->trigger();
        }
    };
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    trigger(QString::fromUtf8("全屏"));
    // Full screen leaves the last pixel row free: a screen 1080 high gives an area 1079 high.
    EXPECT_EQ(area->frameGeometry(), QRect(0, 0, screen.width(), screen.height() - 1));

    struct Row {
        const char* entry;
        QRect from;
        QRect expected;
    };
    // The expected size is the preset plus 10 px each way, placed around the old centre without
    // being kept on the screen. First row: the centre is 100 + 400/2 = 300, and 300 - 1034/2 =
    // -217. The third row has odd sizes to fix the rounding: 11 + 401/2 = 211, and 211 - 860/2 =
    // -219.
    const std::vector<Row> rows = {
        {"1024*768", {100, 100, 400, 300}, {-217, -139, 1034, 778}},
        {"1280*720 (720P)", {100, 100, 400, 300}, {-345, -115, 1290, 730}},
        {"850*480 (480P)", {11, 21, 401, 301}, {-219, -74, 860, 490}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.entry);
        // Each row starts from its own rectangle, so no result depends on the preset applied
        // before it.
        area->setGeometry(row.from);
        trigger(QString::fromUtf8(row.entry));
        EXPECT_EQ(area->frameGeometry(), row.expected);
    }
    w.ReleaseResource();
}

TEST_F(SessionTest, HideFloatingBarSwitchFlipsTheSetting) {
    TestMainWindow w;
    RECMainWindowTestAccess a(&w);
    w.on_ShowMainWindow();
    EXPECT_FALSE(w.IsHideMiniWidget());
    // A click on the row must reach the action: the tray menu swallows
    // releases on "canHideMenu" = "false".
    EXPECT_NE(a.hideBarAction()->property("canHideMenu").toString(), QStringLiteral("false"));
    // Triggers the action twice in all: the setting and the check mark of the row must move
    // together in both directions.
    a.hideBarAction()->trigger();
    EXPECT_TRUE(w.IsHideMiniWidget());
    EXPECT_TRUE(a.hideBarRow()->isChecked());
    a.hideBarAction()->trigger();
    EXPECT_FALSE(w.IsHideMiniWidget());
    EXPECT_FALSE(a.hideBarRow()->isChecked());
    w.ReleaseResource();
}

TEST_F(SessionTest, MinimisingHidesTheCameraPreviewUntilTheNextShow) {
    TestMainWindow w;
    RECMainWindowTestAccess a(&w);
    w.on_ShowMainWindow();
    // Preview hidden: minimising and showing again leave it hidden.
    w.ui->MiniWindowbutton->click();
    // The flag is set only if minimising really hid a visible preview; otherwise the next show
    // would open one the user had not opened.
    EXPECT_FALSE(a.reshowCamera());
    w.showNormal();
    EXPECT_FALSE(a.cameraWidget()->isVisible());

    a.cameraWidget()->show();
    w.ui->MiniWindowbutton->click();
    EXPECT_FALSE(a.cameraWidget()->isVisible());
    EXPECT_TRUE(a.reshowCamera());
    // Hiding first makes the following showNormal() a true show of a hidden window, which is the
    // moment the preview has to come back.
    w.hide();
    w.showNormal();
    EXPECT_TRUE(a.cameraWidget()->isVisible());
    // The show uses the flag up. If it stayed set, a later show would bring back a preview closed
    // in the meantime.
    EXPECT_FALSE(a.reshowCamera());
    w.ReleaseResource();
}

TEST_F(SessionTest, DragStaysOnTheAvailableAreaAndPanelsFollow) {
    TestMainWindow w;
    RECMainWindowTestAccess a(&w);
    w.on_ShowMainWindow();
    w.move(100, 100);
    QApplication::processEvents();
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    // The mouse events are built by hand and delivered at once, so the drag needs no real pointer.
    // Local and global position must agree, as the window may use either.
    auto press = [&](QPoint local) {
        QMouseEvent e(QEvent::MouseButtonPress, local, w.mapToGlobal(local), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(&w, &e);
    };
    // A move names no button as its cause but reports the left one as held, which is how Qt
    // describes a drag.
    auto moveTo = [&](QPoint global) {
        QMouseEvent e(QEvent::MouseMove, w.mapFromGlobal(global), global, Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(&w, &e);
    };
    auto release = [&]() {
        QMouseEvent e(QEvent::MouseButtonRelease, QPoint(60, 60), w.mapToGlobal(QPoint(60, 60)), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &e);
    };
    const QPoint grab(60, 60);  // inside the visible body
    press(grab);
    moveTo(QPoint(100000, 100000));
    // 20 px of the visible body must stay reachable. The body begins 50 px inside the frame, so
    // the frame stops 70 px before the edge: with a right edge of 1919 its left side stands at
    // 1849 and the body starts at 1899.
    EXPECT_EQ(w.frameGeometry().topLeft(), QPoint(avail.right() - 50 - 20, avail.bottom() - 50 - 20));
    // Panels hang from the lower edge of the visible body, which lies 50 px above the frame's
    // bottom. Their position follows the drag even while they are hidden.
    EXPECT_EQ(a.infoList()->pos(), QPoint(w.frameGeometry().left(), w.frameGeometry().bottom() - 50));
    EXPECT_EQ(a.microCheck()->pos(), a.infoList()->pos());
    moveTo(QPoint(-100000, -100000));
    // The same rule at the other corner. For a frame 640 wide and an available area starting at 0,
    // the left side is 50 - 640 + 20 = -570; the frame then ends at 70 and the body, 50 px
    // earlier, at 20.
    EXPECT_EQ(w.frameGeometry().topLeft(), QPoint(avail.left() + 50 - w.width() + 20, avail.top() + 50 - w.height() + 20));
    release();

    // With a dialog over the bar (mask stretched) a press does not drag.
    w.move(100, 100);
    w.ShowMaskWidget();
    // The mask covers the body without its margins: 640 - 2 * 50 = 540. A width of 0 means that it
    // is off.
    EXPECT_EQ(w.ui->maskWidget->width(), 540);
    press(grab);
    // Had the press started a drag, this move would carry the window to (130, 130).
    moveTo(w.mapToGlobal(grab) + QPoint(30, 30));
    EXPECT_EQ(w.pos(), QPoint(100, 100));
    release();
    w.HideMaskWidget();
    EXPECT_EQ(w.ui->maskWidget->width(), 0);
    // Presses in the transparent margin do not drag either.
    press(QPoint(10, 10));
    moveTo(w.mapToGlobal(QPoint(10, 10)) + QPoint(30, 30));
    EXPECT_EQ(w.pos(), QPoint(100, 100));
    release();
    w.ReleaseResource();
}

TEST_F(SessionTest, ForwardedCommandLineShowsTheRunningNotice) {
    TestMainWindow w;
    RECMainWindowTestAccess a(&w);
    w.on_ShowMainWindow();
    w.move(200, 150);
    QApplication::processEvents();
    QRect placed;
    WhenModal([&](QWidget* modal) {
        // The position is taken before the click, because the click closes the notice.
        placed = modal->geometry();
        qobject_cast<LmTipDialog*>(modal)->form()->EnsureButton->click();
    });
    // The notice appears whatever the forwarded text is: here a full command, below a single
    // letter.
    w.OnForwardedCommandLine(QByteArray("restart#lumora://?userId=7"));
    const QRect frame = w.frameGeometry();
    // Centred on the window: a 640x260 frame at (200, 150) puts the 430x134 notice at (305, 213).
    EXPECT_EQ(placed.topLeft(),
              QPoint(frame.x() + (frame.width() - 430) / 2, frame.y() + (frame.height() - 134) / 2));
    // Hidden window: centred over the screen.
    w.hide();
    WhenModal([&](QWidget* modal) {
        placed = modal->geometry();
        qobject_cast<LmTipDialog*>(modal)->form()->EnsureButton->click();
    });
    w.OnForwardedCommandLine(QByteArray("x"));
    const QRect screen = w.GetScreenRect();
    EXPECT_EQ(placed.topLeft(),
              QPoint(screen.x() + (screen.width() - 430) / 2, screen.y() + (screen.height() - 134) / 2));
    w.ReleaseResource();
}

TEST_F(SessionTest, ProcessingPanelShowsOnceAndBlocksInput) {
    TestMainWindow w;
    RECMainWindowTestAccess a(&w);
    w.on_ShowMainWindow();
    w.On_ShowVideoProcess();
    // The second call must find the panel already running. A second start of the animation would
    // show up as a second timer below the label.
    w.On_ShowVideoProcess();
    VideoProcessingWidget* panel = a.processPanel();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->form()->labelLoad->findChildren<QTimer*>().size(), 1);
    // The panel is modal, yet showing it returns at once, so the test can go on while input is
    // blocked.
    EXPECT_EQ(QApplication::activeModalWidget(), panel);
    // A click on the bar while the panel is up reaches no button.
    int clicks = 0;
    QObject::connect(w.ui->unfoldButton, &QPushButton::clicked, [&]() { ++clicks; });
    // The click below goes to the window, so the point inside the button has to be given in the
    // window's coordinates.
    const QPoint onButton = w.ui->unfoldButton->mapTo(&w, QPoint(5, 5));
    // Sent to the native window and not to the button: this takes the normal route of input, on
    // which Qt holds back events for windows behind a modal one.
    QTest::mouseClick(w.windowHandle(), Qt::LeftButton, Qt::NoModifier, onButton);
    EXPECT_EQ(clicks, 0);
    w.On_HideVideoProcess(true);
    EXPECT_FALSE(panel->isVisible());
    // Hiding has to remove the timer, not merely stop it, or repeated showing would pile them up.
    EXPECT_EQ(panel->form()->labelLoad->findChildren<QTimer*>().size(), 0);
    w.ReleaseResource();
}

TEST_F(SessionTest, OpeningAPanelClosesTheSoundPanel) {
    TestMainWindow w;
    RECMainWindowTestAccess a(&w);
    w.on_ShowMainWindow();
    w.ui->miccoCheckButton->click();
    EXPECT_TRUE(a.microCheck()->isVisible());
    w.ui->unfoldButton->click();
    EXPECT_FALSE(a.microCheck()->isVisible());
    EXPECT_TRUE(a.infoList()->isVisible());
    w.ui->unfoldButton->click();
    // The second click fades the list out over 500 ms.
    QTRY_VERIFY_WITH_TIMEOUT(!a.infoList()->isVisible(), 2000);
    w.HidePanelsShowMask();
    // Besides closing the panels, the call stretches the mask over the full width of the body.
    EXPECT_EQ(w.ui->maskWidget->width(), w.ui->shadowWidget->width());
    w.ReleaseResource();
}

TEST_F(SessionTest, SettingsDialogOpensWithTheQualityOfTheLabel) {
    TestMainWindow w;
    RECMainWindowTestAccess a(&w);
    w.on_ShowMainWindow();
    // Text of the quality label and the index the dialog must start with. The last text matches
    // none of the three qualities and falls back to 1.
    const std::vector<std::pair<const char*, int>> rows = {{"原画", 0}, {"高清", 1}, {"标清", 2}, {"其他", 1}};
    for (const auto& [text, index] : rows) {
        SCOPED_TRACE(text);
        w.ui->recordQualityLabel->setText(QString::fromUtf8(text));
        // -1 means that the dialog has not been seen yet, since a real width is never negative.
        int maskWhileOpen = -1;
        WhenModal([&](QWidget* modal) {
            maskWhileOpen = w.ui->maskWidget->width();
            modal->close();
        });
        // Returns before the dialog is up, so the test waits for two things: the width noted while
        // it was open, and the mask gone after it closed. This also keeps the captured variables
        // alive until the callback has run.
        w.on_openSetDialog();
        // The dialog opens once the platform's replies are in.
        QTRY_VERIFY_WITH_TIMEOUT(maskWhileOpen != -1 && w.ui->maskWidget->width() == 0, 15000);
        EXPECT_EQ(a.setDialog()->GetInitQualityIndex(), index);
        EXPECT_EQ(maskWhileOpen, 540);
        EXPECT_EQ(w.ui->maskWidget->width(), 0);
    }
    // With no scheme and the watermark tip pending, exactly one default scheme.
    a.recArea()->SetNeedTip(true);
    // The first opening creates the default scheme; the second must find it there and add none.
    for (int i = 0; i < 2; ++i) {
        bool closed = false;
        WhenModal([&](QWidget* modal) {
            modal->close();
            closed = true;
        });
        w.on_openSetDialog();
        // Waiting for the menu button as well keeps the second round from starting while the first
        // opening is still being finished.
        QTRY_VERIFY_WITH_TIMEOUT(closed && w.ui->menuPushbutton->isEnabled(), 15000);
    }
    EXPECT_EQ(a.setDialog()->GetMarkCount(), 1);
    w.ReleaseResource();
}

TEST_F(SessionTest, MissingVideoFolderRefusesTheRecording) {
    TestMainWindow w;
    w.on_ShowMainWindow();
    // Set after the session has started, because the start replaces a stored folder that does not
    // exist by the default one.
    w.SetDefaultVideoPath(TestTmpDir() + QStringLiteral("/no-such-folder"));
    QString first;
    QString second;
    WhenModal([&](QWidget* modal) {
        const auto labels = modal->findChildren<QLabel*>();
        // The labels are picked by object name from the plain modal widget, so renaming them in
        // the form would leave both texts empty.
        for (QLabel* label : labels) {
            if (label->objectName() == QLatin1String("label_3")) first = label->text();
            if (label->objectName() == QLatin1String("label_4")) second = label->text();
        }
        modal->close();
    });
    w.ui->startAndPauseButton->click();
    EXPECT_EQ(first, QString::fromUtf8("输出位置不存在，请先设置输出位置"));
    // The second line stays empty for a missing folder, and the record state below must not have
    // moved from 0.
    EXPECT_TRUE(second.isEmpty());
    EXPECT_EQ(CMp4RecordMgr::Instance()->GetRecordState(), 0);
    w.ReleaseResource();
}

TEST_F(SessionTest, MissingOutputFolderDefaultsToTheVideosFolder) {
    const QString home = TestTmpDir() + QStringLiteral("/videos-home");
    const QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    const QByteArray savedHome = qgetenv("HOME");
    // Folders from an earlier run would make the check for a newly created folder succeed by
    // itself. Just "kept" is made beforehand, for the case in which the stored folder exists.
    QDir(home).removeRecursively();
    QDir().mkpath(home + QStringLiteral("/kept"));
    QDir().mkpath(config);
    // Changes the environment of the whole process, so the old value is put back at the end of the
    // test.
    qputenv("HOME", home.toLocal8Bit());
    struct Case {
        const char* name;
        const char* userDirs;  // null: no user-dirs.dirs
        QString stored;
        QString expected;
    };
    // A stored folder is kept if it exists. Otherwise the default is the videos folder plus
    // "/Lumora", where "$HOME/Filme" from the file resolves below the home set above, and "Videos"
    // is used when there is no file.
    const std::vector<Case> cases = {
        {"no user-dirs file", nullptr, QString(), home + QStringLiteral("/Videos/Lumora")},
        {"videos folder named", "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n", QString(), home + QStringLiteral("/Filme/Lumora")},
        {"stored folder missing", nullptr, home + QStringLiteral("/gone"), home + QStringLiteral("/Videos/Lumora")},
        {"stored folder kept", "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n", home + QStringLiteral("/kept"),
         home + QStringLiteral("/kept")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed before each case, since the third one needs the file absent after the second has
        // written it.
        QFile::remove(config + QStringLiteral("/user-dirs.dirs"));
        if (c.userDirs) {
            QFile file(config + QStringLiteral("/user-dirs.dirs"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.userDirs);
        }
        // Must precede the window's session, as the folder is checked and, if need be, replaced
        // during its start.
        UserInfoJson::Instance().WriteUserInfo(QStringLiteral("defaultVideoPath"), c.stored);
        TestMainWindow w;
        w.on_ShowMainWindow();
        QString stored;
        ASSERT_TRUE(UserInfoJson::Instance().ReadJson(QStringLiteral("defaultVideoPath"), &stored));
        EXPECT_EQ(stored, c.expected);
        // The default folder has to be created as well as stored, or the first recording would be
        // refused.
        EXPECT_TRUE(QDir(c.expected).exists());
        w.ReleaseResource();
        // TearDown comes only after the last case, so each window's leftovers are flushed here
        // before the next one is built.
        FlushDeferredDeletes();
    }
    QFile::remove(config + QStringLiteral("/user-dirs.dirs"));
    qputenv("HOME", savedHome);
}

// ---- free functions ----

TEST_F(SessionTest, DiskFreeSpaceInWholeGibibytes) {
    const QByteArray dir = TestTmpDir().toUtf8();
    struct statvfs st {};
    ASSERT_EQ(statvfs(dir.constData(), &st), 0);
    // Counts free blocks including those reserved for the superuser. The division comes last and
    // drops the fraction: 2.9 GiB free gives 2.
    const uint64_t expected = static_cast<uint64_t>(st.f_bfree) * st.f_frsize / 1024 / 1024 / 1024;
    EXPECT_EQ(GetDiskTotalFreeSpace(dir.constData()), expected);
    // A path that does not exist yields 0; its existing parent is not used instead.
    EXPECT_EQ(GetDiskTotalFreeSpace((TestTmpDir() + QStringLiteral("/missing/deeper")).toUtf8().constData()), 0u);

    // A null path asks for the total over the drives, which the map then has to account for entry
    // by entry.
    const uint64_t total = GetDiskTotalFreeSpace(nullptr);
    const std::map<std::string, int>& drives = GetDriveSpaceMap();
    uint64_t sum = 0;
    for (const auto& entry : drives) sum += static_cast<uint64_t>(entry.second);
    // The total adds up numbers already rounded down: two drives with 1.6 GiB each give 1 + 1 = 2,
    // not 3.
    EXPECT_EQ(total, sum);
    const QStorageInfo here(TestTmpDir());
    // The keys are the mount points, so the test folder is looked up through the root of its file
    // system. Fatal, because at() below would throw on a missing key.
    ASSERT_TRUE(drives.count(here.rootPath().toStdString()));
    EXPECT_EQ(static_cast<uint64_t>(drives.at(here.rootPath().toStdString())),
              GetDiskTotalFreeSpace(here.rootPath().toUtf8().constData()));
    // File systems that are not disks must stay out of the map, as they would falsify the total.
    for (const auto& entry : drives) {
        EXPECT_NE(entry.first, "/proc");
        EXPECT_NE(entry.first, "/dev/shm");
    }
}

TEST_F(SessionTest, TeacherReplyHandlerFillsOnSuccessAndAlwaysEndsTheWait) {
    const std::vector<TeacherInfo> sent = {{"1", "math", "Wang"}, {"2", "art", "Li"}};
    struct Row {
        const char* code;
        size_t expected;
    };
    // "10000" is the one code that fills the list. With the others, the empty code included, it
    // stays empty although the reply carries two teachers, and the waiting side is released all
    // the same.
    for (const Row& row : {Row{"10000", 2}, Row{"00", 0}, Row{"", 0}, Row{"10001", 0}}) {
        SCOPED_TRACE(row.code);
        std::vector<TeacherInfo> list;
        std::atomic<bool> done{false};
        auto handler = MakeTeacherListReplyHandler(&list, &done);
        std::thread worker([&]() { handler(row.code, "m", sent); });
        // This thread reads the list as soon as it sees the flag, before the worker is joined. The
        // handler therefore has to set the flag last, after filling the list.
        const bool ended = testsupport::WaitUntil([&] { return done.load(std::memory_order_acquire); }, 10000, 1);
        // The failing assertion below leaves the function, and destroying a thread that was not
        // joined would terminate the whole test process.
        if (!ended) worker.join();
        ASSERT_TRUE(ended);
        ASSERT_EQ(list.size(), row.expected);
        if (row.expected) {
            EXPECT_EQ(list[1].name, "Li");
            EXPECT_EQ(list[0].subject, "math");
        }
        worker.join();
    }
}

}  // namespace
