// The main window's side of a recording: the presses it forwards to its
// RecordControl, what the control shows (layouts, the clock, the tray's
// recording rows, the prompts, listing the finished file), quitting, the hot
// keys and the tray's recording entries. GUI thread.

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QPointer>
#include <QTimer>
#include <QWidgetAction>

#include <memory>
#include <utility>
#include <vector>

#include "app/camera/CameraListWidget.h"
#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "app/files/InfoListWidget.h"
#include "app/record/Mp4RecordMgr.h"
#include "app/shell/MyGlobalShortCut.h"
#include "app/shell/QuitTipDialog.h"
#include "app/shell/RECAreaWidget.h"
#include "app/shell/RECMainWindow.h"
#include "app/shell/SelectWidget.h"
#include "app/shell/Ui_RECMainWindow.h"
#include "app/shell/VideoProcessingWidget.h"
#include "app/shell/WindowCover.h"
#include "app/widgets/MicroCheckWidget.h"
#include "app/shell/MiniRecordWidget.h"
#include "app/widgets/MyTrayMenu.h"
#include "app/widgets/MyWidgetAction.h"
#include "app/widgets/MicroErrorWidget.h"

namespace {

// Passes presses on to record_ and carries out on the widgets what it calls back for: states,
// clock, prompts and the finished file. The recorder's state is asked for anew at each decision
// and not kept here. Before recording, ClearRecordedArea hides the windows in the way and returns
// them; the same list must come back through RestoreRecordedArea. At the end, ShowRecordEnded
// resets the layout, and ShowOptimised lists the file once it is ready. Hot keys and tray entries
// act through the main window while it is visible or no mini bar exists, otherwise through the
// bar.
CMp4RecordMgr* Mgr() { return CMp4RecordMgr::Instance(); }

// Builds one rule per button state. A null hover leaves just the normal picture, even with pressed
// set, because the pressed rule reuses the hover picture. It is added last, so it holds over the
// hover rule while the mouse is down.
QString ButtonLook(const char* name, const char* normal, const char* hover, bool pressed) {
    QString css = QString("#%1{border-image: url(%2);}").arg(QLatin1String(name), QLatin1String(normal));
    if (hover) css += QString("#%1:hover{border-image: url(%2);}").arg(QLatin1String(name), QLatin1String(hover));
    if (hover && pressed) {
        css += QString("#%1:pressed{border-image: url(%2);}").arg(QLatin1String(name), QLatin1String(hover));
    }
    return css;
}

}  // namespace

// ---- presses, forwarded to the control ----

void RECMainWindow::on_MainWindowStartOrPauseRecord() { record_->Press(); }

void RECMainWindow::ContinueRecordWithoutMic() { record_->ContinueWithoutMic(); }

void RECMainWindow::StartOrPauseRecord() { record_->StartOrPause(QString()); }

void RECMainWindow::StartOrPauseRecord(QString teacherName) { record_->StartOrPause(teacherName); }

void RECMainWindow::on_updateTime() { record_->Tick(); }

void RECMainWindow::EndRecord() { record_->End(); }

void RECMainWindow::EndRecordFromMiniWidget() { EndRecord(); }

void RECMainWindow::On_HideVideoProcess(bool bOk) { record_->OnOptimised(bOk); }

bool RECMainWindow::IsStartCheckPending() const { return record_->IsCheckPending(); }

bool RECMainWindow::IsNoMicContinueRecord() const { return record_->IsNoMicContinue(); }

QString RECMainWindow::GetCurrentRecordPath() const { return record_->CurrentPath(); }

void RECMainWindow::on_MainWindowEndRecord() {
    const int state = Mgr()->GetRecordState();
    SetRecAreaTopMost();
    // The button has two jobs: with nothing being recorded it starts the choice of an area,
    // otherwise it ends the recording. ApplyRecordLayout changes its picture to match.
    if (state == RECORD_STATE_STOPED) {
        StartAreaSelect();
        return;
    }
    EndRecord();
    ResetAfterEnd();
}

