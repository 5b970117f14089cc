// The main window's side of the sound-device state and of the recordings
// list's filling (the window shows what SoundDeviceState and
// RecordingsListFill decide), the sound level on the sound button, the
// upload store's rows, the three side panels' forwarders, and the main
// window's side of the mini bar's switch.

#include <QDir>
#include <QFileInfo>
#include <QPushButton>

#include "app/camera/CameraListWidget.h"
#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "app/core/UploadFilesJson.h"
#include "app/core/UserInfo.h"
#include "app/files/InfoListWidget.h"
#include "app/files/YunUploadMgr.h"
#include "app/record/Mp4RecordMgr.h"
#include "app/shell/RECAreaWidget.h"
#include "app/shell/RECMainWindow.h"
#include "app/shell/Ui_RECMainWindow.h"
#include "app/widgets/DynamicShowMicLabel.h"
#include "app/widgets/MicroCheckWidget.h"
#include "app/shell/MiniRecordWidget.h"

// Connects the window's widgets with the helper objects that take the decisions. Device and volume
// events come in here, sound_devices_ judges the devices, and the result goes to the sound button,
// the sound panel and the mini bar alike. Rows for uploads are built from stored records, and
// unfinished ones are queued again on the way. List, panel and bar requests pass straight to
// list_fill_, panels_ and mini_bar_. Most widgets may be null and are tested first, but the mini
// bar methods from MiniBarStays to MinimiseMiniBar are not guarded: HasMiniBar must have returned
// true before they are called.
void RECMainWindow::CheckAudioDevices() { sound_devices_.Check(); }

int RECMainWindow::SoundMode() const { return micro_check_widget_ ? micro_check_widget_->getRecordModel() : 0; }

void RECMainWindow::ShowMicroState(bool devices, bool microphone) {
    if (micro_check_widget_) micro_check_widget_->setMicroState(devices);
    if (mini_record_widget_) mini_record_widget_->setMicroState(devices, microphone);
}

// The rules name the button by its object name, so renaming miccoCheckButton would leave it
// without pictures. Hover and pressed hold together while the mouse is down; the later rule wins,
// which is why pressed comes last.
void RECMainWindow::SetSoundButtonPictures(const QString& normal, const QString& hover, const QString& pressed) {
    ui->miccoCheckButton->setStyleSheet(QStringLiteral("#miccoCheckButton{border-image: url(") + normal +
                                        QStringLiteral(");}#miccoCheckButton:hover{border-image: url(") + hover +
                                        QStringLiteral(");}#miccoCheckButton:pressed{border-image: url(") +
                                        pressed + QStringLiteral(");}"));
}

// Goes through the ordinary level handler with silence, so the animation stops, the plain button
// returns and the level bars drop to zero in one place.
void RECMainWindow::ResetSoundLevel() { on_AVVolumeLevelChanged(0, 0, false); }

void RECMainWindow::on_AVDeviceChanged() {
    CMp4RecordMgr::Instance()->OnAVDeviceChanged();
    CheckAudioDevices();
}

void RECMainWindow::on_AVVolumeLevelChanged(int iLevel, int iLevel2, bool bHasVoice) {
    const bool systemSound = micro_check_widget_ && micro_check_widget_->getRecordModel() == 1;
    // Either a voice or a second level of 1 or more counts as sound, but only with a microphone
    // present or the sound mode at 1. For example, levels 40 and 0 without a voice move the level
    // bars below yet start no animation.
    const bool sound = (bHasVoice || iLevel2 >= 1) &&
                       (CMp4RecordMgr::Instance()->GetMicrName(nullptr, 0) || systemSound);
    DynamicShowMicLabel* level = ui->microCheckLabel;
    // The animated label and the plain button stand in for each other: each branch shows one and
    // hides the other, and the mini bar follows the same decision.
    if (sound) {
        level->show();
        level->startMicAnimation();
        ui->miccoCheckButton->hide();
        if (mini_record_widget_) mini_record_widget_->startMicAnimation();
    } else {
        level->hide();
        level->stopAnimation();
        ui->miccoCheckButton->show();
        if (mini_record_widget_) mini_record_widget_->stopMicAnimation();
    }
    if (micro_check_widget_) micro_check_widget_->setVolumeLevel(iLevel, iLevel2);
}

void RECMainWindow::on_AVDeviceStatusChanged(bool /*bMicOK*/, bool /*bSpeakerOK*/) { CheckAudioDevices(); }

