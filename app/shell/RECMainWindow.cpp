// The main window's construction, a login session's set-up and teardown,
// quitting, the window's own events (drag, show, close, activation, a
// forwarded command line), the camera button and the settings dialog's
// opening once the platform has answered. GUI thread.

#include "app/shell/RECMainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QElapsedTimer>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>

#include <cstdlib>

#include "app/camera/CameraListWidget.h"
#include "app/camera/CameraWidget.h"
#include "app/clip/ClipDialog.h"
#include "app/clip/Reelview.h"
#include "app/core/Log.h"
#include "app/core/RtmpInfoJson.h"
#include "app/files/InfoListWidget.h"
#include "app/record/Mp4RecordMgr.h"
#include "app/record/RecordUiLinks.h"
#include "app/settings/SetDialog.h"
#include "app/widgets/LmTipDialog.h"
#include "app/shell/MyGlobalShortCut.h"
#include "app/shell/QuitTipDialog.h"
#include "app/shell/RECAreaWidget.h"
#include "app/shell/SelectWidget.h"
#include "app/shell/Ui_RECMainWindow.h"
#include "app/shell/VideoProcessingWidget.h"
#include "app/watermark/ImageMarkDialogs.h"
#include "app/watermark/TextMarkDialogs.h"
#include "app/widgets/DynamicShowMicLabel.h"
#include "app/widgets/MicroCheckWidget.h"
#include "app/shell/MiniRecordWidget.h"
#include "app/shell/AboutDialog.h"
#include "app/shell/UpdateDialog.h"
#include "app/widgets/CheckUpdateDialog.h"
#include "app/widgets/MicroErrorWidget.h"
#include "app/widgets/RtmpStateWidget.h"
#include "app/widgets/RtmpTipDialog.h"
#include "app/settings/HotkeyTips.h"
#include "app/widgets/TranslucentFrame.h"
#include "app/widgets/WindowStacking.h"
#include "platform/stacking/WindowPlace.h"
#include "platform/text/GbkCodec.h"

namespace {

// Set by the constructor and cleared by the destructor, so it is null while no main window exists.
RECMainWindow* g_pMainWindow = nullptr;

// How long the session start waits for the settings dialog's platform replies.
// The platform client gives up on a request after 10 s and runs requests one
// after another, so two replies are in well before this.
constexpr int kServerDataWaitMs = 30000;

// Deferred deletion of a window of the session and clearing of its pointer.
template <class T>
void Release(T*& window, const char* name = nullptr) {
    // A null pointer counts as released already, so ReleaseResource can run more than once. The
    // reference parameter clears the member itself, which InitWidgets tests before it builds a
    // window.
    if (!window) return;
    if (name) LogInfo("lumo - RECMainWindow::ReleaseResource() %s delete", name);
    window->deleteLater();
    window = nullptr;
}

}  // namespace

RECMainWindow* GetRECMainWindow() { return g_pMainWindow; }