// ---- what the control shows ----

QString RECMainWindow::VideoFolder() const { return default_video_path_; }

RecordQuality RECMainWindow::Quality() const {
    return record_settings_.Current();
}

QRect RECMainWindow::FrameOnScreen() const {
    // Where the frame is on the screen, not where Qt last read it to be.
    return rec_area_widget_ ? rec_area_widget_->ScreenRect() : QRect(400, 100, 960, 560);
}

void RECMainWindow::RaiseFrame() { SetRecAreaTopMost(); }

bool RECMainWindow::OtherCheckPending() const {
    return mini_record_widget_ && mini_record_widget_->IsStartCheckPending();
}

void RECMainWindow::ShowRecordError(int kind) { ShowRecordErrorDialog(kind); }

void RECMainWindow::AskRecordWithoutMic() {
    // The prompt belongs to this window and would not be seen while the window is hidden or
    // minimised, so the window is brought back first.
    ShowMainForPrompt();
    ShowMicroErrorWidget();
}

void RECMainWindow::AskTeacher(const std::vector<TeacherInfo>& teachers) {
    ShowMainForPrompt();
    OfferTeacherChoice(teachers);
}

void RECMainWindow::SetStartEnabled(bool enabled) { ui->startAndPauseButton->setEnabled(enabled); }

void RECMainWindow::PressDone() {
    if (mini_record_widget_) mini_record_widget_->syncRecordState();
}

// Undoes ClearRecordedArea. Only windows that were visible then are in the list, so panels the
// user had closed stay closed. The pointers are plain ones: the windows must still exist.
void RECMainWindow::RestoreRecordedArea(const std::vector<QWidget*>& hidden) {
    if (rec_area_widget_) {
        rec_area_widget_->KeepOutOfRecording(false);
        rec_area_widget_->ClearMarksMouseTransparent();
    }
    for (QWidget* window : hidden) window->show();
}

void RECMainWindow::ShowRecordState(int state, bool started) {
    // A start changes the whole layout; a later pause or resume changes only the start button's
    // picture. A stopped state without a start leaves the window alone here, as ShowRecordEnded
    // handles that. The tray is told in every case.
    if (started) {
        ui->screenshotButton->show();
        if (ui->streamButton->isVisible()) ui->streamButton->hide();
        if (mini_record_widget_) mini_record_widget_->setScreenShotEnabled(true);
        if (state == RECORD_STATE_STARTED) {
            if (rec_area_widget_) {
                // The frame is fixed for the length of the recording; ShowRecordEnded lets it move
                // again.
                rec_area_widget_->SetMovable(false);
                UpdateMiniGraffitiButton(rec_area_widget_->IsWhiteBoardVisible());
            }
            ApplyRecordLayout(true);
            ShowMiniBarForRecording();
        }
    } else if (state == RECORD_STATE_STARTED || state == RECORD_STATE_PAUSED) {
        SetStartButtonLook(state);
    }

    menus_->ShowTrayRecordState(state);
}

void RECMainWindow::ShowClock(qint64 ms, qint64 fileSize) {
    ui->recordTimeLabel->setText(FormatRecordClock(ms));
    // A negative size means none is known: the clock moves on and the size label keeps its last
    // text.
    if (fileSize >= 0) ui->recordSizeLabel->setText(FormatRecordSizeLabel(fileSize));
}

