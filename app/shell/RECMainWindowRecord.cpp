// The main window's side of one recording: the checks before a press, the
// state switch of the recording manager, the clock, the end of a recording
// with its optimise step, and listing the finished file. GUI thread, except
// the teacher-list reply handler.

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QPointer>
#include <QTimer>
#include <QWidgetAction>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "app/camera/CameraListWidget.h"
#include "app/core/IniStores.h"
#include "app/core/Log.h"
#include "app/core/RecordingNotes.h"
#include "app/core/StringHelpers.h"
#include "app/core/UserInfo.h"
#include "app/files/InfoListWidget.h"
#include "app/portal/NetApi.h"
#include "app/portal/TeacherChooseDialog.h"
#include "app/portal/TeacherListRequest.h"
#include "app/record/Mp4RecordMgr.h"
#include "app/shell/QuitTipDialog.h"
#include "app/shell/RecordErrorDialog.h"
#include "app/shell/RECAreaWidget.h"
#include "app/shell/RECMainWindow.h"
#include "app/shell/SelectWidget.h"
#include "app/shell/Ui_RECMainWindow.h"
#include "app/shell/VideoProcessingWidget.h"
#include "app/shell/WindowCover.h"
#include "app/core/AutoTimer.h"
#include "app/widgets/MicroCheckWidget.h"
#include "app/shell/MiniRecordWidget.h"
#include "app/widgets/MyTrayMenu.h"
#include "app/widgets/MyWidgetAction.h"
#include "app/widgets/MicroErrorWidget.h"

namespace {

constexpr int kDefaultBpsScale = 300;
constexpr int kDefaultFps = 10;
constexpr int kMaxOptimiseAttempts = 6;
constexpr int kMediaInfoRecordSize = 156;

CMp4RecordMgr* Mgr() { return CMp4RecordMgr::Instance(); }

QString ButtonLook(const char* name, const char* normal, const char* hover, bool pressed) {
    QString css = QString("#%1{border-image: url(%2);}").arg(QLatin1String(name), QLatin1String(normal));
    if (hover) css += QString("#%1:hover{border-image: url(%2);}").arg(QLatin1String(name), QLatin1String(hover));
    if (hover && pressed) {
        css += QString("#%1:pressed{border-image: url(%2);}").arg(QLatin1String(name), QLatin1String(hover));
    }
    return css;
}

}  // namespace

// ---- pure rules ----

QRect CaptureRectFromFrame(const QRect& frame) {
    int width = frame.width() - 10;
    int height = frame.height() - 10;
    if (width % 2 != 0) width -= 1;
    if (height % 2 != 0) height -= 1;
    return QRect(frame.x() + 6, frame.y() + 6, width, height);
}

int ComputeRecordBitrate(int width, int height, int fps, int bpsScale) {
    if (bpsScale <= 0) bpsScale = kDefaultBpsScale;
    if (fps <= 0) fps = kDefaultFps;
    if (width <= 0 || height <= 0) return 0;
    const long long product = static_cast<long long>(width) * height * 12 * fps;
    const long long bitrate = product / bpsScale;
    return bitrate > INT_MAX ? INT_MAX : static_cast<int>(bitrate);
}

QString SanitiseFileNamePart(const QString& text) {
    static const QString kRefused = QStringLiteral("/\\:*?\"<>|");
    QString out;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || kRefused.contains(c)) continue;
        out.append(c);
    }
    // Blanks and dots at the ends would hide the name or change its look.
    int begin = 0;
    int end = out.size();
    while (begin < end && (out[begin].isSpace() || out[begin] == QLatin1Char('.'))) ++begin;
    while (end > begin && (out[end - 1].isSpace() || out[end - 1] == QLatin1Char('.'))) --end;
    out = out.mid(begin, end - begin).left(64);
    return out;
}

QString RecordBaseName(const QString& teacherName, const QDateTime& when) {
    const QString time = when.toString(QStringLiteral("yyyyMMdd_hhmmss"));
    const QString teacher = SanitiseFileNamePart(teacherName);
    return teacher.isEmpty() ? time : teacher + QStringLiteral("_") + time;
}

