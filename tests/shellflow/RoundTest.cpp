// The main window's road around a recording on the test Xvfb screen with the
// test PulseAudio: the switch to the mini bar when a recording starts (button,
// hot key, tray) and back when it ends (bar, tray, hot key), the tray-icon
// click, starts refused on a read-only video folder from every entry, a
// failure reported by the recording manager while recording, and the
// microphone indicator following a pipe source that is fed, unloaded and
// loaded back.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <QWidgetAction>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include "app/files/InfoListWidget.h"
#include "app/record/AudioCapture.h"
#include "app/record/Mp4RecordMgr.h"
#include "app/shell/RECAreaWidget.h"
#include "app/shell/RecordErrorDialog.h"
#include "app/shell/Ui_RECMainWindow.h"
#include "app/widgets/MicroCheckWidget.h"
#include "app/widgets/DynamicShowMicLabel.h"
#include "app/shell/MiniRecordWidget.h"
#include "app/widgets/MyTrayMenu.h"
#include "app/widgets/MyWidgetAction.h"
#include "app/widgets/MicroErrorWidget.h"
#include "platform/pulse/PulseAudio.h"
#include "tests/sound/SoundTestUtil.h"
#include "tests/support/MainWindowTestAccess.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/Screens.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"
#include "tests/support/XInput.h"

using namespace testsupport;

namespace {

// Only the source this test loads counts, so its unloading is "no device".
const char kOwnMic[] = "shellflow_mic";
bool OwnMicQuery(pulse::ServerDevices* out, std::string* error) {
    if (!pulse::QueryDevices(out, error)) return false;
    std::vector<pulse::DeviceInfo> kept;
    for (const pulse::DeviceInfo& source : out->sources) {
        if (source.name == kOwnMic) kept.push_back(source);
    }
    out->sources = kept;
    out->defaultSource = kept.empty() ? std::string() : std::string(kOwnMic);
    return true;
}

QString Pactl(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    p.waitForFinished(10000);
    const QByteArray errors = p.readAllStandardError();
    if (!errors.isEmpty()) ADD_FAILURE() << "pactl " << args.join(' ').toStdString() << ": " << errors.toStdString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The two text lines of a record-error notice.
QString NoticeText(QWidget* modal) {
    QString first;
    QString second;
    for (QLabel* label : modal->findChildren<QLabel*>()) {
        if (label->objectName() == QLatin1String("label_3")) first = label->text();
        if (label->objectName() == QLatin1String("label_4")) second = label->text();
    }
    return first + QLatin1Char('|') + second;
}

// While it lives, takes the text of every record-error notice that shows and
// closes it, after onShown has seen it (the processing panel may be the
// active modal window at the same time).
class NoticeWatch {
public:
    explicit NoticeWatch(std::function<void(QWidget*)> onShown = nullptr) {
        QObject::connect(&m_timer, &QTimer::timeout, [this, onShown]() {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* notice = qobject_cast<RecordErrorDialog*>(top);
                if (!notice || !notice->isVisible()) continue;
                texts << NoticeText(notice);
                if (onShown) onShown(notice);
                notice->close();
            }
        });
        m_timer.start(10);
    }
    QStringList texts;

private:
    QTimer m_timer;
};

QPushButton* BarButton(MiniRecordWidget* bar, const char* name) {
    return bar->findChild<QPushButton*>(QString::fromLatin1(name));
}

class RoundTest : public RecordingWindowTest {
protected:
    void SetUp() override {
        RecordingWindowTest::SetUp();
        if (HasFatalFailure()) return;
        OpenWindow(QRect(220, 160, 646, 486));
        m_window->move(300, 40);
        ASSERT_TRUE(WaitShown(m_window.get()));
    }

    // The bar took over: shown, the main window hidden.
    bool BarShown() {
        RECMainWindowTestAccess a(m_window.get());
        return WaitFor([&] { return a.miniBar()->isVisible() && m_window->isHidden(); }, 5000);
    }
    // The main window back, the bar gone.
    bool MainBack() {
        RECMainWindowTestAccess a(m_window.get());
        return WaitFor([&] { return m_window->isVisible() && a.miniBar()->isHidden(); }, 60000);
    }