void RECMainWindow::ShowRecordEnded(bool empty) {
    quit_allowed_ = true;
    ApplyRecordLayout(false);
    if (mini_record_widget_) mini_record_widget_->setScreenShotEnabled(false);
    if (rec_area_widget_) {
        rec_area_widget_->KeepOutOfRecording(false);
        rec_area_widget_->ClearMarksMouseTransparent();
        rec_area_widget_->SetMovable(true);
        UpdateMiniGraffitiButton(rec_area_widget_->IsWhiteBoardVisible());
        rec_area_widget_->OnRecordEnded();
    }
    // Asked again instead of assumed, so the tray shows the end only if the recorder is stopped at
    // this moment.
    if (Mgr()->GetRecordState() == RECORD_STATE_STOPED) menus_->ShowTrayRecordEnded();
    // Nothing to optimise: the bar gives way to the main window at once.
    if (empty && mini_record_widget_) mini_record_widget_->openMainWindow();
}

void RECMainWindow::ResetAfterEnd() {
    if (mini_record_widget_) mini_record_widget_->resetRecord();
    // The tone goes with the open sound panel, so it is switched on again only if that panel is
    // showing.
    if (micro_check_widget_ && micro_check_widget_->isVisible()) EnableTestTone(true);
}

void RECMainWindow::HideOptimisePanel() {
    if (video_process_widget_) {
        video_process_widget_->StopAnimation();
        video_process_widget_->hide();
    }
}

void RECMainWindow::ShowOptimised(const QString& path) {
    // The bar gives way to the main window even when nothing can be listed.
    if (mini_record_widget_) mini_record_widget_->openMainWindow();
    if (path.isEmpty()) return;
    SaveRecordedVideoInfo(path);
    if (isVisible()) activateWindow();
    // The call toggles the list, so it is made only while the list is not visible; otherwise it
    // would close a list that is already open. This has to be checked after the bar has given way,
    // since that can change what is shown.
    if (info_list_widget_ && !info_list_widget_->isVisible()) on_openInfoListWidget();
    SelectNewestWhenListed();
}

// ---- prompts and dialogs of a press ----

void RECMainWindow::ShowMainForPrompt() {
    if (!isHidden() && !isMinimized()) return;
    if (mini_record_widget_) mini_record_widget_->openMainWindow();
    // Checked a second time because the bar may have brought the window back already. With no bar,
    // or if the window is still hidden or minimised, it is brought back from here.
    if (isHidden() || isMinimized()) ReturnFromMiniBar();
}

void RECMainWindow::ShowMicroErrorWidget() {
    MicroErrorWidget* prompt = GetMicroErrorWidget(this, this);
    prompt->setGeometry(273, 48, 320, 133);
    prompt->setFocus();
    prompt->show();
    prompt->raise();
    // A hidden widget cannot take the focus: given again once it is shown.
    prompt->setFocus();
}

void RECMainWindow::CloseMicroErrorWidget() {
    MicroErrorWidget* prompt = GetMicroErrorWidget(this, this);
    if (prompt->isVisible()) prompt->close();
}

void RECMainWindow::OfferTeacherChoice(const std::vector<TeacherInfo>& teachers) {
    dialogs_->OfferTeacherChoice(teachers);
}

void RECMainWindow::ShowTeacherChooseDialog() { dialogs_->ShowTeacherChoice(); }

void RECMainWindow::StartRecordWithTeacher(const QString& teacherName) {
    // The mask goes before the start: while it has a width, the record and camera hot keys do
    // nothing.
    HideMaskWidget();
    StartOrPauseRecord(teacherName);
    // Comes after the start, so that the bar reads the state the start has left behind.
    if (mini_record_widget_) mini_record_widget_->syncRecordState();
}