QString FormatRecordClock(qint64 ms) {
    if (ms < 0) ms = 0;
    const qint64 seconds = (ms / 1000) % (24 * 3600);
    return QString::asprintf("%02d:%02d:%02d", static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                             static_cast<int>(seconds % 60));
}

QString FormatRecordSizeLabel(qint64 bytes) {
    float value = 0;
    QString unit = QStringLiteral("KB");
    if (bytes > 1024) {
        value = static_cast<float>(bytes) / 1024.0f;
        if (value > 1024) {
            value /= 1024.0f;
            unit = QStringLiteral("MB");
        }
    }
    return QString::number(value, 'f', 1) + unit;
}

// ---- the press of the record button ----

// Every press (button, hot key, tray, mini bar) takes this road: the folder,
// the microphone and, for user type 1, the teacher list, then the state
// switch.
void RECMainWindow::on_MainWindowStartOrPauseRecord() {
    if (IsStartCheckPending()) {
        LogInfo("lumo - on_MainWindowStartOrPauseRecord a press is still being checked");
        return;
    }
    SetRecAreaTopMost();
    if (QDir(default_video_path_).exists()) {
        RecordCheckMicro();
        return;
    }
    LogInfo("lumo - on_MainWindowStartOrPauseRecord dirNotExist defaultVideoPath=%s",
            QStringToAnsi(default_video_path_).c_str());
    ShowRecordErrorDialog(RECORD_ERROR_FOLDER_MISSING);
}

void RECMainWindow::RecordCheckMicro() {
    if (hasAudioDevices || no_mic_continue_) {
        LogInfo("lumo - RecordCheckMicro hasAudioDevices=%d m_bNoMicContinueRecord=%d", hasAudioDevices ? 1 : 0,
                no_mic_continue_ ? 1 : 0);
        CheckTeacherAndRecord();
        return;
    }
    ShowMainForPrompt();
    ShowMicroErrorWidget();
}

void RECMainWindow::ShowMainForPrompt() {
    if (!isHidden() && !isMinimized()) return;
    if (mini_record_widget_) mini_record_widget_->openMainWindow();
    if (isHidden() || isMinimized()) ReturnFromMiniBar();
}