RECMainWindow::RECMainWindow(QWidget* parent) : QMainWindow(parent), ui(new Ui::RECMainWindow) {
    // Resources linked in from a static library have to be registered by hand, and that has to
    // happen before a path starting with a colon is loaded from them.
    Q_INIT_RESOURCE(shell_images);
    // Every window of the program is placed from where the others are: Qt's
    // idea of their places is kept true under a window manager that moves a
    // window it takes over without telling it.
    plat::FollowScreenPlaces();
    ui->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/title_bar/images/about_logo.png")));
    g_pMainWindow = this;
    connect(record_, &RecordControl::Settled, this, &RECMainWindow::RecordingSettled);

    // InitMembers touches widgets of ui, so it can only run after setupUi.
    InitMembers();

    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("background-color: transparent;"));

    auto* shadow = new QGraphicsDropShadowEffect(ui->shadowWidget);
    shadow->setOffset(0, 0);
    // An alpha of 102 is 40 percent of 255. With no offset the shadow spreads evenly to all sides.
    shadow->setColor(QColor(0, 0, 0, 102));
    shadow->setBlurRadius(50);
    ui->shadowWidget->setGraphicsEffect(shadow);
    UseTranslucentFrame(this, ui->shadowWidget, 5);
    InstallWindowStacking();

    ui->microCheckLabel->installEventFilter(this);
    ui->menuPushbutton->installEventFilter(this);
    ui->headButton->installEventFilter(this);
    ui->recordArrowButton->installEventFilter(this);

    connect(ui->unfoldButton, &QPushButton::clicked, this, &RECMainWindow::on_openInfoListWidget,
            Qt::UniqueConnection);
    connect(ui->miccoCheckButton, &QPushButton::clicked, this, &RECMainWindow::on_openMicroCheckWidget,
            Qt::UniqueConnection);
    connect(ui->minPushButton, &QPushButton::clicked, this, &RECMainWindow::on_openMiniRecordWidget,
            Qt::UniqueConnection);
    connect(ui->closePushButton, &QPushButton::clicked, this, &RECMainWindow::on_CloseApp, Qt::UniqueConnection);
    connect(ui->startAndPauseButton, &QPushButton::clicked, this, &RECMainWindow::on_MainWindowStartOrPauseRecord,
            Qt::UniqueConnection);
    connect(ui->endRecordButton, &QPushButton::clicked, this, &RECMainWindow::on_MainWindowEndRecord,
            Qt::UniqueConnection);
    connect(ui->whiteBoardButton, &QPushButton::clicked, this, &RECMainWindow::SwitchWhiteBoard);
    connect(ui->MiniWindowbutton, &QPushButton::clicked, this, &RECMainWindow::MinimiseWindow);

    CMp4RecordMgr* mgr = CMp4RecordMgr::Instance();
    const auto unique = static_cast<Qt::ConnectionType>(Qt::AutoConnection | Qt::UniqueConnection);
    connect(mgr, &CMp4RecordMgr::AVDeviceChanged, this, &RECMainWindow::on_AVDeviceChanged, unique);
    connect(mgr, &CMp4RecordMgr::AudioVolumeLevelChanged, this, &RECMainWindow::on_AVVolumeLevelChanged, unique);
    connect(mgr, &CMp4RecordMgr::AudioDeviceStatusChanged, this, &RECMainWindow::on_AVDeviceStatusChanged, unique);
    connect(mgr, &CMp4RecordMgr::RtmpStartRet, this, &RECMainWindow::on_RtmpStartRet, unique);
    connect(mgr, &CMp4RecordMgr::RtmpBreak, this, &RECMainWindow::on_RtmpFailRet, unique);
    connect(mgr, &CMp4RecordMgr::RtmpStreamEnded, this, &RECMainWindow::on_RtmpStreamEnded, unique);
    // The emitting thread stands still until the slot has returned on the GUI thread. These two
    // signals therefore have to come from another thread; emitted on the GUI thread they would
    // deadlock.
    connect(mgr, &CMp4RecordMgr::MP4FileOptimizeStarted, this, &RECMainWindow::On_ShowVideoProcess,
            Qt::BlockingQueuedConnection);
    connect(mgr, &CMp4RecordMgr::MP4FileOptimizeStoped, this, &RECMainWindow::On_HideVideoProcess,
            Qt::BlockingQueuedConnection);
    // Emitted on the manager's thread.
    connect(mgr, &CMp4RecordMgr::LeftRecordingRecovered, this, &RECMainWindow::on_LeftRecordingRecovered,
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
    // Emitted from the thread that met the failure.
    connect(mgr, &CMp4RecordMgr::RecordFailed, this, &RECMainWindow::on_RecordFailed,
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
    // The window is looked up at each call instead of being captured, so a call without a window
    // gets default settings. The destructor takes the reader out again.
    SetCursorHighlightReader([]() {
        CursorHighlightSettings settings;
        if (RECMainWindow* window = GetRECMainWindow()) {
            settings.bUse = window->GetUseHighlight();
            settings.iTransparency = window->GetLightTrans();
            settings.color = window->GetLightColor();
        }
        return settings;
    });

    update_timer_ = new QTimer(this);
    connect(update_timer_, &QTimer::timeout, this, &RECMainWindow::timerUpDate);
    update_timer_->start(50);

    ui->screenshotButton->setCursor(Qt::PointingHandCursor);
    ui->cameraButton->setCursor(Qt::PointingHandCursor);
    connect(ui->screenshotButton, &QPushButton::clicked, this, &RECMainWindow::on_screenShot, Qt::UniqueConnection);
    connect(ui->cameraButton, &QPushButton::clicked, this, &RECMainWindow::on_openCameraListWidget,
            Qt::UniqueConnection);
    connect(ui->streamButton, &QPushButton::clicked, this, &RECMainWindow::on_streamBtnClick, Qt::UniqueConnection);
    ui->screenshotButton->hide();

    std::string address;
    if (RtmpInfoJson::Instance().ReadRtmpInfo("streamingAddress", &address)) {
        streaming_address_ = QByteArray::fromStdString(address);
    }
    if (streaming_address_.isEmpty()) ui->streamButton->hide();

    // Each state other than active counts as a deactivation. Passing this as the context ends the
    // connection together with the window.
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { OnApplicationActivated(state == Qt::ApplicationActive); });
}