// Works in a fixed order: note what covers the area, hide or change the windows, let the window
// system catch up, then work out which places were uncovered. Measuring earlier would miss the
// change. The result holds the windows hidden here and is empty if none was in the way.
std::vector<QWidget*> RECMainWindow::ClearRecordedArea(const QRect& area) {
    // A hidden window goes on showing until what stands for it on the root
    // (a window manager's frame) has left and, under a compositing manager,
    // until the manager has repainted its place: the recording's first
    // picture waits for that, so the changes are watched from before the
    // hiding.
    std::unique_ptr<CScreenRepaintWait> repaint = CScreenRepaintWait::Watch();
    // What one window covered before the hiding. The QPointer turns null if the window is
    // destroyed meanwhile; the id is kept beside it so that its place can still be reported.
    struct Covering {
        QPointer<QWidget> window;
        WId id;
        QRegion covered;
    };
    std::vector<Covering> onArea;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        const QRegion covered = windowcover::Covered(top).intersected(area);
        // Windows that do not touch the area are of no interest to the recording and are not
        // watched.
        if (covered.isEmpty()) continue;
        // internalWinId is used because winId would create a native window for a widget that has
        // none.
        onArea.push_back({top, top->internalWinId(), covered});
        if (repaint) repaint->Note(static_cast<uint32_t>(top->internalWinId()));
    }
    std::vector<QWidget*> relooked;
    if (rec_area_widget_) {
        rec_area_widget_->KeepOutOfRecording(true);
        // A mark just selected shows its edit outline: no part of the lesson.
        relooked = rec_area_widget_->SetMarksMouseTransparent();
        // The area's own tips are no part of the lesson: gone before the
        // first picture is grabbed.
        if (rec_area_widget_->IsNeedTip()) rec_area_widget_->EnableNeedTip(false);
        rec_area_widget_->DismissDragTip();
    }
    std::vector<QWidget*> hidden;
    // Only these four are hidden, and only if they are visible and reach into the area; one beside
    // it stays usable during the recording. The mini bar is not among them. The three panels may
    // be null.
    for (QWidget* window : std::initializer_list<QWidget*>{this, info_list_widget_, micro_check_widget_,
                                                            camera_list_widget_}) {
        if (!window || !window->isVisible() || !windowcover::OnScreen(window).intersects(area)) continue;
        window->hide();
        hidden.push_back(window);
    }
    // Waits until the window system has taken in the hiding, so that the regions measured below
    // are the new ones.
    QGuiApplication::sync();
    if (repaint) {
        // What the program's windows left of the area: these windows, the
        // area's tips, the frame's own band and move button, and the marks
        // painted without their outline.
        const qreal ratio = devicePixelRatioF();
        for (const Covering& c : onArea) {
            // What was covered before minus what is covered now. A window 400 wide that has shrunk
            // to 100 leaves 300 to be repainted; an unchanged one leaves nothing; a destroyed one
            // leaves all it had covered.
            const QRegion left = c.window ? c.covered.subtracted(windowcover::Covered(c.window)) : c.covered;
            repaint->Uncover(static_cast<uint32_t>(c.id), left, ratio);
        }
        // The marks keep their place and only look different, so the subtraction above finds
        // nothing for them. Their whole part of the area is reported instead.
        for (QWidget* overlay : relooked) {
            repaint->Uncover(static_cast<uint32_t>(overlay->internalWinId()),
                             windowcover::Covered(overlay).intersected(area), ratio);
        }
        // The recorder takes over the wait. If nothing was uncovered, the wait is dropped on
        // return and the first picture is not held back by it.
        if (repaint->HasUncovered()) Mgr()->SetFirstPictureWait(std::move(repaint));
    }
    return hidden;
}

void RECMainWindow::On_ShowVideoProcess() {
    // A second call while the panel is showing does nothing, so the running animation is not
    // started over.
    if (!video_process_widget_ || video_process_widget_->isVisible()) return;
    LogInfo("lumo - RECMainWindow::On_ShowVideoProcess() ");
    video_process_widget_->show();
    video_process_widget_->StartAnimation();
}

void RECMainWindow::SaveRecordedVideoInfo(const QString& path) {
    // A file whose length cannot be read is listed all the same, with its
    // size, and not stored, so a later listing reads it anew.
    LocalVideo video;
    video.path = path;
    MeasureLocalVideo(&video);
    AddVideoInfoToList(path, video.seconds, video.size);
}