bool RECMainWindow::IsStartCheckPending() const {
    return teacher_request_ != 0 || (mini_record_widget_ && mini_record_widget_->IsStartCheckPending());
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

void RECMainWindow::ContinueRecordWithoutMic() {
    no_mic_continue_ = true;
    CheckTeacherAndRecord();
}

void RECMainWindow::CheckTeacherAndRecord() {
    if (CUserInfo::Instance().GetUserType() != 1) {
        OnTeacherListReady(0, {});
        return;
    }
    // The platform answers on its worker thread; the press goes on from the
    // event loop when the reply is back, with the start button disabled
    // meanwhile. A bounded wait stands in for a reply that never comes.
    const unsigned request = ++teacher_request_seq_ == 0 ? ++teacher_request_seq_ : teacher_request_seq_;
    teacher_request_ = request;
    ui->startAndPauseButton->setEnabled(false);
    RequestTeacherList(this, CUserInfo::Instance().GetUserId(), teacher_wait_limit_ms_,
                       [this, request](const std::vector<TeacherInfo>& teachers) {
                           OnTeacherListReady(request, teachers);
                       });
}

void RECMainWindow::OnTeacherListReady(unsigned request, const std::vector<TeacherInfo>& teachers) {
    if (request != 0) {
        if (request != teacher_request_) return;  // an older press, or a closed session
        teacher_request_ = 0;
        ui->startAndPauseButton->setEnabled(true);
    }
    if (!teachers.empty() && Mgr()->GetRecordState() == RECORD_STATE_STOPED) {
        ShowMainForPrompt();
        OfferTeacherChoice(teachers);
        return;
    }
    StartOrPauseRecord(QString());
    if (mini_record_widget_) mini_record_widget_->syncRecordState();
}

void RECMainWindow::OfferTeacherChoice(const std::vector<TeacherInfo>& teachers) {
    TeacherChooseDialog* dialog = TeacherChooseDialog::GetInstance(this);
    connect(dialog, &TeacherChooseDialog::StartRecordWithTeacher, this, &RECMainWindow::StartRecordWithTeacher,
            Qt::UniqueConnection);
    connect(dialog, &TeacherChooseDialog::HideMainWindowMask, this, &RECMainWindow::HideMaskWidget,
            Qt::UniqueConnection);
    dialog->SetTeacherInfos(teachers);
    ShowTeacherChooseDialog();
}

void RECMainWindow::ShowTeacherChooseDialog() {
    TeacherChooseDialog* dialog = TeacherChooseDialog::GetInstance(this);
    const QRect frame = frameGeometry();
    dialog->move(frame.x() + (frame.width() - dialog->width()) / 2, frame.y() + (frame.height() - dialog->height()) / 2);
    HidePanelsShowMask();
    dialog->exec();
}

void RECMainWindow::StartRecordWithTeacher(const QString& teacherName) {
    HideMaskWidget();
    StartOrPauseRecord(teacherName);
    if (mini_record_widget_) mini_record_widget_->syncRecordState();
}

void RECMainWindow::EndRecordFromMiniWidget() { EndRecord(); }

// ---- the state switch ----

void RECMainWindow::StartOrPauseRecord() { StartOrPauseRecord(QString()); }

void RECMainWindow::StartOrPauseRecord(QString teacherName) {
    CMp4RecordMgr* mgr = Mgr();
    const int state = mgr->GetRecordState();
    LogInfo("lumo - StartOrPauseRecord recordState=%d", state);
    if (state == RECORD_STATE_STARTED) {
        LogInfo("lumo - StartOrPauseRecord RECORD_STATE_STARTED next PauseScreenRecord");
        PauseScreenRecord();
        if (mgr->GetRecordState() == RECORD_STATE_PAUSED) {
            SetStartButtonLook(RECORD_STATE_PAUSED);
            LogInfo("lumo - StartOrPauseRecord RECORD_STATE_STARTED To RECORD_STATE_PAUSED");
        }
    } else if (state == RECORD_STATE_PAUSED) {
        LogInfo("lumo - StartOrPauseRecord RECORD_STATE_PAUSED next ResumeScreenRecord");
        ResumeScreenRecord();
        if (mgr->GetRecordState() == RECORD_STATE_STARTED) {
            SetStartButtonLook(RECORD_STATE_STARTED);
            LogInfo("lumo - StartOrPauseRecord RECORD_STATE_PAUSED To RECORD_STATE_STARTED");
        }
    } else {
        LogInfo("lumo - StartOrPauseRecord RECORD_STATE_STOPED");
        if (!StartScreenRecord(teacherName)) {
            // Nothing of a recording is left: the stopped layout stays as it
            // is, and the user is told.
            ShowRecordErrorDialog(RECORD_ERROR_START_FAILED);
            return;
        }
        record_failure_shown_ = false;
        mgr->ResetScreenShotIndex();
        ui->screenshotButton->show();
        if (ui->streamButton->isVisible()) ui->streamButton->hide();
        if (mini_record_widget_) mini_record_widget_->setScreenShotEnabled(true);
        if (mgr->GetRecordState() == RECORD_STATE_STARTED) {
            LogInfo("lumo - StartOrPauseRecord RECORD_STATE_STOPED To RECORD_STATE_STARTED");
            if (rec_area_widget_) {
                rec_area_widget_->SetMovable(false);
                UpdateMiniGraffitiButton(rec_area_widget_->IsWhiteBoardVisible());
            }
            ApplyRecordLayout(true);
            ShowMiniBarForRecording();
        }
    }

    const int now = mgr->GetRecordState();
    if (tray_stop_action_ && !tray_stop_action_->isVisible() && now != RECORD_STATE_STOPED) {
        if (tray_stop_row_) tray_stop_row_->show();
        tray_stop_action_->setVisible(true);
    }
    if (tray_start_row_ && now == RECORD_STATE_STARTED) {
        tray_start_row_->setIcon(QPixmap(QStringLiteral(":/menu/images/menu_icon_luzhi_push.png")));
        tray_start_row_->setHoverIcon(QPixmap(QStringLiteral(":/menu/images/menu_icon_luzhi_push.png")));
        tray_start_row_->setText(QString::fromUtf8("暂停录制"));
    } else if (tray_start_row_ && now == RECORD_STATE_PAUSED) {
        tray_start_row_->setIcon(QPixmap(QStringLiteral(":/menu/images/menu_icon_luzhi_play.png")));
        tray_start_row_->setHoverIcon(QPixmap(QStringLiteral(":/menu/images/menu_icon_luzhi_play.png")));
        tray_start_row_->setText(QString::fromUtf8("继续录制"));
        if (tray_icon_) tray_icon_->setIcon(QIcon(QStringLiteral(":/tray/images/icon_logo_unnormal_push.png")));
    }
}

void RECMainWindow::MakeRecordFileName(const QString& teacherName, QString* fullPath) {
    const QString name = RecordBaseName(teacherName, QDateTime::currentDateTime());
    Mgr()->SetRecordFileName(name);
    *fullPath = default_video_path_ + QStringLiteral("/") + name + QStringLiteral(".mp4");
}

bool RECMainWindow::StartScreenRecord(const QString& teacherName) {
    CMp4RecordMgr* mgr = Mgr();
    QString fullPath;
    MakeRecordFileName(teacherName, &fullPath);
    const std::string name = QStringToAnsi(fullPath);

    // Where the frame is on the screen, not where Qt last read it to be.
    const QRect frame = rec_area_widget_ ? rec_area_widget_->ScreenRect() : QRect(400, 100, 960, 560);
    const QRect area = CaptureRectFromFrame(frame);
    int fps = current_fps_ > 0 ? current_fps_ : kDefaultFps;
    int bitrate = ComputeRecordBitrate(area.width(), area.height(), fps, current_bitrate_scale_);
    bool hardware = false;
    const bool hwSupported = mgr->IsSupportH264hw(false) != 0;
    if (use_h264_hw_ == QLatin1String("1") && hwSupported) {
        hardware = true;
    } else {
        fps = standard_fps_ > 0 ? standard_fps_ : kDefaultFps;
        bitrate = ComputeRecordBitrate(area.width(), area.height(), fps, current_bitrate_scale_);
        hardware = false;
    }
    LogInfo("lumo - StartScreenRecord cmp4Name=%s rectX=%d rectY=%d width=%d height=%d iBitrate=%d fps=%d "
            "bWantH264Hw=%d",
            name.c_str(), area.x(), area.y(), area.width(), area.height(), bitrate, fps, hardware ? 1 : 0);
    const QString madeBefore = mgr->GetRecordFileName();
    const std::vector<QWidget*> cleared = ClearRecordedArea(area);
    const bool started =
        mgr->StartRecord(name.c_str(), area.x(), area.y(), area.width(), area.height(), fps, bitrate, hardware) != 0;
    // The file the start made: under the next free name when that one was
    // taken (a file or a link may stand at it).
    const QString made = mgr->GetRecordFileName();
    if (!started) {
        LogInfo("lumo - StartScreenRecord StartRecord False");
        if (rec_area_widget_) {
            rec_area_widget_->KeepOutOfRecording(false);
            rec_area_widget_->ClearMarksMouseTransparent();
        }
        for (QWidget* window : cleared) window->show();
        // What the refused start left of its file goes.
        if (!made.isEmpty() && made != madeBefore) {
            QFile::remove(made);
            RecordingNotes::Instance().Clear(made);
        }
        return false;
    }
    current_record_path_ = made.isEmpty() ? fullPath : made;
    // The screenshots are named after the file the recording has.
    if (current_record_path_ != fullPath) mgr->SetRecordFileName(QFileInfo(current_record_path_).completeBaseName());
    delete m_pRecordTimer;
    m_pRecordTimer = new AutoTimer(1000);
    connect(m_pRecordTimer, &AutoTimer::timeout, this, &RECMainWindow::on_updateTime, Qt::AutoConnection);
    m_pRecordTimer->start();
    return true;
}

std::vector<QWidget*> RECMainWindow::ClearRecordedArea(const QRect& area) {
    // A hidden window goes on showing until what stands for it on the root
    // (a window manager's frame) has left and, under a compositing manager,
    // until the manager has repainted its place: the recording's first
    // picture waits for that, so the changes are watched from before the
    // hiding.
    std::unique_ptr<CScreenRepaintWait> repaint = CScreenRepaintWait::Watch();
    struct Covering {
        QPointer<QWidget> window;
        WId id;
        QRegion covered;
    };
    std::vector<Covering> onArea;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        const QRegion covered = windowcover::Covered(top).intersected(area);
        if (covered.isEmpty()) continue;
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
    for (QWidget* window : std::initializer_list<QWidget*>{this, info_list_widget_, micro_check_widget_,
                                                            camera_list_widget_}) {
        if (!window || !window->isVisible() || !windowcover::OnScreen(window).intersects(area)) continue;
        window->hide();
        hidden.push_back(window);
    }
    QGuiApplication::sync();
    if (repaint) {
        // What the program's windows left of the area: these windows, the
        // area's tips, the frame's own band and move button, and the marks
        // painted without their outline.
        const qreal ratio = devicePixelRatioF();
        for (const Covering& c : onArea) {
            const QRegion left = c.window ? c.covered.subtracted(windowcover::Covered(c.window)) : c.covered;
            repaint->Uncover(static_cast<uint32_t>(c.id), left, ratio);
        }
        for (QWidget* overlay : relooked) {
            repaint->Uncover(static_cast<uint32_t>(overlay->internalWinId()),
                             windowcover::Covered(overlay).intersected(area), ratio);
        }
        if (repaint->HasUncovered()) Mgr()->SetFirstPictureWait(std::move(repaint));
    }
    return hidden;
}

bool RECMainWindow::PauseScreenRecord() {
    if (!Mgr()->PauseRecord()) {
        LogInfo("lumo - PauseScreenRecord PauseRecord False");
        return false;
    }
    if (m_pRecordTimer) m_pRecordTimer->stop();
    return true;
}

bool RECMainWindow::ResumeScreenRecord() {
    if (!Mgr()->ResumeRecord()) return false;
    if (m_pRecordTimer) m_pRecordTimer->start();
    return true;
}

void RECMainWindow::on_updateTime() {
    // A tick queued before the clock stopped finds no recording.
    if (!m_pRecordTimer || Mgr()->GetRecordState() == RECORD_STATE_STOPED) return;
    elapsed_ms_ = static_cast<int>(Mgr()->GetTotalRecTimeLen());
    ui->recordTimeLabel->setText(FormatRecordClock(elapsed_ms_));
    const QFileInfo file(current_record_path_);
    if (file.exists()) ui->recordSizeLabel->setText(FormatRecordSizeLabel(file.size()));
}

// ---- the end of a recording ----

void RECMainWindow::on_MainWindowEndRecord() {
    const int state = Mgr()->GetRecordState();
    SetRecAreaTopMost();
    if (state == RECORD_STATE_STOPED) {
        StartAreaSelect();
        return;
    }
    EndRecord();
    if (mini_record_widget_) mini_record_widget_->resetRecord();
    if (micro_check_widget_ && micro_check_widget_->isVisible()) EnableTestTone(true);
}

void RECMainWindow::EndRecord() {
    LogInfo("lumo > EndRecord start");
    if (m_pRecordTimer) {
        m_pRecordTimer->stop();
        delete m_pRecordTimer;
        m_pRecordTimer = nullptr;
    }
    elapsed_ms_ = 0;
    no_mic_continue_ = false;
    quit_allowed_ = true;

    CMp4RecordMgr* mgr = Mgr();
    const bool stopped = mgr->StopRecord() != 0;
    // A recording that wrote no picture leaves no file worth keeping; after a
    // failed write that is also a file the media reader cannot read.
    last_record_empty_ = mgr->GetPicturesWritten() == 0 || (!stopped && !HoldsMedia(current_record_path_));
    if (!stopped && !record_failure_shown_) {
        // The recording failed while it ran; told once the end road is done.
        record_failure_shown_ = true;
        LogWarn("lumo - EndRecord StopRecord reported a failed recording");
        const int kind = last_record_empty_ ? RECORD_ERROR_NOTHING_SAVED : RECORD_ERROR_WRITE_FAILED;
        QTimer::singleShot(0, this, [this, kind]() { ShowRecordErrorDialog(kind); });
    }
    if (last_record_empty_) {
        LogWarn("lumo - EndRecord no picture was written, recording removed videoPath=%s",
                QStringToAnsi(current_record_path_).c_str());
        if (QFileInfo::exists(current_record_path_)) QFile::remove(current_record_path_);
        RecordingNotes::Instance().Clear(current_record_path_);
    } else {
        optimize_path_ = current_record_path_;
        optimize_retry_ = 1;
        mgr->OptimizeMP4FileAsync(optimize_path_, optimize_path_ + QStringLiteral(".mp4"));
    }

    ApplyRecordLayout(false);
    if (mini_record_widget_) mini_record_widget_->setScreenShotEnabled(false);
    if (rec_area_widget_) {
        rec_area_widget_->KeepOutOfRecording(false);
        rec_area_widget_->ClearMarksMouseTransparent();
        rec_area_widget_->SetMovable(true);
        UpdateMiniGraffitiButton(rec_area_widget_->IsWhiteBoardVisible());
        rec_area_widget_->OnRecordEnded();
    }
    if (tray_stop_action_ && tray_stop_action_->isVisible() && mgr->GetRecordState() == RECORD_STATE_STOPED) {
        if (tray_stop_row_) tray_stop_row_->hide();
        tray_stop_action_->setVisible(false);
        if (tray_start_row_) {
            tray_start_row_->setIcon(QPixmap(QStringLiteral(":/menu/images/menu_icon_luzhi_start.png")));
            tray_start_row_->setHoverIcon(QPixmap(QStringLiteral(":/menu/images/menu_icon_luzhi_start.png")));
            tray_start_row_->setText(QString::fromUtf8("开始录制"));
        }
        if (tray_icon_) tray_icon_->setIcon(QIcon(QStringLiteral(":/tray/images/icon_logo_normal.png")));
    }
    // Nothing to optimise: the bar gives way to the main window at once.
    if (last_record_empty_ && mini_record_widget_) mini_record_widget_->openMainWindow();
    LogInfo("lumo < EndRecord stop");
    if (last_record_empty_) emit RecordingSettled();
}

bool RECMainWindow::HoldsMedia(const QString& path) {
    unsigned char record[kMediaInfoRecordSize];
    std::memset(record, 0, sizeof(record));
    return QFileInfo::exists(path) && Mgr()->GetMediaInfoOfFile(QStringToAnsi(path).c_str(), record) != 0;
}

void RECMainWindow::On_ShowVideoProcess() {
    if (!video_process_widget_ || video_process_widget_->isVisible()) return;
    LogInfo("lumo - RECMainWindow::On_ShowVideoProcess() ");
    video_process_widget_->show();
    video_process_widget_->StartAnimation();
}

void RECMainWindow::On_HideVideoProcess(bool bOk) {
    LogInfo("lumo - RECMainWindow::On_HideVideoProcess()m_iTryProcessCount=%d bOk=%d ", optimize_retry_, bOk ? 1 : 0);
    // A stray report without a finished recording behind it only hides the panel.
    if (optimize_path_.isEmpty()) {
        if (video_process_widget_) {
            video_process_widget_->StopAnimation();
            video_process_widget_->hide();
        }
        return;
    }
    const QString copy = optimize_path_ + QStringLiteral(".mp4");
    if (!bOk && optimize_retry_ < kMaxOptimiseAttempts) {
        if (QFile::exists(copy)) QFile::remove(copy);
        ++optimize_retry_;
        Mgr()->OptimizeMP4FileAsync(optimize_path_, copy);
        return;
    }
    if (video_process_widget_) {
        video_process_widget_->StopAnimation();
        video_process_widget_->hide();
    }
    if (bOk) {
        // One rename replaces the recording by its optimised copy: the
        // recording is finished. When the rename fails the un-optimised
        // recording stays, unfinished, and the copy goes.
        const std::string from = QFile::encodeName(copy).toStdString();
        const std::string to = QFile::encodeName(optimize_path_).toStdString();
        if (std::rename(from.c_str(), to.c_str()) == 0) {
            RecordingNotes::Instance().Clear(optimize_path_);
        } else {
            LogWarn("lumo - %s() rename failed errno=%d", LOG_FN, errno);
            QFile::remove(copy);
            RecordingNotes::Instance().Clear(copy);
        }
    } else if (QFile::exists(copy)) {
        // The recording stays unfinished: the next start optimises it.
        QFile::remove(copy);
    }
    const QString path = optimize_path_;
    optimize_path_.clear();
    // The bar gives way to the main window even when nothing can be listed.
    if (mini_record_widget_) mini_record_widget_->openMainWindow();
    if (QFile::exists(path)) {
        SaveRecordedVideoInfo(path);
        if (isVisible()) activateWindow();
        if (info_list_widget_ && !info_list_widget_->isVisible()) on_openInfoListWidget();
        SelectNewestWhenListed();
    }
    emit RecordingSettled();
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
    if (listing_pending_ && info_list_widget_) {
        // A listing still measuring would put older rows above this one: the
        // list is made anew, with this file.
        info_list_widget_->ReloadLocalVideos();
        return;
    }
    QString sizeText;
    if (size >= 1024LL * 1024 * 1024) {
        sizeText = QString::number(size / 1024.0 / 1024.0 / 1024.0, 'f', 1) + QStringLiteral("GB");
    } else if (size >= 1024LL * 1024) {
        sizeText = QString::number(size / 1024.0 / 1024.0, 'f', 1) + QStringLiteral("MB");
    } else {
        sizeText = QString::number(size / 1024.0, 'f', 1) + QStringLiteral("KB");
    }
    const QString duration = FormatRecordClock(static_cast<qint64>(seconds) * 1000);
    LogInfo("lumo - AddVideoInfoToList videoPath=%s qVideoDuration=%s qVideoSize=%s", QStringToAnsi(path).c_str(),
            duration.toUtf8().constData(), sizeText.toUtf8().constData());
    if (info_list_widget_) info_list_widget_->AddLocalVideoItem(path, duration, sizeText, size);
}

// ---- layouts ----

void RECMainWindow::SetStartButtonLook(int state) {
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
        ui->recordTimeLabel->setText(QStringLiteral("00:00:00"));
        ui->recordSizeLabel->move(282, 69);
        ui->recordSizeLabel->setText(QStringLiteral("0KB"));
        ui->recordQualityLabel->move(331, 69);
        ui->whiteBoardButton->move(418, 32);
        ui->screenshotButton->hide();
        ui->streamButton->setVisible(!streaming_address_.isEmpty());
        SetStartButtonLook(RECORD_STATE_STOPED);
        ui->endRecordButton->setStyleSheet(ButtonLook("endRecordButton", ":/record/images/index_icon_tailor.png",
                                                      ":/record/images/index_icon_tailor_sel.png", true));
        ui->menuPushbutton->setStyleSheet(ButtonLook("menuPushbutton", ":/title_bar/images/index_icon_more.png",
                                                     ":/title_bar/images/index_icon_more_sel.png", false));
        ui->MiniWindowbutton->setStyleSheet(ButtonLook("MiniWindowbutton", ":/title_bar/images/index_icon_minimize.png",
                                                       ":/title_bar/images/index_icon_minimize_sel.png", true));
    }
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
    if (Mgr()->GetRecordState() != RECORD_STATE_STOPED) {
        ShowQuitTipDialog(QString::fromUtf8("程序退出当前录制将被删除"), 0);
    } else if (uploading) {
        LogInfo("lumo - RECMainWindow::CloseApp() bUploading true");
        ShowQuitTipDialog(QString::fromUtf8("退出程序上传进程将被暂停"), 1);
    } else {
        LogInfo("lumo - RECMainWindow::CloseApp() No bUploading start EnableTestTone");
        EnableTestTone(false);
        LogInfo("lumo - RECMainWindow::CloseApp() No bUploading end EnableTestTone");
        close();
    }
}