    // Nothing of a recording: state, clock, layout, tray, frame, bar, file.
    void ExpectNoRecordingLeft() {
        TestMainWindow& w = *m_window;
        RECMainWindowTestAccess a(&w);
        EXPECT_EQ(State(), RECORD_STATE_STOPED);
        EXPECT_FALSE(a.hasClock());
        EXPECT_EQ(w.ui->startAndPauseButton->geometry(), QRect(64, 23, 78, 78));
        EXPECT_TRUE(w.ui->screenshotButton->isHidden());
        EXPECT_TRUE(w.ui->menuPushbutton->isEnabled());
        EXPECT_FALSE(a.trayStopAction()->isVisible());
        EXPECT_EQ(a.trayStartRow()->text(), QString::fromUtf8("开始录制"));
        EXPECT_TRUE(a.recArea()->IsMovable());
        EXPECT_FALSE(a.miniBar()->isRecordClockRunning());
        EXPECT_FALSE(a.miniBar()->isScreenShotEnabled());
        EXPECT_TRUE(w.IsQuitAllowed());
    }

};

// Each start entry hands over to the bar; each end entry brings the main
// window back at its place with the new recording listed and selected.
TEST_F(RoundTest, EveryStartShowsTheBarAndEveryEndBringsTheMainWindowBack) {
    TestMainWindow& w = *m_window;
    RECMainWindowTestAccess a(&w);
    ASSERT_TRUE(w.SetRecordHotKey(QStringLiteral("Ctrl+Alt+R")));
    MiniRecordWidget* bar = a.miniBar();
    SaveScreen(&w, QStringLiteral("round_main_stopped"));

    enum Start { kButton, kHotKey, kTray };
    enum End { kBar, kTrayStop, kHotKeyEnd };
    struct Row {
        const char* name;
        Start start;
        End end;
    };
    const Row rows[] = {{"button_then_bar", kButton, kBar},
                        {"hotkey_then_tray", kHotKey, kTrayStop},
                        {"tray_then_hotkey", kTray, kHotKeyEnd}};
    int listed = a.infoList()->LocalCount();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const QPoint place = w.pos();
        switch (r.start) {
            case kButton:
                w.ui->startAndPauseButton->click();
                break;
            case kHotKey:
                ASSERT_EQ(Xdotool({"key", "ctrl+alt+r"}), 0);
                break;
            case kTray:
                a.trayStartAction()->trigger();
                break;
        }
        ASSERT_TRUE(WaitFor([] { return State() == RECORD_STATE_STARTED; }, 5000));
        ASSERT_TRUE(BarShown());
        // The bar sits under the recording area's right edge, its clock runs.
        const QRect area = a.recArea()->frameGeometry();
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_EQ(bar->pos(), RECMainWindow::MiniBarPosition(area, bar->size(), available))
            << bar->pos().x() << "," << bar->pos().y();
        EXPECT_TRUE(bar->isRecordClockRunning());
        EXPECT_TRUE(bar->isScreenShotEnabled());
        EXPECT_TRUE(WaitFor([&] { return bar->timeText() != QStringLiteral("00:00:00"); }, 10000));
        if (r.start == kButton) {
            SaveScreen(bar, QStringLiteral("round_bar_recording"));
            SaveRootScreen(QStringLiteral("round_screen_recording"));
            // Paused from the bar: its clock stops, the main window stays away.
            BarButton(bar, "startOrPauseButton")->click();
            ASSERT_EQ(State(), RECORD_STATE_PAUSED);
            EXPECT_FALSE(bar->isRecordClockRunning());
            EXPECT_TRUE(w.isHidden());
            SaveScreen(bar, QStringLiteral("round_bar_paused"));
            const QString atPause = bar->timeText();
            BarButton(bar, "startOrPauseButton")->click();
            ASSERT_EQ(State(), RECORD_STATE_STARTED);
            EXPECT_TRUE(bar->isRecordClockRunning());
            EXPECT_TRUE(WaitFor([&] { return bar->timeText() != atPause; }, 10000));
        }

        switch (r.end) {
            case kBar:
                BarButton(bar, "endRecordButton")->click();
                break;
            case kTrayStop:
                ASSERT_TRUE(a.trayStopAction()->isVisible());
                a.trayStopAction()->trigger();
                break;
            case kHotKeyEnd:
                ASSERT_EQ(Xdotool({"key", "ctrl+alt+r"}), 0);
                break;
        }
        ASSERT_TRUE(WaitFor([] { return State() == RECORD_STATE_STOPED; }, 5000));
        EXPECT_FALSE(bar->isRecordClockRunning());
        EXPECT_EQ(bar->timeText(), QStringLiteral("00:00:00"));
        ASSERT_TRUE(MainBack());
        WaitOptimised();
        EXPECT_EQ(w.pos(), place);
        EXPECT_TRUE(WaitFor([&] { return w.windowOpacity() > 0.99; }, 2000));
        EXPECT_EQ(a.infoList()->LocalCount(), ++listed);
        EXPECT_TRUE(a.infoList()->isVisible());
        if (r.end == kBar) {
            SaveScreen(&w, QStringLiteral("round_main_back_listed"));
            EXPECT_TRUE(WaitShown(a.infoList()));
            SaveRootScreen(QStringLiteral("round_screen_back_listed"));
        }
    }
    EXPECT_EQ(QDir(m_dir).entryList({"*.mp4"}, QDir::Files).size(), 3);
    EXPECT_TRUE(QDir(m_dir).entryList({"*.mp4.mp4"}, QDir::Files).isEmpty());
}