RECMainWindow::~RECMainWindow() {
    LogInfo("lumo - RECMainWindow::~RECMainWindow() ReleaseResource");
    // ReleaseResource still sets buttons of ui and asks the network camera panel for its sound
    // source, so it has to run before ui is deleted.
    ReleaseResource();
    delete update_timer_;
    update_timer_ = nullptr;
    SetCursorHighlightReader(nullptr);
    delete ui;
    if (g_pMainWindow == this) g_pMainWindow = nullptr;
}

// Runs in the constructor and again through SetupWindow at each login, so that paths, device state
// and record settings of one session do not carry over into the next.
void RECMainWindow::InitMembers() {
    quit_allowed_ = true;
    sound_devices_.Reset();
    record_->ResetMicAnswer();
    record_settings_.Reset();
    data_dir_.clear();
    default_video_path_.clear();
    head_image_name_.clear();
    QScreen* screen = QGuiApplication::primaryScreen();
    screen_rect_ = screen ? screen->geometry() : QRect();
    ui->microCheckLabel->hide();
    // Bounds the dragging in mouseMoveEvent; without a primary screen the rectangle is empty.
    available_rect_ = screen ? screen->availableGeometry() : QRect();
    panels_->CancelTone();
}

void RECMainWindow::on_ShowMainWindow() {
    SetupWindow();
    show();
    // The moment a login's wait ends for the user.
    LogInfo("lumo - %s() shown", LOG_FN);
    ui->whiteBoardButton->setChecked(false);

    // The saved hot keys come with the platform's user settings; the window
    // serves events meanwhile.
    PollThen([this]() { return !set_dialog_ || set_dialog_->IsServerDataLoaded(); }, 100, kServerDataWaitMs,
             [this](bool loaded) {
                 // A timeout is only logged; the hot keys are then registered with whatever the
                 // dialog holds.
                 if (!loaded) LogWarn("lumo - %s() platform settings not loaded", LOG_FN);
                 RegisterSavedHotKeys();
             });
}

// Calls done once: with true as soon as ready holds, or with false when limitMs has passed. If
// ready holds at the start, done runs before this returns, so callers must have their state set up
// beforehand. If the session ends first, done is not called at all. With a step of 100 ms and a
// limit of 30000 ms, ready is asked about 300 times.
void RECMainWindow::PollThen(std::function<bool()> ready, int stepMs, int limitMs, std::function<void(bool)> done) {
    if (ready()) {
        done(true);
        return;
    }
    // ReleaseResource raises session_seq_, so a wait begun before a logout ends at its next tick
    // without calling ready or done, which may use windows already released.
    const unsigned session = session_seq_;
    auto* timer = new QTimer(this);
    auto* clock = new QElapsedTimer;
    clock->start();
    connect(timer, &QTimer::timeout, this, [this, timer, clock, session, ready, limitMs, done]() {
        if (session != session_seq_) {
            timer->stop();
            timer->deleteLater();
            delete clock;
            return;
        }
        // ready is asked before the clock is looked at, so a reply that arrives during the last
        // step still counts as success.
        const bool ok = ready();
        if (!ok && clock->elapsed() < limitMs) return;
        // The timer has to be stopped before done runs: done may open a modal dialog, whose event
        // loop would let the timer fire again and reach the deleted clock.
        timer->stop();
        timer->deleteLater();
        delete clock;
        done(ok);
    });
    timer->start(stepMs);
}

void RECMainWindow::RegisterSavedHotKeys() {
    const QString start = set_dialog_ ? set_dialog_->GetHotkeyStart() : QString();
    const QString board = set_dialog_ ? set_dialog_->GetHotkeyWhiteBoard() : QString();
    const QString camera = set_dialog_ ? set_dialog_->GetHotkeyCamera() : QString();
    QString refused;
    // Each refused key is appended with a leading comma, as in ,"Ctrl+1","Ctrl+3", and mid(1)
    // drops the first comma for the prompt. All three are tried, so one prompt names every refused
    // key.
    if (!SetRecordHotKey(start)) refused += QString(",\"%1\"").arg(start);
    if (!SetWhiteBoardHotKey(board)) refused += QString(",\"%1\"").arg(board);
    if (!SetCameraHotKey(camera)) refused += QString(",\"%1\"").arg(camera);
    LogInfo("lumo - %s() start=%s whiteBoard=%s camera=%s refused=%s", LOG_FN,
            start.toUtf8().constData(), board.toUtf8().constData(), camera.toUtf8().constData(),
            refused.toUtf8().constData());
    if (!refused.isEmpty()) ShowHotkeyResetDialog(refused.mid(1));
}