void RECMainWindow::AddVideoInfoToList(const QString& path, int seconds, int64_t size) {
    // Without a list widget there is nothing to remake, so the call goes on and merely logs.
    if (list_fill_->Pending() && info_list_widget_) {
        // A listing still measuring would put older rows above this one: the
        // list is made anew, with this file.
        info_list_widget_->ReloadLocalVideos();
        return;
    }
    QString sizeText;
    // Tested from the largest unit down, each limit belonging to the larger unit: 1048576 bytes
    // give "1.0MB", and 512 bytes give "0.5KB".
    if (size >= 1024LL * 1024 * 1024) {
        sizeText = QString::number(size / 1024.0 / 1024.0 / 1024.0, 'f', 1) + QStringLiteral("GB");
    } else if (size >= 1024LL * 1024) {
        sizeText = QString::number(size / 1024.0 / 1024.0, 'f', 1) + QStringLiteral("MB");
    } else {
        sizeText = QString::number(size / 1024.0, 'f', 1) + QStringLiteral("KB");
    }
    // Widened before the multiplication: from 2147484 seconds on, the milliseconds no longer fit a
    // 32-bit int.
    const QString duration = FormatRecordClock(static_cast<qint64>(seconds) * 1000);
    LogInfo("lumo - AddVideoInfoToList videoPath=%s qVideoDuration=%s qVideoSize=%s", QStringToAnsi(path).c_str(),
            duration.toUtf8().constData(), sizeText.toUtf8().constData());
    if (info_list_widget_) info_list_widget_->AddLocalVideoItem(path, duration, sizeText, size);
}

// ---- layouts ----

void RECMainWindow::SetStartButtonLook(int state) {
    // The picture shows what a press will do and not the present state: pause while recording,
    // play while paused. Any other state gets the record picture.
    if (state == RECORD_STATE_STARTED) {
        ui->startAndPauseButton->setStyleSheet(ButtonLook("startAndPauseButton", ":/record/images/index_icon_pause.png",
                                                          ":/record/images/index_icon_pause_press.png", true));
    } else if (state == RECORD_STATE_PAUSED) {
        ui->startAndPauseButton->setStyleSheet(ButtonLook("startAndPauseButton", ":/record/images/index_icon_play.png",
                                                          ":/record/images/index_icon_play_press.png", true));
    } else {
        ui->startAndPauseButton->setStyleSheet(ButtonLook("startAndPauseButton", ":/record/images/index_icon_recod.png",
                                                          ":/record/images/index_icon_recod_sel.png", true));
    }
}