// A window out of sight comes back with a click on the tray icon: the
// main window when it is hidden with nothing in its place, the bar's body
// when it is collapsed at the screen edge.
TEST_F(RoundTest, TrayIconClickRestoresAHiddenWindow) {
    TestMainWindow& w = *m_window;
    RECMainWindowTestAccess a(&w);
    const QPoint place = w.pos();
    w.hide();
    ASSERT_TRUE(WaitFor([&] { return w.isHidden(); }, 2000));
    w.on_trayIconAction(QSystemTrayIcon::Context);  // only a plain click restores
    Settle();
    EXPECT_TRUE(w.isHidden());
    w.on_trayIconAction(QSystemTrayIcon::Trigger);
    ASSERT_TRUE(WaitFor([&] { return w.isVisible(); }, 2000));
    EXPECT_EQ(w.pos(), place);

    // Recording, the bar docked at the left edge collapses; the click brings
    // its body back.
    w.ui->startAndPauseButton->click();
    ASSERT_EQ(State(), RECORD_STATE_STARTED);
    ASSERT_TRUE(BarShown());
    MiniRecordWidget* bar = a.miniBar();
    bar->move(0, 300);
    bar->checkDockToEdge();
    ASSERT_TRUE(WaitFor([&] { return bar->isCollapsed(); }, 3000));
    w.on_trayIconAction(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(bar->isCollapsed());
    EXPECT_TRUE(bar->isVisible());
    EXPECT_GT(bar->width(), 100);
    EXPECT_TRUE(w.isHidden());
}

// A folder that cannot be written: each entry shows the same notice and
// leaves nothing of a recording behind.
TEST_F(RoundTest, RefusedStartShowsTheSameNoticeFromEveryEntry) {
    TestMainWindow& w = *m_window;
    RECMainWindowTestAccess a(&w);
    ASSERT_TRUE(w.SetRecordHotKey(QStringLiteral("Ctrl+Alt+R")));
    // A read-only tmpfs where the system allows mounting, else a sysfs folder
    // (no file can be made there, not even by the superuser).
    const QString ro = m_dir + "/readonly";
    QDir().mkpath(ro);
    QString folder = ro;
    bool mounted = QProcess::execute("mount", {"-t", "tmpfs", "-o", "ro,size=1m", "tmpfs", ro}) == 0;
    if (!mounted) folder = QStringLiteral("/sys/kernel");
    w.SetDefaultVideoPath(folder);
    const QStringList before = QDir(folder).entryList(QDir::Files);

    enum Entry { kButton, kHotKey, kBarButton };
    struct Row {
        const char* name;
        Entry entry;
    };
    const Row rows[] = {{"button", kButton}, {"hotkey_from_bar", kHotKey}, {"bar_button", kBarButton}};
    QStringList notices;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.entry != kButton) {
            // Packed away to the bar while stopped ("收起").
            w.on_openMiniRecordWidget();
            ASSERT_TRUE(BarShown());
        }
        NoticeWatch watch([&](QWidget* notice) {
            if (notices.isEmpty()) SaveScreen(notice, QStringLiteral("notice_start_failed"));
        });
        switch (r.entry) {
            case kButton:
                w.ui->startAndPauseButton->click();
                break;
            case kHotKey:
                ASSERT_EQ(Xdotool({"key", "ctrl+alt+r"}), 0);
                break;
            case kBarButton:
                BarButton(a.miniBar(), "startOrPauseButton")->click();
                break;
        }
        ASSERT_TRUE(WaitFor([&] { return !watch.texts.isEmpty(); }, 10000));
        notices << watch.texts;
        ExpectNoRecordingLeft();
        if (r.entry != kButton) {
            // The bar stays where it was; the main window stays packed away.
            EXPECT_TRUE(a.miniBar()->isVisible());
            a.miniBar()->openMainWindow();
            ASSERT_TRUE(MainBack());
        }
    }
    ASSERT_EQ(notices.size(), 3);
    EXPECT_EQ(notices[0], QString::fromUtf8("录制启动失败，请检查输出位置是否可写|以及磁盘空间是否充足后再试"));
    EXPECT_EQ(notices[1], notices[0]);
    EXPECT_EQ(notices[2], notices[0]);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), before);
    if (mounted) QProcess::execute("umount", {ro});
}