// The order matters: InitMembers clears the fields, so it must come before anything that fills
// them. InitWidgets follows the ini files because it hands default_video_path_, emptied by that
// clearing, to the recordings list.
void RECMainWindow::SetupWindow() {
    InitMembers();
    ReadUserInfoIni();
    ReadSettingIni();
    ShowUserInfo();
    InitWidgets();
    CheckAudioDevices();
    InitMenus();
    InitTray();
    SetRecordQualityLabel();
}

// Builds only the windows that are missing, so a second call within a session adds none. The
// recording area comes before SetDialog, which receives it, and the three panels come before
// SetPanels.
void RECMainWindow::InitWidgets() {
    if (!rec_area_widget_) {
        rec_area_widget_ = new RECAreaWidget(this);
        rec_area_widget_->show();
    }
    if (!info_list_widget_) {
        info_list_widget_ = new InfoListWidget(this, this);
        connect(info_list_widget_, &InfoListWidget::RefreshListReAddLocalVideo, this,
                &RECMainWindow::on_ReloadLocalVideoTolist, Qt::UniqueConnection);
        connect(info_list_widget_, &InfoListWidget::WatchVideo, this, &RECMainWindow::on_WatchVideo,
                Qt::UniqueConnection);
        connect(info_list_widget_, &InfoListWidget::ClipVideo, this, &RECMainWindow::on_ClipVideo,
                Qt::UniqueConnection);
        info_list_widget_->SetVideoDir(default_video_path_);
        AddLocalVideoToList();
        AddUploadVideoToList();
    }
    if (!micro_check_widget_) micro_check_widget_ = new MicroCheckWidget(this, this);
    if (!camera_list_widget_) {
        camera_list_widget_ = new CameraListWidget(this, this, this);
        // The network cameras' sound reaches the recordings through the panel's mix.
        CMp4RecordMgr::Instance()->SetNetCameraSoundSource(camera_list_widget_->ipCameraSound());
    }
    panels_->SetPanels(info_list_widget_, micro_check_widget_, camera_list_widget_);
    if (!mini_record_widget_) {
        mini_record_widget_ = new MiniRecordWidget(this);
        mini_record_widget_->setScreenShotEnabled(false);
    }
    if (!about_dialog_) about_dialog_ = new AboutDialog(this);
    if (!check_update_dialog_) check_update_dialog_ = new CheckUpdateDialog(this);
    if (!update_dialog_) update_dialog_ = new UpdateDialog(this);
    if (!quit_tip_dialog_) quit_tip_dialog_ = new QuitTipDialog(this);
    if (!video_process_widget_) video_process_widget_ = new VideoProcessingWidget(this);
    if (!set_dialog_) set_dialog_ = new SetDialog(this, this, rec_area_widget_);
    if (!text_mark_add_dialog_) text_mark_add_dialog_ = new TextMarkAddDialog(this);
    if (!text_mark_set_dialog_) text_mark_set_dialog_ = new TextMarkSetDialog(this);
    if (!image_mark_add_dialog_) image_mark_add_dialog_ = new ImageMarkAddDialog(this);
    if (!image_mark_set_dialog_) image_mark_set_dialog_ = new ImageMarkSetDialog(this);
    if (!camera_widget_) camera_widget_ = new CameraWidget(nullptr, this);
    if (!hotkey_reset_dialog_) hotkey_reset_dialog_ = new HotkeyResetDialog(this, this);
    if (!select_widget_) {
        select_widget_ = new SelectWidget(this);
        // The selection's outcome arrives through these two handlers, one for a chosen rectangle
        // and one for a cancelled choice.
        select_widget_->SetResultHandlers([this](int x, int y, int w, int h) { OnAreaSelected(x, y, w, h); },
                                          [this]() { OnAreaSelectCanceled(); });
    }
    if (!clip_dialog_) clip_dialog_ = new ClipDialog(this, this, this);
    if (!rtmp_state_widget_) rtmp_state_widget_ = new RtmpStateWidget(this);
    if (!rtmp_tip_dialog_) {
        rtmp_tip_dialog_ = new RtmpTipDialog(this);
        connect(rtmp_tip_dialog_, &RtmpTipDialog::openRtmp, this, &RECMainWindow::on_openStream);
        connect(rtmp_tip_dialog_, &RtmpTipDialog::closeRtmp, this, &RECMainWindow::on_closeStream);
    }
    if (!tip_dialog_) {
        tip_dialog_ = new LmTipDialog(this);
        tip_dialog_->SetTipText(QString::fromUtf8("星帆录制工具已在运行，请勿重复启动！"));
        tip_dialog_->SetCancelVisible(false);
        tip_dialog_->SetEnsureGeometry(320, 62, 60, 32);
    }
}

