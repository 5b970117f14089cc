// The session's menus, guards, tray rows, side panels and recordings feeding,
// under Xvfb, with screenshots of the menus and panels.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidgetAction>

#include <functional>

#include "app/core/IniStores.h"
#include "app/core/RtmpInfoJson.h"
#include "app/core/UploadFilesJson.h"
#include "app/core/UserInfo.h"
#include "app/core/UserInfoJson.h"
#include "app/files/InfoListWidget.h"
#include "app/files/YunUploadMgr.h"
#include "app/camera/CameraListWidget.h"
#include "app/shell/Ui_RECMainWindow.h"
#include "app/widgets/MicroCheckWidget.h"
#include "app/shell/MiniRecordWidget.h"
#include "app/widgets/MyTrayMenu.h"
#include "app/widgets/MyWidgetAction.h"
#include "tests/support/MainWindowTestAccess.h"
#include "tests/support/Screens.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"

using namespace testsupport;

namespace {

// Takes the manager's transfers and does nothing with them.
class IdleUploadFile : public IYunUploadFile {
public:
    // The sink is dropped and StartUpload reports nothing back, so a task handed to this worker
    // stays in the state the manager gave it.
    void SetSink(IYunUploadFileSink*) override {}
    int StartUpload(const std::string&, const std::string&, int64_t) override { return 0; }
    int StopUpload() override { return 0; }
};

// The upload manager is a singleton that outlives each window, so tasks left by one test would be
// counted by the next. Call this both before and after a test that queues uploads.
void ClearUploadTasks() {
    for (const YunUploadTask& task : YunUploadMgr::GetInstance()->Tasks()) {
        YunUploadMgr::GetInstance()->RemoveTask(task.videoUuid);
    }
}

class SessionPanelsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestApp(); }
    // Runs after the test body's locals are gone, so objects the window left to deleteLater() are
    // destroyed before the next test builds its own window.
    void TearDown() override { FlushDeferredDeletes(); }
};

// Sends a press without a release, and synchronously: the call returns only when the button's
// handler has returned.
void LeftPress(QWidget* target) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), target->mapToGlobal(QPoint(2, 2)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
}

// Presses the button; counts the menu's openings and runs during(menu) while
// it is open, then closes it.
int PressAndCount(QWidget* button, QMenu* menu, std::function<void()> during = nullptr) {
    int opened = 0;
    // This connection stays live while during() runs, so a nested PressAndCount that reopened the
    // menu would raise the outer count to 2 as well. It is cut before returning because the lambda
    // refers to a local.
    auto conn = QObject::connect(menu, &QMenu::aboutToShow, [&opened]() { ++opened; });
    // Armed before the press, because a handler that blocks in the menu's own event loop leaves no
    // other chance to act. Callers pass lambdas that capture their locals and read the results
    // right after this function returns. If the press opens nothing, the timer is still pending on
    // return and its hide() comes later.
    QTimer::singleShot(50, menu, [menu, during]() {
        if (during) during();
        menu->hide();
    });
    LeftPress(button);
    QObject::disconnect(conn);
    return opened;
}