// The manager reports a failure from another thread while recording: the
// notice of its kind, the end road run as from the end button, the file
// listed, the main window back.
TEST_F(RoundTest, FailureWhileRecordingEndsTheRecordingAndIsShown) {
    TestMainWindow& w = *m_window;
    RECMainWindowTestAccess a(&w);
    struct Row {
        int reason;
        const char* text;
        const char* screen;
    };
    const Row rows[] = {
        {RECORD_FAIL_WRITE, "录制文件写入失败，录制已结束|请检查磁盘空间，已录制的内容已保存", "notice_write_failed"},
        {RECORD_FAIL_NEXT_FILE, "无法创建新的录制文件，录制已结束|请检查输出位置，已录制的内容已保存",
         "notice_next_file_failed"}};
    int listed = a.infoList()->LocalCount();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.reason);
        w.ui->startAndPauseButton->click();
        ASSERT_EQ(State(), RECORD_STATE_STARTED);
        ASSERT_TRUE(BarShown());
        Spin(2000);  // the length of the recording
        NoticeWatch watch([&](QWidget* notice) { SaveScreen(notice, QString::fromLatin1(r.screen)); });
        std::thread reporter([reason = r.reason]() { emit CMp4RecordMgr::Instance()->RecordFailed(reason); });
        reporter.join();
        ASSERT_TRUE(WaitFor([&] { return !watch.texts.isEmpty(); }, 10000));
        EXPECT_EQ(watch.texts.front(), QString::fromUtf8(r.text));
        EXPECT_EQ(State(), RECORD_STATE_STOPED);
        ASSERT_TRUE(MainBack());
        WaitOptimised();
        ExpectNoRecordingLeft();
        EXPECT_EQ(a.infoList()->LocalCount(), ++listed);
        // A second report of the same recording shows nothing more.
        emit CMp4RecordMgr::Instance()->RecordFailed(r.reason);
        Settle();
        EXPECT_EQ(watch.texts.size(), 1);
    }
}