void RECMainWindow::ReleaseResource() {
    // Waits and replies of this session end here.
    ++session_seq_;
    record_->DropTeacherWait();
    // The waits dropped by the new session number never reach their callbacks, which would have
    // reset the pending flag and enabled the settings button. Left set, the flag would make
    // on_openSetDialog return at once in the next session.
    set_dialog_pending_ = false;
    update_check_pending_ = false;
    ui->startAndPauseButton->setEnabled(true);
    ui->menuPushbutton->setEnabled(RecordState() == RECORD_STATE_STOPED);
    Release(info_list_widget_, "info_list_widget_");
    Release(rec_area_widget_, "rec_area_widget_");
    Release(micro_check_widget_, "micro_check_widget_");
    // The sound source is fetched from the panel, so it has to be taken from the manager before
    // Release clears the pointer.
    if (camera_list_widget_)
        CMp4RecordMgr::Instance()->RemoveNetCameraSoundSource(camera_list_widget_->ipCameraSound().get());
    Release(camera_list_widget_, "camera_list_widget_");
    // The helper lets go of the three panels here, before their deferred deletion is carried out.
    panels_->SetPanels(nullptr, nullptr, nullptr);
    Release(mini_record_widget_, "mini_record_widget_");
    Release(about_dialog_, "about_dialog_");
    Release(check_update_dialog_, "check_update_dialog_");
    Release(quit_tip_dialog_, "quit_tip_dialog_");
    Release(video_process_widget_, "video_process_widget_");
    Release(update_dialog_);
    Release(set_dialog_);
    Release(text_mark_add_dialog_);
    Release(text_mark_set_dialog_);
    Release(image_mark_add_dialog_);
    Release(image_mark_set_dialog_);
    Release(camera_widget_);
    Release(hotkey_reset_dialog_);
    Release(select_widget_);
    Release(clip_dialog_);
    Release(rtmp_state_widget_);
    Release(rtmp_tip_dialog_);
    Release(tip_dialog_);
    Release(doodle_tip_dialog_);
    Release(record_hot_key_);
    Release(white_board_hot_key_);
    Release(camera_hot_key_);
    menus_->ReleaseTray();
}

void RECMainWindow::on_QuitLogin() {
    // While uploads run the logout stops here and the user is asked first. Kind 2 is the number
    // under which DoQuitAction pauses the uploads and goes back to the login window.
    if (info_list_widget_ && info_list_widget_->IsUploading()) {
        ShowQuitTipDialog(QString::fromUtf8("退出登录上传进程将被暂停"), 2);
        return;
    }
    LogInfo("lumo - RECMainWindow::on_QuitLogin() EnableTestTone FALSE");
    EnableTestTone(false);
    panels_->CancelTone();
    LogInfo("lumo - RECMainWindow::on_QuitLogin() ReleaseResource");
    ReleaseResource();
    hide();
    LogInfo("lumo - RECMainWindow::on_QuitLogin() OnShowLoginWindow");
    emit OnShowLoginWindow();
}

void RECMainWindow::ShowQuitTipDialog(const QString& text, int kind) {
    if (!quit_tip_dialog_) return;
    // Asked from the tray while a recording runs: not into the lesson video.
    if (!PlaceTipOutsideRecording(quit_tip_dialog_)) CentreOver(quit_tip_dialog_, frameGeometry(), INT_MIN);
    quit_tip_dialog_->SetTipText(text, kind);
    // exec runs its own event loop and returns when the prompt is closed; timers and other events
    // are served meanwhile.
    quit_tip_dialog_->exec();
}

// Only kind 0, the recording, has a lock on quitting; a call with another kind changes nothing.
void RECMainWindow::SetQuitAllowed(bool allowed, int kind) {
    if (kind == 0) quit_allowed_ = allowed;
}