TEST_F(SessionPanelsTest, MenusAreBuiltOnceWithTheirRows) {
    TestMainWindow w;
    RECMainWindowTestAccess a(&w);
    w.on_ShowMainWindow();
    QStringList setRows;
    for (QAction* action : a.setMenu()->actions()) {
        auto* widgetAction = qobject_cast<QWidgetAction*>(action);
        ASSERT_NE(widgetAction, nullptr);
        // Despite its name, MyWidgetAction is the widget shown in the row and not a QAction. The
        // cast is unchecked, so a row built from another widget class would break here.
        setRows << static_cast<MyWidgetAction*>(widgetAction->defaultWidget())->text();
    }
    EXPECT_EQ(setRows, QStringList({QString::fromUtf8("设置"), QString::fromUtf8("检测更新"), QString::fromUtf8("关于软件")}));
    EXPECT_TRUE(a.setMenu()->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(a.setMenu()->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(a.usrMenu()->actions().size(), 1);
    // The stop row waits for a recording; the stream row for an address.
    QStringList shownTray;
    // Hidden rows remain in actions(), so visibility has to be tested; the order compared is the
    // menu's own order.
    for (QAction* action : a.trayMenu()->actions()) {
        if (!action->isSeparator() && action->isVisible()) shownTray << action->text();
    }
    QStringList expected{QString::fromUtf8("开始录制"), QString::fromUtf8("悬浮框设置"), QString::fromUtf8("显示主面板")};
    // The address may already be stored when the window starts, so the expectation follows the
    // window. Index 2 puts the stream row after the floating-box settings and before the row that
    // shows the main panel.
    if (!w.GetStreamingAddress().isEmpty()) expected.insert(2, QString::fromUtf8("开启流媒体"));
    EXPECT_EQ(shownTray, expected);
    QMenu* setMenu = a.setMenu();
    w.ReleaseResource();
    // Carries out any deletion that ReleaseResource() may have posted, so the pointer comparison
    // below is made after the menu had its chance to go away.
    FlushDeferredDeletes();
    w.on_ShowMainWindow();
    EXPECT_EQ(a.setMenu(), setMenu);
    w.ReleaseResource();
}

// A press while the menu is open closes it and does not open it again; the
// guard clears 30 ms after the hide.
TEST_F(SessionPanelsTest, MenuGuardSwallowsTheClosingPress) {
    TestMainWindow w;
    RECMainWindowTestAccess a(&w);
    w.on_ShowMainWindow();
    struct Case {
        QWidget* button;
        QMenu* menu;
        // A pointer to the accessor, not a value, so that the waits below read the flag anew at
        // each poll.
        bool (RECMainWindowTestAccess::*guarded)() const;
    } cases[] = {{w.ui->menuPushbutton, a.setMenu(), &RECMainWindowTestAccess::setMenuShown},
                 {w.ui->headButton, a.usrMenu(), &RECMainWindowTestAccess::usrMenuShown},
                 {w.ui->recordArrowButton, a.recordMenu(), &RECMainWindowTestAccess::recordMenuShown}};
    for (const Case& c : cases) {
        int reopened = 0;
        const int opened = PressAndCount(c.button, c.menu, [&]() {
            // The closing press: the menu hides first, then the press arrives.
            c.menu->hide();
            // Arrives directly after the hide, while the guard is still set, so this inner call
            // must count 0 openings.
            reopened = PressAndCount(c.button, c.menu);
        });
        EXPECT_EQ(opened, 1) << c.button->objectName().toStdString();
        EXPECT_EQ(reopened, 0) << c.button->objectName().toStdString();
        // Without this wait the next press could still fall under the guard and be swallowed. The
        // 5 s are only an upper limit for slow machines.
        ASSERT_TRUE(WaitFor([&] { return !(a.*c.guarded)(); }, 5000)) << c.button->objectName().toStdString();
        // Shows that the guard lets go: a later press opens the menu again as usual.
        EXPECT_EQ(PressAndCount(c.button, c.menu), 1) << c.button->objectName().toStdString();
        ASSERT_TRUE(WaitFor([&] { return !(a.*c.guarded)(); }, 5000)) << c.button->objectName().toStdString();
    }
    EXPECT_FALSE(a.setMenuShown());
    w.ReleaseResource();
}

TEST_F(SessionPanelsTest, UserMenuTurnsTheArrow) {
    TestMainWindow w;
    RECMainWindowTestAccess a(&w);
    w.on_ShowMainWindow();
    QString whileOpen;
    // The style has to be read inside the callback, because the arrow is already turned back by
    // the time PressAndCount returns.
    PressAndCount(w.ui->headButton, a.usrMenu(), [&]() { whileOpen = w.ui->arrowLabel->styleSheet(); });
    EXPECT_TRUE(whileOpen.contains(QStringLiteral("titlebar_icon_mine_packup.png")));
    EXPECT_TRUE(w.ui->arrowLabel->styleSheet().contains(QStringLiteral("titlebar_icon_mine_unfold.png")));
    w.ReleaseResource();
}

TEST_F(SessionPanelsTest, TrayRowsGreyOutAndStayOpen) {
    TestMainWindow w;
    RECMainWindowTestAccess a(&w);
    w.on_ShowMainWindow();
    w.SetRecordMenuDisabled(true);
    EXPECT_TRUE(a.trayStartRow()->isDisabled());
    // The property is compared as text; a bool in a QVariant converts to the same "true" and
    // "false", so the check does not depend on which of the two is stored.
    EXPECT_EQ(a.trayStartAction()->property("canHideMenu").toString(), QStringLiteral("false"));
    w.SetRecordMenuDisabled(false);
    EXPECT_FALSE(a.trayStartRow()->isDisabled());
    EXPECT_EQ(a.trayStartAction()->property("canHideMenu").toString(), QStringLiteral("true"));
    w.ReleaseResource();
}

TEST_F(SessionPanelsTest, StreamingAddressShowsTheButtonAndTrayRow) {
    // Emptied before the window exists, so an address left by another test cannot make the row
    // visible from the start.
    RtmpInfoJson::Instance().WriteRtmpInfo("streamingAddress", "");
    TestMainWindow w;
    RECMainWindowTestAccess a(&w);
    w.on_ShowMainWindow();
    EXPECT_FALSE(a.trayStreamAction()->isVisible());
    w.SetStreamingAddress(QByteArray("rtmp://127.0.0.1/live/p"));
    EXPECT_FALSE(w.ui->streamButton->isHidden());
    EXPECT_TRUE(a.trayStreamAction()->isVisible());
    // The same address again leaves the store alone.
    RtmpInfoJson::Instance().WriteRtmpInfo("streamingAddress", "changed elsewhere");
    // The marker text differs from this address, so a setter that compared with the store would
    // write here. That the marker survives shows the comparison is with the address the window
    // holds.
    w.SetStreamingAddress(QByteArray("rtmp://127.0.0.1/live/p"));
    std::string stored;
    RtmpInfoJson::Instance().ReadRtmpInfo("streamingAddress", &stored);
    EXPECT_EQ(stored, "changed elsewhere");
    w.SetStreamingAddress(QByteArray());
    EXPECT_TRUE(w.ui->streamButton->isHidden());
    EXPECT_FALSE(a.trayStreamAction()->isVisible());
    w.ReleaseResource();
}

TEST_F(SessionPanelsTest, HideBarSettingIsStoredOnChangeOnly) {
    TestMainWindow w;
    RECMainWindowTestAccess a(&w);
    w.on_ShowMainWindow();
    // The test works relative to the current value, since the stored setting may be either one,
    // and puts it back at the end.
    const bool start = w.IsHideMiniWidget();
    w.SetHideMiniWidget(!start);
    // Starts as the old value, so a read that leaves it untouched fails the comparison below.
    bool stored = start;
    ASSERT_TRUE(UserInfoJson::Instance().ReadJson(QStringLiteral("hideMiniWidget"), &stored));
    EXPECT_EQ(stored, !start);
    EXPECT_EQ(a.hideBarRow()->isChecked(), !start);
    w.SetHideMiniWidget(start);
    EXPECT_EQ(a.hideBarRow()->isChecked(), start);
    w.ReleaseResource();
}

// Each panel opens at the anchor under the bar, excludes the others, and
// fades out over 500 ms on its second click.
TEST_F(SessionPanelsTest, PanelsOpenUnderTheBarAndFadeOut) {
    TestMainWindow w;
    RECMainWindowTestAccess a(&w);
    w.on_ShowMainWindow();
    w.move(200, 100);
    QCoreApplication::processEvents();
    // QRect::bottom() is top + height - 1. A frame with its top at 100 and a height of 260 would
    // give 100 + 259 - 50 = 309, so the panel's top overlaps the window's lower edge by some 50
    // pixels.
    const QPoint anchor(w.frameGeometry().left(), w.frameGeometry().bottom() - 50);
    struct Panel {
        QPushButton* button;
        QWidget* panel;
    } panels[] = {{w.ui->unfoldButton, a.infoList()},
                  {w.ui->miccoCheckButton, a.microCheck()},
                  {w.ui->cameraButton, a.cameraList()}};
    for (const Panel& p : panels) {
        p.button->click();
        ASSERT_TRUE(p.panel->isVisible());
        EXPECT_EQ(p.panel->pos(), anchor);
        // Checked directly after the click with no wait, so switching to another panel must hide
        // the previous one at once. The fade belongs only to a click on the open panel's own
        // button.
        for (const Panel& other : panels) {
            if (other.panel != p.panel) {
                EXPECT_FALSE(other.panel->isVisible());
            }
        }
    }
    // The camera list is open: close it with a fade.
    w.ui->cameraButton->click();
    // Waits for the first sign of closing. The two checks after it demand that the panel was
    // caught in mid-fade: still visible, yet no longer opaque. A panel that vanished at once would
    // end the wait too, but fail there.
    QTRY_VERIFY_WITH_TIMEOUT(a.cameraList()->windowOpacity() < 1.0 || !a.cameraList()->isVisible(), 2000);
    EXPECT_TRUE(a.cameraList()->isVisible());
    EXPECT_LT(a.cameraList()->windowOpacity(), 1.0);
    QTRY_VERIFY_WITH_TIMEOUT(!a.cameraList()->isVisible(), 2000);
    // The opacity must be back at 1 once the panel is hidden, or the next opening would show a
    // transparent panel.
    EXPECT_DOUBLE_EQ(a.cameraList()->windowOpacity(), 1.0);
    w.ReleaseResource();
}

TEST_F(SessionPanelsTest, SoundPanelStartsTheTestLaterAndClosesAtOnce) {
    TestMainWindow w;
    RECMainWindowTestAccess a(&w);
    w.on_ShowMainWindow();
    // With the window's own timer stopped, the countdown moves only through the direct timerUpDate
    // calls below, which keeps the numbers exact.
    a.updateTimer()->stop();
    w.ui->miccoCheckButton->click();
    EXPECT_EQ(a.testToneDelay(), 12);
    // Eleven ticks take the delay from 12 to 1, one short of running out, so the panel is closed
    // while the sound test is still pending.
    for (int i = 0; i < 11; ++i) w.timerUpDate();
    EXPECT_EQ(a.testToneDelay(), 1);
    w.ui->unfoldButton->click();
    EXPECT_FALSE(a.microCheck()->isVisible());  // no fade
    // Closing the panel cancels the pending start instead of leaving the count to run out behind a
    // hidden panel.
    EXPECT_EQ(a.testToneDelay(), 0);
    w.ReleaseResource();
}

TEST_F(SessionPanelsTest, PanelNearTheScreenBottomMovesTheBarUp) {
    TestMainWindow w;
    RECMainWindowTestAccess a(&w);
    w.on_ShowMainWindow();
    const QRect screen = w.GetScreenRect();
    // Leaves 20 pixels under the window. On a screen 1080 high with a window 260 high, y is 800
    // and the anchor 800 + 259 - 50 = 1009, so only 71 rows remain for the panel unless the bar
    // moves up.
    w.move(300, screen.height() - w.height() - 20);
    QCoreApplication::processEvents();
    const int before = w.y();
    w.ui->unfoldButton->click();
    EXPECT_LT(w.y(), before);
    // Taken again after the click, because the anchor moves with the bar.
    const QPoint anchor(w.frameGeometry().left(), w.frameGeometry().bottom() - 50);
    EXPECT_EQ(a.infoList()->pos(), anchor);
    EXPECT_LE(a.infoList()->frameGeometry().bottom(), screen.bottom());
    w.ReleaseResource();
}

TEST_F(SessionPanelsTest, MiniBarTakesOverAndTheWindowComesBackOpaque) {
    TestMainWindow w;
    RECMainWindowTestAccess a(&w);
    w.on_ShowMainWindow();
    w.ui->minPushButton->click();
    EXPECT_TRUE(a.miniBar()->isVisible());
    // The bar is there at once, while the main window may take a while to go, hence the wait.
    QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 2000);
    // The expected place comes from the same static function, so this checks that the bar is put
    // where MiniBarPosition says, not the numbers that function yields.
    EXPECT_EQ(a.miniBar()->pos(), RECMainWindow::MiniBarPosition(w.GetRecAreaGeometry(), a.miniBar()->size(),
                                                                   QGuiApplication::primaryScreen()->availableGeometry()));
    w.on_trayShowMainFrame();
    QTRY_VERIFY_WITH_TIMEOUT(!a.miniBar()->isVisible(), 2000);
    EXPECT_TRUE(w.isVisible());
    EXPECT_DOUBLE_EQ(w.windowOpacity(), 1.0);
    w.ReleaseResource();
}

void Touch(const QString& path, const QDateTime& when) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    // The file is closed and opened again so that the byte is already on disk when the time is
    // set; a buffered write flushed afterwards would replace it with the current time. A failed
    // ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

// Only ".mp4" files, in the order of their times, the newest on top; both of
// two with the same time, the first by name above; a file whose stored
// duration is no number is measured anew (no media here: listed with 0 s).
TEST_F(SessionPanelsTest, LocalListFollowsFileTimes) {
    const QString dir = TestTmpDir() + QStringLiteral("/videos");
    QDir(dir).removeRecursively();
    // Creates the video folder and, inside it, a directory with a video's suffix, which must not
    // be listed as a recording.
    QDir().mkpath(dir + QStringLiteral("/sub.mp4"));
    const QDateTime base = QDateTime::fromString(QStringLiteral("2026-01-02T10:00:00"), Qt::ISODate);
    // By minutes the order is g (50), f (40), e (30), b (20), c (10), then a and d (0). The
    // upper-case suffix drops f and the trailing ".bak" drops e, which leaves g, b, c, a, d.
    const struct {
        const char* name;
        int minutes;
        const char* duration;
    } files[] = {{"a.mp4", 0, "10"},  {"b.mp4", 20, "20"},    {"c.mp4", 10, "30"}, {"d.mp4", 0, "40"},
                 {"e.mp4.bak", 30, "5"}, {"f.MP4", 40, "5"}, {"g.mp4", 50, "x"}};
    for (const auto& f : files) {
        const QString path = dir + QStringLiteral("/") + QString::fromLatin1(f.name);
        Touch(path, base.addSecs(60 * f.minutes));
        VideoFilesIni::Instance().WriteVideoInfo(path, QString::fromLatin1(f.duration), QStringLiteral("1"));
    }
    TestMainWindow w;
    RECMainWindowTestAccess a(&w);
    w.on_ShowMainWindow();
    w.SetDefaultVideoPath(dir);
    // The window was shown before the folder was set, so rows it may have listed by then are
    // removed first.
    a.infoList()->ClearLocalList();
    a.reloadLocal();
    QStringList shown;
    for (int row = 0; row < a.infoList()->LocalCount(); ++row) {
        shown << a.infoList()->LocalPath(row).section('/', -1);
    }
    EXPECT_EQ(shown, QStringList({"g.mp4", "b.mp4", "c.mp4", "a.mp4", "d.mp4"}));
    // A missing folder lists nothing.
    w.SetDefaultVideoPath(dir + QStringLiteral("/missing"));
    a.infoList()->ClearLocalList();
    a.reloadLocal();
    EXPECT_EQ(a.infoList()->LocalCount(), 0);
    w.ReleaseResource();
}

TEST_F(SessionPanelsTest, RunningAndWaitingUploadsAreQueuedAgain) {
    // The records below are stored under this same id, and it is set before the window that reads
    // them is built.
    CUserInfo::Instance().SetUserId("u42");
    // The state text decides the row's code, and only codes 1 and 6 go back to the manager; the
    // other three are listed but not queued.
    const struct {
        const char* uuid;
        const char* state;
        int code;
        bool queued;
    } records[] = {{"id1", "暂停", 1, true},  {"id2", "开始", 6, true},     {"id3", "继续", 0, false},
                   {"id4", "重试", 3, false}, {"id5", "上传目录", 2, false}};
    for (const auto& r : records) {
        UploadFilesJson::Instance().WriteJson(QString::fromLatin1(r.uuid),
                                              QStringLiteral("/v/") + QString::fromLatin1(r.uuid) + QStringLiteral(".mp4"),
                                              QStringLiteral("1536"), QStringLiteral("dir/x"), QStringLiteral("10%"),
                                              QString::fromUtf8(r.state), QStringLiteral("folder"),
                                              QStringLiteral("p1"), QStringLiteral("k=v"), "u42");
    }
    // The worker must be in place before the window is shown, because showing it queues the stored
    // uploads and would otherwise start them with whatever worker the manager had.
    YunUploadMgr::GetInstance()->SetWorker(std::make_unique<IdleUploadFile>());
    ClearUploadTasks();
    TestMainWindow w;
    RECMainWindowTestAccess a(&w);
    w.on_ShowMainWindow();
    ASSERT_EQ(a.infoList()->UploadCount(), 5);
    for (int i = 0; i < 5; ++i) {
        // Rows go in at the top: the first record ends at the bottom.
        EXPECT_EQ(a.infoList()->UploadState(4 - i), records[i].code) << records[i].uuid;
        // A negative TaskState stands for a uuid the manager does not hold, so zero or more counts
        // as queued.
        EXPECT_EQ(YunUploadMgr::GetInstance()->TaskState(records[i].uuid) >= 0, records[i].queued) << records[i].uuid;
    }
    const std::vector<YunUploadTask> tasks = YunUploadMgr::GetInstance()->Tasks();
    ASSERT_EQ(tasks.size(), 2u);
    // The stored directory "dir/x" and the file name are joined by a slash to form the key; the
    // size, stored as the text "1536", comes back as a number.
    EXPECT_EQ(tasks[0].objectKey, "dir/x/id1.mp4");
    EXPECT_EQ(tasks[0].localPath, "/v/id1.mp4");
    EXPECT_EQ(tasks[0].byteSize, 1536);
    EXPECT_EQ(tasks[0].state, 1);
    EXPECT_EQ(tasks[1].state, 6);  // one transfer at a time
    w.ReleaseResource();
    ClearUploadTasks();
}

// popup() returns at once, so the grab can follow in plain sequence. The menu must be seen hidden
// before returning, so that the next menu does not open while this one is still up.
void GrabMenu(QMenu* menu, const QPoint& at, const QString& name) {
    menu->popup(at);
    EXPECT_TRUE(WaitShown(menu)) << name.toStdString();
    const QImage image = SaveScreen(menu, name);
    EXPECT_GT(image.width(), 50);
    menu->hide();
    EXPECT_TRUE(WaitFor([menu] { return menu->isHidden(); }, 5000));
}

TEST_F(SessionPanelsTest, Screens) {
    CUserInfo::Instance().SetRealName(L"王老师");
    // Name and address are stored before the window is built, so the screenshots can show a filled
    // user menu and the stream row.
    RtmpInfoJson::Instance().WriteRtmpInfo("streamingAddress", "rtmp://127.0.0.1/live/s");
    TestMainWindow w;
    RECMainWindowTestAccess a(&w);
    w.on_ShowMainWindow();
    w.move(200, 100);
    ASSERT_TRUE(WaitShown(&w));
    SaveScreen(&w, QStringLiteral("panels_main_window"));
    GrabMenu(a.setMenu(), w.ui->menuPushbutton->mapToGlobal(QPoint(0, 33)), QStringLiteral("panels_set_menu"));
    GrabMenu(a.usrMenu(), w.ui->headButton->mapToGlobal(QPoint(0, 33)), QStringLiteral("panels_user_menu"));
    GrabMenu(a.recordMenu(), w.ui->recordArrowButton->mapToGlobal(QPoint(0, 20)), QStringLiteral("panels_record_menu"));
    GrabMenu(a.trayMenu(), QPoint(900, 500), QStringLiteral("panels_tray_menu"));
    GrabMenu(a.miniWidgetMenu(), QPoint(1100, 500), QStringLiteral("panels_mini_widget_menu"));
    struct Panel {
        QPushButton* button;
        QWidget* panel;
        const char* name;
    } panels[] = {{w.ui->unfoldButton, a.infoList(), "panels_info_list"},
                  {w.ui->miccoCheckButton, a.microCheck(), "panels_sound_panel"},
                  {w.ui->cameraButton, a.cameraList(), "panels_camera_list"}};
    for (const Panel& p : panels) {
        // No panel is closed by hand: opening the next one hides the one before it.
        p.button->click();
        EXPECT_TRUE(WaitShown(p.panel)) << p.name;
        SaveScreen(p.panel, QString::fromLatin1(p.name));
    }
    w.ReleaseResource();
}

}  // namespace