// Each branch must undo the other: a widget moved, hidden or given a new picture in one needs its
// counterpart in the other, or it keeps the wrong look after the switch. The start button, for
// instance, shrinks from 78 to 60 pixels and grows back.
void RECMainWindow::ApplyRecordLayout(bool recording) {
    if (recording) {
        ui->startAndPauseButton->setGeometry(82, 26, 60, 60);
        ui->endRecordButton->setGeometry(296, 26, 60, 60);
        ui->LineLabel_2->hide();
        ui->LineLabel->move(386, 27);
        ui->recordArrowButton->hide();
        ui->recordTimeLabel->move(182, 37);
        ui->recordSizeLabel->move(181, 63);
        ui->recordQualityLabel->move(230, 63);
        ui->whiteBoardButton->move(418, 26);
        ui->screenshotButton->show();
        ui->streamButton->hide();
        SetStartButtonLook(RECORD_STATE_STARTED);
        ui->endRecordButton->setStyleSheet(ButtonLook("endRecordButton", ":/record/images/index_icon_recod_end.png",
                                                      ":/record/images/index_icon_recod_end_sel.png", true));
        // No hover picture is given, because the button is disabled below for as long as the
        // recording lasts.
        ui->menuPushbutton->setStyleSheet(
            ButtonLook("menuPushbutton", ":/title_bar/images/index_icon_more_disable.png", nullptr, false));
        ui->MiniWindowbutton->setStyleSheet(
            ButtonLook("MiniWindowbutton", ":/title_bar/images/index_icon_minimize_disable.png", nullptr, false));
    } else {
        ui->startAndPauseButton->setGeometry(64, 23, 78, 78);
        ui->endRecordButton->setGeometry(162, 32, 60, 60);
        ui->LineLabel_2->show();
        ui->LineLabel->move(396, 33);
        ui->recordArrowButton->show();
        ui->recordTimeLabel->move(283, 43);
        // The clock and the size go back to zero only when a recording ends; during one, ShowClock
        // writes both.
        ui->recordTimeLabel->setText(QStringLiteral("00:00:00"));
        ui->recordSizeLabel->move(282, 69);
        ui->recordSizeLabel->setText(QStringLiteral("0KB"));
        ui->recordQualityLabel->move(331, 69);
        ui->whiteBoardButton->move(418, 32);
        ui->screenshotButton->hide();
        // Streaming is offered only with an address set, so the button does not simply return
        // after each recording.
        ui->streamButton->setVisible(!streaming_address_.isEmpty());
        SetStartButtonLook(RECORD_STATE_STOPED);
        ui->endRecordButton->setStyleSheet(ButtonLook("endRecordButton", ":/record/images/index_icon_tailor.png",
                                                      ":/record/images/index_icon_tailor_sel.png", true));
        ui->menuPushbutton->setStyleSheet(ButtonLook("menuPushbutton", ":/title_bar/images/index_icon_more.png",
                                                     ":/title_bar/images/index_icon_more_sel.png", false));
        ui->MiniWindowbutton->setStyleSheet(ButtonLook("MiniWindowbutton", ":/title_bar/images/index_icon_minimize.png",
                                                       ":/title_bar/images/index_icon_minimize_sel.png", true));
    }
    // These three follow the same flag as the pictures above, so a button that looks disabled also
    // is.
    ui->menuPushbutton->setEnabled(!recording);
    ui->headButton->setEnabled(!recording);
    ui->MiniWindowbutton->setEnabled(!recording);
}

// ---- quitting, hot keys, tray, panels ----

void RECMainWindow::on_CloseApp() { CloseApp(); }

void RECMainWindow::CloseApp() {
    bool uploading = false;
    if (info_list_widget_) {
        uploading = info_list_widget_->IsUploading();
        LogInfo("lumo - RECMainWindow::CloseApp()bUploading=%d ", uploading ? 1 : 0);
    }
    // A recording weighs more than an upload: with both under way, only the recording's warning is
    // shown. The second argument tells the dialog which case it is, 0 for a recording and 1 for an
    // upload. The window closes directly only when neither is going on.
    if (Mgr()->GetRecordState() != RECORD_STATE_STOPED) {
        ShowQuitTipDialog(QString::fromUtf8("程序退出当前录制将被删除"), 0);
    } else if (uploading) {
        LogInfo("lumo - RECMainWindow::CloseApp() bUploading true");
        ShowQuitTipDialog(QString::fromUtf8("退出程序上传进程将被暂停"), 1);
    } else {
        LogInfo("lumo - RECMainWindow::CloseApp() No bUploading start EnableTestTone");
        // The tone is switched off before closing, as nothing later on this road does it.
        EnableTestTone(false);
        LogInfo("lumo - RECMainWindow::CloseApp() No bUploading end EnableTestTone");
        close();
    }
}

void RECMainWindow::on_hotKeyRecord() {
    // The key is ignored while the mask has a width or an area is being selected, so that no
    // recording starts or ends behind them.
    if (ui->maskWidget->width() > 0 || (select_widget_ && select_widget_->isVisible())) return;
    // The key switches between starting and ending and does not pause: pressed during a paused
    // recording, it ends it.
    if (Mgr()->GetRecordState() == RECORD_STATE_STOPED) {
        if (isVisible() || !mini_record_widget_) {
            on_MainWindowStartOrPauseRecord();
        } else {
            mini_record_widget_->startOrPauseRecord();
        }
    } else if (isVisible() || !mini_record_widget_) {
        on_MainWindowEndRecord();
    } else {
        // A bar docked at the edge is brought out first, so it is in view when the recording ends.
        mini_record_widget_->restoreFromEdge();
        mini_record_widget_->endRecord();
    }
}