// Carries out what the quit prompt asked about, under the same kind numbers. Kind 0 drops the
// running recording and ends the program, kind 1 pauses the uploads and ends it, and kind 2 pauses
// them and returns to the login window with the program still running. Other numbers do nothing.
void RECMainWindow::DoQuitAction(int kind) {
    switch (kind) {
        case 0:
            quit_allowed_ = true;
            EnableTestTone(false);
            // The file is deleted only after StopRecord has returned, since the recorder may be
            // writing to it until then.
            CMp4RecordMgr::Instance()->StopRecord();
            if (const QString path = record_->CurrentPath(); !path.isEmpty() && QFile::exists(path)) {
                QFile::remove(path);
            }
            EndProcess(0);
            break;
        case 1:
            EnableTestTone(false);
            PauseUploadsForQuit();
            EndProcess(0);
            break;
        case 2:
            EnableTestTone(false);
            panels_->CancelTone();
            PauseUploadsForQuit();
            hide();
            ReleaseResource();
            emit OnShowLoginWindow();
            break;
        default:
            break;
    }
}

// std::exit does not return and does not unwind the stack, so whatever must be finished has to be
// done before the call.
void RECMainWindow::EndProcess(int exitCode) { std::exit(exitCode); }

void RECMainWindow::PauseUploadsForQuit() {
    if (info_list_widget_) info_list_widget_->StopAllUploads();
}

// A recording is asked about before uploads, because quitting deletes it. In both cases the event
// is ignored before the prompt opens, so the window stays open whatever the answer.
void RECMainWindow::closeEvent(QCloseEvent* event) {
    if (RecordState() != RECORD_STATE_STOPED || !quit_allowed_) {
        event->ignore();
        ShowQuitTipDialog(QString::fromUtf8("程序退出当前录制将被删除"), 0);
        return;
    }
    if (info_list_widget_) {
        LogInfo("lumo - RECMainWindow::closeEvent() info_list_widget_ is exist");
        if (info_list_widget_->IsUploading()) {
            LogInfo("lumo - RECMainWindow::closeEvent() bUploading true ShowQuitTipDialog");
            event->ignore();
            ShowQuitTipDialog(QString::fromUtf8("退出程序上传进程将被暂停"), 1);
            return;
        }
    }
    LogInfo("lumo - RECMainWindow::closeEvent() bUploading false event accept");
    event->accept();
}

bool RECMainWindow::nativeEvent(const QByteArray& eventType, void* message, long* result) {
    // Forwarded command lines and activation reach this window through the
    // single-instance channel (OnForwardedCommandLine) and the application
    // state; no native message is handled here.
    QMainWindow::nativeEvent(eventType, message, result);
    // False lets Qt go on handling the event, whatever the base class has answered.
    return false;
}

void RECMainWindow::OnForwardedCommandLine(const QByteArray& cmdLine) {
    // The text ends at the first zero byte, or at the end of the data if there is none: for abc, a
    // zero byte and more, indexOf gives 3 and abc is kept. It is used for the log alone.
    const QByteArray text = cmdLine.left(cmdLine.indexOf('\0') < 0 ? cmdLine.size() : cmdLine.indexOf('\0'));
    LogInfo("lumo - RECMainWindow::nativeEvent() receive WM_COPYDATA cmdLine=%s", text.constData());
    if (!tip_dialog_) return;
    ShowTipAwayFromLesson(tip_dialog_);
}

void RECMainWindow::OnApplicationActivated(bool active) {
    if (active) {
        // Each raise puts its window above the earlier ones, so the order runs from the board or
        // the drawing layer through this window to the dialogs. While the mini window is visible
        // nothing is raised, so the main window does not come forward over the lesson.
        if (rec_area_widget_ && !(mini_record_widget_ && mini_record_widget_->isVisible())) {
            rec_area_widget_->RaiseWhiteBoard();
            if (!rec_area_widget_->IsWhiteBoardActive()) rec_area_widget_->RaiseDoodle();
            raise();
            // An open dialog or menu of the program stays on top of it all.
            RaiseDialogsMenusAndTips();
        }
    } else if (rec_area_widget_) {
        rec_area_widget_->ClosePopups();
    }
    LogInfo("lumo - RECMainWindow::nativeEvent() receive msg->message=%0xd wActive=%d", 0x1c, active ? 1 : 0);
}

void RECMainWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint inShadow = ui->shadowWidget->mapFrom(this, event->pos());
    // The window is larger than its visible body by the shadow's margin, and a press on that
    // margin does not start a drag. Neither does one while maskWidget has a width.
    if (!ui->shadowWidget->rect().contains(inShadow) || ui->maskWidget->width() != 0) return;
    dragging_ = true;
    // The distance from the window's corner to the pointer stays fixed during the drag: pressed at
    // (260, 130) on a window at (200, 100) it is (60, 30), so a pointer at (300, 200) puts the
    // window at (240, 170).
    drag_offset_ = event->globalPos() - frameGeometry().topLeft();
    raise();
    RaiseDialogsMenusAndTips();
    MicroErrorWidget* prompt = GetMicroErrorWidget(this, this);
    if (prompt && prompt->isVisible()) prompt->close();
    event->accept();
}

void RECMainWindow::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || !dragging_) return;
    QPoint p = event->globalPos() - drag_offset_;
    // The limits keep a strip of about 20 pixels of the body, margin not counted, inside the
    // available area. With an area from 0 to 1919, a margin of 10 and a width of 800, x runs from
    // 10 - 800 + 20 = -770 to 1919 - 10 - 20 = 1889.
    const QRect& a = available_rect_;
    const int m = window_margin_;
    const int w = width();
    const int h = height();
    if (p.y() > a.bottom() - m - 20) p.setY(a.bottom() - m - 20);
    if (p.y() < a.top() + m - h + 20) p.setY(a.top() + m - h + 20);
    if (p.x() < a.left() + m - w + 20) p.setX(a.left() + m - w + 20);
    if (p.x() > a.right() - m - 20) p.setX(a.right() - m - 20);
    move(p);
    // The panels follow after the move, since they are placed from the window's new position.
    panels_->FollowWindow();
    event->accept();
}

void RECMainWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) dragging_ = false;
}

// Applies none of the limits of mouseMoveEvent; the caller has to pass a usable position.
void RECMainWindow::MoveWithPanels(const QPoint& p) {
    move(p);
    panels_->FollowWindow();
}

// The margin is taken off so that panels join the visible body and not the shadow: a bottom edge
// at 499 with a margin of 10 gives 489.
QPoint RECMainWindow::PanelAnchor() const {
    const QRect frame = frameGeometry();
    return QPoint(frame.left(), frame.bottom() - window_margin_);
}

// Undoes what MinimiseWindow hid. The camera window comes back only if it was visible then, so one
// that was already closed stays closed.
void RECMainWindow::showEvent(QShowEvent* event) {
    if (rec_area_widget_) rec_area_widget_->RestoreLayers();
    if (reshow_camera_widget_) {
        if (camera_widget_) camera_widget_->show();
        reshow_camera_widget_ = false;
    }
    raise();
    RaiseDialogsMenusAndTips();
    QMainWindow::showEvent(event);
}

void RECMainWindow::MinimiseWindow() {
    showMinimized();
    if (rec_area_widget_) rec_area_widget_->HideDrawLayersAndMarks();
    if (camera_widget_ && camera_widget_->isVisible()) {
        camera_widget_->hide();
        reshow_camera_widget_ = true;
    }
}

QRect RECMainWindow::GetRecAreaGeometry() const {
    return rec_area_widget_ ? rec_area_widget_->ScreenRect() : QRect();
}

void RECMainWindow::UpdateMarkSettingInfo() {
    if (RECAreaWidget* area = GetRECAreaWidget()) area->updateMarkSettingInfo();
}

// Answers for the white board, not for the recording frame: with the frame on screen and no board
// this is false.
bool RECMainWindow::IsRecAreaVisible() const { return rec_area_widget_ && rec_area_widget_->IsWhiteBoardVisible(); }

// This and the two getters below feed the cursor highlight reader. Without a settings dialog, as
// after a logout, they give false, 0 and an invalid colour.
bool RECMainWindow::GetUseHighlight() const { return set_dialog_ && set_dialog_->GetUseHighlight(); }

int RECMainWindow::GetLightTrans() const { return set_dialog_ ? set_dialog_->GetLightTrans() : 0; }

QColor RECMainWindow::GetLightColor() const { return set_dialog_ ? set_dialog_->GetLightQColor() : QColor(); }

void RECMainWindow::RaiseWhiteBoard() {
    if (rec_area_widget_) rec_area_widget_->RaiseWhiteBoard();
}

void RECMainWindow::RaiseDoodle() {
    if (rec_area_widget_) rec_area_widget_->RaiseDoodle();
}

void RECMainWindow::UpdateMiniGraffitiButton(bool boardVisible) {
    if (mini_record_widget_) mini_record_widget_->updateGraffitiButton(boardVisible);
}