// Divides by 1024 until the value fits its unit: 1572864 bytes become 1536, then 1.5, giving
// "1.5MB". The comparisons are strict, so 1048576 bytes still read "1024.0KB". GB is the largest
// unit, however big the number gets.
QString RECMainWindow::FormatFileSize(int64_t size) {
    float x = 0.0f;
    QString unit = QStringLiteral("KB");
    if (size > 1024) {
        x = static_cast<float>(size) / 1024.0f;
        if (x > 1024.0f) {
            x /= 1024.0f;
            unit = QStringLiteral("MB");
            if (x > 1024.0f) {
                x /= 1024.0f;
                unit = QStringLiteral("GB");
            }
        }
    }
    return QString::number(static_cast<double>(x), 'f', 1) + unit;
}

// The store keeps the text of the row's button, which names the action on offer and not the state
// itself: a row offering "暂停" (pause) is running, one offering "继续" (continue) is paused. The
// match is exact, so changing a button's text without changing this table turns stored rows into
// kUploadUnknown.
int RECMainWindow::UploadStateFromText(const QString& text) {
    static const struct {
        const char* text;
        int code;
    } kStates[] = {{"继续", kUploadPaused},
                   {"暂停", kUploadRunning},
                   {"上传目录", kUploadDone},
                   {"重试", kUploadFailed},
                   {"开始", kUploadWaiting}};
    for (const auto& state : kStates) {
        if (text == QString::fromUtf8(state.text)) return state.code;
    }
    return kUploadUnknown;
}

void RECMainWindow::AddLocalVideoToList() {
    LogInfo("lumo - RECMainWindow::AddLocalVideoToList() start");
    list_fill_->Fill(default_video_path_);
    LogInfo("lumo - RECMainWindow::AddLocalVideoToList() finished");
}

void RECMainWindow::AddListedVideo(const QString& path, int seconds, int64_t size) {
    AddVideoInfoToList(path, seconds, size);
}

void RECMainWindow::SelectNewestRow() {
    if (info_list_widget_) info_list_widget_->SelectNewestItem();
}

// Asks list_fill_ instead of calling SelectNewestRow directly, because a fill may still be pending
// and the newest row not yet there.
void RECMainWindow::SelectNewestWhenListed() { list_fill_->SelectNewestWhenListed(); }

void RECMainWindow::on_LeftRecordingRecovered(QString path) {
    // The recording has its final layout and size now: its row and stored
    // entry follow when the list is made anew.
    LogInfo("lumo - %s() videoPath=%s", LOG_FN, QStringToAnsi(path).c_str());
    // While a recording runs or is paused the list is left as it is; only a stopped recorder lets
    // it be rebuilt here.
    if (info_list_widget_ && CMp4RecordMgr::Instance()->GetRecordState() == RECORD_STATE_STOPED)
        info_list_widget_->ReloadLocalVideos();
}

void RECMainWindow::AddUploadVideoToList() {
    LogInfo("lumo - RECMainWindow::AddUploadVideoToList() start");
    const std::vector<UploadRecordFields> records =
        UploadFilesJson::Instance().ReadJson(CUserInfo::Instance().GetUserId());
    for (const UploadRecordFields& record : records) {
        UploadListItemInfo info;
        info.videoPath = WideToAnsi(record.videoPath);
        info.progressText = QString::fromStdWString(record.uploadProgress);
        info.operationText = QString::fromStdWString(record.uploadState);
        info.videoUuid = QString::fromStdWString(record.videoUuid);
        info.yunUrl = WideToAnsi(record.yunUrl);
        info.pathId = WideToAnsi(record.pathId);
        info.params = WideToAnsi(record.params);
        info.uploadDir = QString::fromStdWString(record.uploadDir);
        info.uploadState = UploadStateFromText(info.operationText);
        bool sizeOk = false;
        // A size that is empty or not a number becomes 0. It has to be settled before the next
        // lines, which derive the displayed size from it.
        info.videoByteSize = QString::fromStdWString(record.videoByteSize).toLongLong(&sizeOk);
        if (!sizeOk) info.videoByteSize = 0;
        info.videoSize = FormatFileSize(info.videoByteSize);
        const QString path = QString::fromStdWString(record.videoPath);
        // The name is the last path part without its final extension: "/v/a.b.mp4" gives "a.b". A
        // name without a dot is kept whole.
        QString name = path.section('/', -1);
        const int dot = name.lastIndexOf('.');
        if (dot >= 0) name = name.left(dot);
        info.videoName = name;
        // Taken out before info is handed to the list, so the upload task does not depend on what
        // the list does with the item.
        const int state = info.uploadState;
        const std::string localPath = info.videoPath;
        const std::string uuid = WideToAnsi(record.videoUuid);
        // The key joins the record's yunUrl and uuid: "dir" and "42" give "dir/42.mp4". The
        // extension is fixed, whatever the local file is called.
        const std::string objectKey = info.yunUrl + "/" + uuid + ".mp4";
        const int64_t byteSize = info.videoByteSize;
        if (info_list_widget_) info_list_widget_->AddUploadItem(info);
        // Uploads stored as running or waiting are queued again; paused, failed, finished and
        // unknown ones only get their row. The row is added first, so it exists before the task
        // can make progress.
        if (state == kUploadRunning || state == kUploadWaiting) {
            YunUploadMgr::GetInstance()->AddTask(localPath, uuid, objectKey, byteSize);
        }
    }
    LogInfo("lumo - RECMainWindow::AddUploadVideoToList() finished");
}