// A recording started on a (nearly) full disk: when it writes no picture it
// is refused or ends at once, its file goes, nothing is listed, and the
// notice says that nothing was saved; what did reach the disk stays listed.
TEST_F(RoundTest, ARecordingStartedOnAFullDiskLeavesNoFileAndSaysNothingWasSaved) {
    TestMainWindow& w = *m_window;
    RECMainWindowTestAccess a(&w);
    struct Row {
        const char* name;
        int freeKb;  // left on the disk at the start
        const char* notice;
        bool kept;  // what was written plays, and stays listed
    };
    const Row rows[] = {
        {"no room", 0, "录制启动失败，请检查输出位置是否可写|以及磁盘空间是否充足后再试", false},
        {"4 KB left", 4, "录制文件写入失败，录制已结束|请检查磁盘空间，本次录制没有保存任何内容", false},
        {"room for a second", 16, "录制文件写入失败，录制已结束|请检查磁盘空间，已录制的内容已保存", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const QString disk = m_dir + "/full" + QString::number(r.freeKb);
        QDir().mkpath(disk);
        if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=256k", "tmpfs", disk}) != 0) {
            GTEST_SKIP() << "no tmpfs can be mounted here";
        }
        struct Unmount {
            QString path;
            ~Unmount() { QProcess::execute("umount", {"-l", path}); }
        } unmount{disk};
        // Filled to the last block, then the room of the row made again.
        QProcess::execute("sh", {"-c", "head -c 1000000 /dev/zero > '" + disk + "/filler' 2>/dev/null; truncate -s -" +
                                           QString::number(r.freeKb) + "K '" + disk + "/filler'"});
        ASSERT_TRUE(QFileInfo::exists(disk + "/filler"));
        w.SetDefaultVideoPath(disk);
        const int listed = a.infoList()->LocalCount();

        NoticeWatch watch([&](QWidget* notice) {
            if (r.freeKb == 4) SaveScreen(notice, QStringLiteral("notice_nothing_saved"));
        });
        w.ui->startAndPauseButton->click();
        ASSERT_TRUE(WaitFor([&] { return !watch.texts.isEmpty(); }, 30000));
        EXPECT_EQ(watch.texts.front(), QString::fromUtf8(r.notice));
        ASSERT_TRUE(MainBack());
        WaitOptimised();
        Spin(500);  // a late step of the end road would show here
        ExpectNoRecordingLeft();
        const QStringList files = QDir(disk).entryList({"*.mp4"}, QDir::Files);
        EXPECT_EQ(files.size(), r.kept ? 1 : 0);
        EXPECT_EQ(a.infoList()->LocalCount(), listed + (r.kept ? 1 : 0));
        EXPECT_EQ(watch.texts.size(), 1);
    }
}

// Without a microphone and without the user's consent, a press on the bar
// brings the main window back with the microphone prompt; nothing records.
TEST_F(RoundTest, NoMicrophonePressFromTheBarShowsThePromptOnTheMainWindow) {
    TestMainWindow& w = *m_window;
    RECMainWindowTestAccess a(&w);
    SetAudioDeviceQuery(&OwnMicQuery);  // the own source is not loaded: no device
    CMp4RecordMgr::Instance()->OnAVDeviceChanged(true);
    ASSERT_TRUE(WaitFor([&] { return !w.HasAudioDevices(); }, 3000));
    a.setNoMicContinue(false);
    w.on_openMiniRecordWidget();
    ASSERT_TRUE(BarShown());
    BarButton(a.miniBar(), "startOrPauseButton")->click();
    ASSERT_TRUE(MainBack());
    MicroErrorWidget* prompt = GetMicroErrorWidget(&w, &w);
    ASSERT_TRUE(WaitFor([&] { return prompt->isVisible(); }, 2000));
    EXPECT_EQ(State(), RECORD_STATE_STOPED);
    EXPECT_TRUE(WaitShown(prompt));
    SaveRootScreen(QStringLiteral("round_no_mic_prompt"));
    prompt->close();
    SetAudioDeviceQuery(&PipeMicQuery);
    CMp4RecordMgr::Instance()->OnAVDeviceChanged(true);
}