// Sets the button's look and the remembered state; the camera itself is neither opened nor closed
// here.
void RECMainWindow::SetCameraButtonState(bool on) {
    ui->cameraButton->setStyleSheet(
        on ? QStringLiteral("#cameraButton{border-image: url(:/camera/images/index_icon_camera.png);}"
                            "#cameraButton:hover{border-image: url(:/camera/images/index_icon_camera_hover.png);}")
           : QStringLiteral(
                 "#cameraButton{border-image: url(:/camera/images/index_icon_camera_shutdown.png);}"
                 "#cameraButton:hover{border-image: url(:/camera/images/index_icon_camera_closed_hover.png);}"));
    camera_opened_ = on;
}

void RECMainWindow::on_openSetDialog() {
    // The pending flag is needed besides the disabled button, because OpenHotkeySettings comes
    // here without it.
    if (!set_dialog_ || set_dialog_pending_) return;
    const bool hardware = CMp4RecordMgr::Instance()->IsSupportH264hw(false) != 0;
    CentreOver(set_dialog_, frameGeometry(), -window_margin_);
    // The dialog opens once it has the platform's replies (and the default
    // watermark it may ask for); the settings button waits disabled.
    set_dialog_pending_ = true;
    ui->menuPushbutton->setEnabled(false);
    const auto finish = [this, hardware](bool) {
        set_dialog_pending_ = false;
        // A recording may have started during the wait, so the button is enabled again only when
        // none is running.
        ui->menuPushbutton->setEnabled(RecordState() == RECORD_STATE_STOPED);
        OpenSetDialogNow(hardware);
    };
    // set_dialog_ is used without a null test here: ReleaseResource raises the session number
    // before it clears the pointer, and PollThen compares that number before it asks ready.
    PollThen([this]() { return set_dialog_->IsServerDataLoaded(); }, 100, kServerDataWaitMs,
             [this, finish](bool) {
                 // Only an empty mark list with the tip still wanted gets a default mark, which
                 // needs a second wait of its own. Both waits go on after a timeout, so the dialog
                 // opens even without the replies.
                 if (set_dialog_->GetMarkCount() == 0 && rec_area_widget_ && rec_area_widget_->IsNeedTip()) {
                     set_dialog_->AddDefaultTextMark();
                     PollThen([this]() { return set_dialog_->IsDefaultMarkCreated(); }, 100, kServerDataWaitMs,
                              finish);
                     return;
                 }
                 finish(true);
             });
}

void RECMainWindow::OpenSetDialogNow(bool hardware) {
    const QString quality = ui->recordQualityLabel->text();
    // The quality is read back from the label's text, so the strings here must match what the
    // label shows: original picture is 0, standard definition is 2, and any other text counts as
    // 1.
    int index = 1;
    if (quality == QString::fromUtf8("原画")) {
        index = 0;
    } else if (quality == QString::fromUtf8("标清")) {
        index = 2;
    }
    set_dialog_->InitSettingValues(default_video_path_, index, hardware);
    set_dialog_->RefreshMarkList();
    // The selection is kept as it was before the dialog can change it. The mask goes up next and
    // comes down when exec returns, so it lasts as long as the dialog is open.
    if (rec_area_widget_) rec_area_widget_->BackupSelectedMarks();
    HidePanelsShowMask();
    set_dialog_->exec();
    HideMaskWidget();
}

void RECMainWindow::OpenHotkeySettings() {
    if (hotkey_reset_dialog_) hotkey_reset_dialog_->close();
    // The tab is chosen before the opening, which may be delayed by the wait for the platform's
    // replies.
    if (set_dialog_) set_dialog_->SetCurrentTab(3);
    on_openSetDialog();
}

void RECMainWindow::on_WatchVideo(QString videoName, QString VideoPath, MyQListWidgetItem* item, bool bAbleToClip) {
    Reelview* player = GetReelview();
    if (!player) player = new Reelview;
    // An existing player is used again, so this connect runs once per opened video; without
    // UniqueConnection one clip request would reach on_ClipVideo several times.
    connect(player, &Reelview::clipRequested, this, &RECMainWindow::on_ClipVideo, Qt::UniqueConnection);
    player->OpenVideo(videoName, VideoPath, item, bAbleToClip);
    player->show();
}

void RECMainWindow::on_screenShot() { ScreenShot(); }

int RECMainWindow::RecordState() const { return CMp4RecordMgr::Instance()->GetRecordState(); }

void RECMainWindow::EnableTestTone(bool enable) { CMp4RecordMgr::Instance()->EnableTestTone(enable); }