void RECMainWindow::AddClipVideoToList(const QString& path) {
    SaveRecordedVideoInfo(path);
    if (info_list_widget_) info_list_widget_->ReloadLocalVideos();
    on_openInfoListWidget();
    // Comes last, since the reload above makes the rows anew and an earlier selection would be
    // lost with the old ones.
    SelectNewestWhenListed();
}

void RECMainWindow::on_ReloadLocalVideoTolist() { AddLocalVideoToList(); }

// ---- the side panels ----

void RECMainWindow::on_openInfoListWidget() { panels_->ToggleList(); }

void RECMainWindow::on_hideInfoWidget() { panels_->HideList(); }

void RECMainWindow::on_openMicroCheckWidget() { panels_->ToggleSound(); }

void RECMainWindow::on_hideMicroWidget() { panels_->HideSound(); }

void RECMainWindow::on_openCameraListWidget() { panels_->ToggleCameras(); }

void RECMainWindow::on_hideCameraListWidget() { panels_->HideCameras(); }

void RECMainWindow::MakeRoomBelow(int panelHeight) {
    const QPoint p = frameGeometry().bottomLeft();
    // Moves the window up when the panel would pass the screen's lower edge. With a screen 1080
    // high, the frame's bottom at 900, a panel of 300 and a window height of 130, 1200 exceeds
    // 1080, so the window goes to y = 470 and ends near 600, leaving room for the panel. The x
    // position stays.
    if (screen_rect_.height() < p.y() + panelHeight) move(p.x(), p.y() - panelHeight - height());
}

void RECMainWindow::ListOpening() {
    // Handed over at each opening, so the list follows a default_video_path_ that has changed
    // since the last one.
    if (info_list_widget_) info_list_widget_->SetVideoDir(default_video_path_);
}

void RECMainWindow::SoundOpened() {
    if (micro_check_widget_) micro_check_widget_->updateLevelBars();
}

// ---- the mini bar ----

void RECMainWindow::on_openMiniRecordWidget() { mini_bar_->OpenMiniBar(); }

void RECMainWindow::ShowMiniBarForRecording() { mini_bar_->ShowForRecording(); }

void RECMainWindow::ReturnFromMiniBar() { mini_bar_->ReturnFromMiniBar(); }

void RECMainWindow::on_hideMainWindow() {
    hide();
    // Faded out on the way to the mini bar: the next show must be opaque.
    setWindowOpacity(1.0);
}

bool RECMainWindow::HasMiniBar() const { return mini_record_widget_ != nullptr; }

bool RECMainWindow::MiniBarStays() const { return mini_record_widget_->isStaying(); }

QSize RECMainWindow::MiniBarSize() const { return mini_record_widget_->size(); }

void RECMainWindow::ShowMiniBar() {
    mini_record_widget_->cancelLeave();
    // The fade is begun before the bar is shown, so that the bar does not first appear at full
    // strength.
    SidePanels::FadeIn(mini_record_widget_, MiniBarSwitch::kMiniBarFadeMs);
    mini_record_widget_->showNormal();
}

void RECMainWindow::DockMiniBarAt(const QPoint& pos) {
    mini_record_widget_->move(pos);
    // Docking is judged from where the bar stands, so the move has to come first.
    mini_record_widget_->checkDockToEdge();
}

void RECMainWindow::ShowMiniBarMinimisedAt(const QPoint& pos) {
    mini_record_widget_->cancelLeave();
    mini_record_widget_->showAt(pos);
}

void RECMainWindow::MinimiseMiniBar() { mini_record_widget_->showMinimized(); }

void RECMainWindow::FadeOutPanels(int ms) { panels_->FadeOutAll(ms); }