void RECMainWindow::on_hotKeyWhiteBoard() { SwitchWhiteBoard(); }

void RECMainWindow::on_hotKeyCamera() {
    // Same guard as for the record key: no camera list opens over a mask or an area selection.
    if (ui->maskWidget->width() > 0 || (select_widget_ && select_widget_->isVisible())) return;
    on_openCameraListWidget();
}

void RECMainWindow::on_trayStartRecord() {
    // Dialogs go first, so that none left open stands over the recording. Unlike the record hot
    // key, this does not look at the recorder's state; what the press means is left to whoever
    // receives it.
    CloseOpenDialogs();
    if (isVisible() || !mini_record_widget_) {
        on_MainWindowStartOrPauseRecord();
    } else {
        mini_record_widget_->startOrPauseRecord();
    }
}

void RECMainWindow::on_trayStopRecord() {
    CloseOpenDialogs();
    if (isVisible() || !mini_record_widget_) {
        on_MainWindowEndRecord();
    } else {
        mini_record_widget_->restoreFromEdge();
        mini_record_widget_->endRecord();
    }
}

void RECMainWindow::EndRecordingForSessionEnd() {
    // Three cases follow. A running or paused recording is ended and reports later. With a file
    // still being optimised nothing is started or emitted here. Otherwise all is settled and the
    // signal goes out at once.
    const bool recording = Mgr()->GetRecordState() != RECORD_STATE_STOPED;
    LogInfo("lumo - %s() recording=%d optimising=%d", LOG_FN, recording ? 1 : 0, record_->IsOptimising() ? 1 : 0);
    PauseUploadsForQuit();
    if (recording) {
        // The end road reports when it is done.
        CloseOpenDialogs();
        // Must run only while something is being recorded: with a stopped recorder the same call
        // would open the area selection.
        on_MainWindowEndRecord();
    } else if (!record_->IsOptimising()) {
        emit RecordingSettled();
    }
}

void RECMainWindow::on_RecordFailed(int iReason) {
    LogWarn("lumo - %s() iReason=%d", LOG_FN, iReason);
    record_->OnFailed(iReason);
}

void RECMainWindow::HideSidePanels(int) { panels_->HideAll(); }

namespace {
// Takes the slot by reference and owns what is in it. The old shortcut is deleted before the new
// one is made, so setting the same key again does not collide with itself; a null slot at first
// use is fine. The slot holds the new object even if the key could not be registered.
bool ReplaceHotKey(MyGlobalShortCut*& slot, const QString& key, RECMainWindow* window, void (RECMainWindow::*handler)()) {
    delete slot;
    slot = new MyGlobalShortCut(key);
    QObject::connect(slot, &MyGlobalShortCut::activated, window, handler);
    return slot->isRegistered();
}
}  // namespace

// False means the key could not be registered. The former key is gone by then, so a caller who
// wants it back has to set it again; the same holds for the two setters below.
bool RECMainWindow::SetRecordHotKey(const QString& key) {
    return ReplaceHotKey(record_hot_key_, key, this, &RECMainWindow::on_hotKeyRecord);
}

bool RECMainWindow::SetWhiteBoardHotKey(const QString& key) {
    return ReplaceHotKey(white_board_hot_key_, key, this, &RECMainWindow::on_hotKeyWhiteBoard);
}

bool RECMainWindow::SetCameraHotKey(const QString& key) {
    return ReplaceHotKey(camera_hot_key_, key, this, &RECMainWindow::on_hotKeyCamera);
}