// The microphone indicator: level pictures while the pipe source is fed, the
// no-device look once it is unloaded, the device look when it is back.
TEST_F(RoundTest, MicrophoneIndicatorFollowsLevelAndDevice) {
    TestMainWindow& w = *m_window;
    RECMainWindowTestAccess a(&w);
    CMp4RecordMgr* mgr = CMp4RecordMgr::Instance();
    const QString fifo = m_dir + "/mic.fifo";
    // A tone written after the source went would raise SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    const QString load = QStringLiteral("load-module");
    const QStringList loadArgs = {load, "module-pipe-source", QString("source_name=%1").arg(kOwnMic),
                                  "file=" + fifo, "format=s16le", "rate=48000", "channels=1"};
    QString module = Pactl(loadArgs);
    ASSERT_FALSE(module.isEmpty());
    SetAudioDeviceQuery(&OwnMicQuery);
    qputenv("LUMORA_TEST_MIC_FIFO", fifo.toLocal8Bit());
    auto tone = std::make_unique<soundtest::FifoTone>(300.0, 12000.0, 120000);
    ASSERT_TRUE(tone->Start());

    mgr->OnAVDeviceChanged(true);
    ASSERT_TRUE(WaitFor([&] { return w.HasAudioDevices(); }, 3000));
    w.ui->startAndPauseButton->click();
    ASSERT_EQ(State(), RECORD_STATE_STARTED);
    // Level: the animated label in place of the sound button, on both bars.
    EXPECT_TRUE(WaitFor([&] { return !w.ui->microCheckLabel->isHidden(); }, 8000));
    EXPECT_TRUE(w.ui->microCheckLabel->isAnimating());
    EXPECT_TRUE(w.ui->miccoCheckButton->isHidden());
    EXPECT_TRUE(a.miniBar()->isMicAnimating());
    SaveScreen(&w, QStringLiteral("mic_level_main"));
    SaveScreen(a.miniBar(), QStringLiteral("mic_level_bar"));

    // The source goes: the manager's device report leads to the no-device look.
    tone.reset();
    Pactl({"unload-module", module});
    mgr->OnAudioDeviceStatus(false, true);
    ASSERT_TRUE(WaitFor([&] { return !w.HasAudioDevices(); }, 3000));
    EXPECT_TRUE(w.ui->microCheckLabel->isHidden());
    EXPECT_FALSE(w.ui->miccoCheckButton->isHidden());
    EXPECT_TRUE(w.ui->miccoCheckButton->styleSheet().contains(QStringLiteral("index_icon_voice_error.png")));
    EXPECT_FALSE(a.microCheck()->microPresent());
    EXPECT_EQ(a.miniBar()->microPicture(), QStringLiteral(":/mini_widget/images/index_icon_voice_white_error.png"));
    EXPECT_FALSE(a.miniBar()->isMicAnimating());
    SaveScreen(&w, QStringLiteral("mic_no_device_main"));
    SaveScreen(a.miniBar(), QStringLiteral("mic_no_device_bar"));
    EXPECT_EQ(State(), RECORD_STATE_STARTED);

    // Back: the device look again.
    module = Pactl(loadArgs);
    ASSERT_FALSE(module.isEmpty());
    tone = std::make_unique<soundtest::FifoTone>(300.0, 12000.0, 120000);
    ASSERT_TRUE(tone->Start());
    mgr->OnAVDeviceChanged(true);
    ASSERT_TRUE(WaitFor([&] { return w.HasAudioDevices(); }, 3000));
    EXPECT_FALSE(w.ui->miccoCheckButton->styleSheet().contains(QStringLiteral("error")));
    EXPECT_TRUE(a.microCheck()->microPresent());
    EXPECT_NE(a.miniBar()->microPicture(), QStringLiteral(":/mini_widget/images/index_icon_voice_white_error.png"));

    w.ui->endRecordButton->click();
    ASSERT_TRUE(MainBack()) << "main visible " << w.isVisible() << " opacity " << w.windowOpacity()
                            << " bar visible " << a.miniBar()->isVisible();
    WaitOptimised();
    tone.reset();
    Pactl({"unload-module", module});
    SetAudioDeviceQuery(&PipeMicQuery);
    qunsetenv("LUMORA_TEST_MIC_FIFO");
}

}  // namespace