void RECMainWindow::on_hotKeyRecord() {
    if (ui->maskWidget->width() > 0 || (select_widget_ && select_widget_->isVisible())) return;
    if (Mgr()->GetRecordState() == RECORD_STATE_STOPED) {
        if (isVisible() || !mini_record_widget_) {
            on_MainWindowStartOrPauseRecord();
        } else {
            mini_record_widget_->startOrPauseRecord();
        }
    } else if (isVisible() || !mini_record_widget_) {
        on_MainWindowEndRecord();
    } else {
        mini_record_widget_->restoreFromEdge();
        mini_record_widget_->endRecord();
    }
}

void RECMainWindow::on_hotKeyWhiteBoard() { SwitchWhiteBoard(); }

void RECMainWindow::on_hotKeyCamera() {
    if (ui->maskWidget->width() > 0 || (select_widget_ && select_widget_->isVisible())) return;
    on_openCameraListWidget();
}

void RECMainWindow::on_trayStartRecord() {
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
    const bool recording = Mgr()->GetRecordState() != RECORD_STATE_STOPED;
    LogInfo("lumo - %s() recording=%d optimising=%d", LOG_FN, recording ? 1 : 0, optimize_path_.isEmpty() ? 0 : 1);
    PauseUploadsForQuit();
    if (recording) {
        // The end road reports when it is done.
        CloseOpenDialogs();
        on_MainWindowEndRecord();
    } else if (optimize_path_.isEmpty()) {
        emit RecordingSettled();
    }
}

int RECMainWindow::FailureErrorKind(int reason) {
    return reason == RECORD_FAIL_NEXT_FILE ? RECORD_ERROR_NEXT_FILE : RECORD_ERROR_WRITE_FAILED;
}

void RECMainWindow::on_RecordFailed(int iReason) {
    LogWarn("lumo - %s() iReason=%d", LOG_FN, iReason);
    const bool shown = record_failure_shown_;
    record_failure_shown_ = true;
    // The normal end road, as from the end button: the window comes back to
    // its stopped layout and what was written is listed.
    if (m_pRecordTimer) {
        EndRecord();
        if (mini_record_widget_) mini_record_widget_->resetRecord();
        if (micro_check_widget_ && micro_check_widget_->isVisible()) EnableTestTone(true);
    }
    if (!shown) ShowRecordErrorDialog(last_record_empty_ ? RECORD_ERROR_NOTHING_SAVED : FailureErrorKind(iReason));
}

void RECMainWindow::HideSidePanels(int) {
    if (info_list_widget_ && info_list_widget_->isVisible()) info_list_widget_->hide();
    if (micro_check_widget_ && micro_check_widget_->isVisible()) {
        micro_check_widget_->hide();
        EnableTestTone(false);
    }
    if (camera_list_widget_ && camera_list_widget_->isVisible()) camera_list_widget_->hide();
}
