// The main window's side of its settings: the recording settings read into
// its RecordSettings, the user's output folder (by default the videos
// folder's "Lumora") and quality from "UserInfo.json", and the quality setters
// of the settings dialog, and the live-stream controls (the stream button,
// the tray's stream row and the manager's replies). GUI thread.

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>

#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "app/core/UserInfoJson.h"
#include "app/files/InfoListWidget.h"
#include "app/record/Mp4RecordMgr.h"
#include "app/shell/RECMainWindow.h"
#include "app/shell/Ui_RECMainWindow.h"
#include "app/shell/MiniRecordWidget.h"
#include "app/widgets/RtmpStateWidget.h"
#include "app/widgets/RtmpTipDialog.h"
#include "platform/folders/KnownFolders.h"

namespace {

// The per-user data folder: beside the configuration folder, "Zentro/Lumora",
// made when missing; empty when "Zentro" cannot be made.
QString UserDataDir() {
    // AppConfigLocation ends in the application's own folder, so the cut at the last slash yields
    // its parent: "/home/u/.config/App" becomes "/home/u/.config".
    QString base = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    base = base.left(base.lastIndexOf(QLatin1Char('/')));
    const QString zentro = base + QStringLiteral("/Zentro");
    if (!QDir(zentro).exists() && !QDir().mkpath(zentro)) return QString();
    const QString lumora = zentro + QStringLiteral("/Lumora");
    // The outcome of this mkpath is not returned. ReadUserInfoIni therefore tests the folder
    // itself, besides testing for the empty string.
    if (!QDir(lumora).exists()) QDir().mkpath(lumora);
    return lumora;
}

// The default output folder: the user's videos folder (XDG_VIDEOS_DIR, else
// ~/Videos) followed by "Lumora".
QString DefaultVideoFolder() {
    // Builds the path without touching the disk; ReadUserInfoIni makes the folder when it has to
    // fall back to it.
    return QString::fromStdString(plat::VideosDir()) + QStringLiteral("/Lumora");
}

}  // namespace

void RECMainWindow::ReadSettingIni() {
    // setting.ini is read from beside the executable, so it is shared by the users of this
    // installation, unlike the per-user JSON values.
    record_settings_.ReadIni(QCoreApplication::applicationDirPath() + QStringLiteral("/setting.ini"));
}

// Reads the stored values first, then repairs the missing ones: a folder that is unset or gone
// gets a default, and an unset quality is chosen by what the encoder supports. Each repaired value
// is written back, so the next start reads it as if the user had set it.
void RECMainWindow::ReadUserInfoIni() {
    const QString folder = UserDataDir();
    // Leaving here keeps the output folder, the quality and the manager's video path as they were;
    // no default is applied without a data folder.
    if (folder.isEmpty() || !QDir(folder).exists()) {
        LogInfo("lumo - ReadUserInfoIni lumoPath not exist");
        return;
    }
    LogInfo("lumo - ReadUserInfoIni lumoPath=%s", QStringToAnsi(folder).c_str());
    data_dir_ = folder;
    UserInfoJson& store = UserInfoJson::Instance();
    store.ReadJson(QStringLiteral("defaultVideoPath"), &default_video_path_);
    QString quality;
    store.ReadJson(QStringLiteral("recordQuality"), &quality);
    record_settings_.SetQualityName(quality);
    store.ReadJson(QStringLiteral("hideMiniWidget"), &hide_mini_widget_);
    // A stored folder may have gone since the last run, for instance with a removed drive, so
    // existence is tested as well as emptiness.
    if (default_video_path_.isEmpty() || !QDir(default_video_path_).exists()) {
        LogInfo("lumo - ReadUserInfoIni defaultVideoPath=%s bdir1Exist=%d", QStringToAnsi(default_video_path_).c_str(),
                QDir(default_video_path_).exists() ? 1 : 0);
        QString path = DefaultVideoFolder();
        if (!QDir(path).exists() && !QDir().mkpath(path)) {
            LogInfo("lumo - ReadUserInfoIni mkdir defaultVideoPath=%s fail", QStringToAnsi(path).c_str());
            // Second choice when "Lumora" cannot be made: the system's videos folder itself,
            // without a subfolder.
            path = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
            QDir().mkpath(path);
        }
        default_video_path_ = path;
        store.WriteUserInfo(QStringLiteral("defaultVideoPath"), default_video_path_);
    }
    // Must come after the fallback above, so that the manager gets the folder finally chosen and
    // not a stored one that is gone.
    CMp4RecordMgr::Instance()->SetVideoPath(default_video_path_);
    // With no stored quality, hardware H.264 support selects "highQuality" and its absence
    // "standardQuality". "superQuality" is not a default; it comes from the stored value or from
    // SetSuperQuality.
    if (record_settings_.QualityName().isEmpty()) {
        record_settings_.SetQualityName(CMp4RecordMgr::Instance()->IsSupportH264hw(false)
                                            ? QStringLiteral("highQuality")
                                            : QStringLiteral("standardQuality"));
        store.WriteUserInfo(QStringLiteral("recordQuality"), record_settings_.QualityName());
    }
    LogInfo("lumo - ReadUserInfoIni defaultVideoPath=%s recordQuality=%s", QStringToAnsi(default_video_path_).c_str(),
            record_settings_.QualityName().toUtf8().constData());
}

void RECMainWindow::SetRecordQualityLabel() {
    // ApplyQuality acts on the name set before it, so the setters call SetQualityName first. The
    // text it returns goes to both labels, which keeps the main window and the mini widget in
    // step.
    const QString text = record_settings_.ApplyQuality();
    ui->recordQualityLabel->setText(text);
    if (mini_record_widget_) mini_record_widget_->setQualityText(text);
}

void RECMainWindow::SetSuperQuality() {
    // Checked before anything is stored or shown: without hardware encoding the earlier quality
    // stays in the JSON file, in record_settings_ and on the labels.
    if (!CMp4RecordMgr::Instance()->IsSupportH264hw(false)) {
        ShowRecordErrorDialog(false);
        return;
    }
    WriteUserInfo(QStringLiteral("recordQuality"), QStringLiteral("superQuality"));
    record_settings_.SetQualityName(QStringLiteral("superQuality"));
    SetRecordQualityLabel();
}

void RECMainWindow::SetHighQuality() {
    // Unlike the super quality this one is stored without a hardware check. RecordControl::Start
    // tests the encoder again at each start and takes the standard frame rate when hardware
    // encoding is not available.
    UserInfoJson::Instance().WriteUserInfo(QStringLiteral("recordQuality"), QStringLiteral("highQuality"));
    record_settings_.SetQualityName(QStringLiteral("highQuality"));
    SetRecordQualityLabel();
}

void RECMainWindow::SetStandardQuality() {
    UserInfoJson::Instance().WriteUserInfo(QStringLiteral("recordQuality"), QStringLiteral("standardQuality"));
    record_settings_.SetQualityName(QStringLiteral("standardQuality"));
    SetRecordQualityLabel();
}

void RECMainWindow::WriteUserInfo(const QString& key, const QString& value) {
    UserInfoJson::Instance().WriteUserInfo(key, value);
}

void RECMainWindow::SetDefaultVideoPath(const QString& path) {
    default_video_path_ = path;
    // Before the list exists the new path is just remembered. Otherwise the list is pointed at the
    // new folder and emptied before it is filled again, so that entries of the old folder do not
    // stay among the new ones.
    if (!info_list_widget_) return;
    info_list_widget_->SetVideoDir(path);
    info_list_widget_->ClearLocalList();
    AddLocalVideoToList();
}

// ---- the live-stream controls ----

bool RECMainWindow::StreamControlsBusy(const char* control) const {
    // While the settings dialog tests an address the manager holds the test
    // connection, and a pending start has not answered yet.
    const int rtmpState = CMp4RecordMgr::Instance()->GetRtmpState();
    if (rtmpState != RTMP_STATE_TESTING && !stream_start_pending_) return false;
    LogWarn("lumo - RECMainWindow::%s() return rtmpState=%d, bWaiting=%d", control, rtmpState,
            stream_start_pending_ ? 1 : 0);
    return true;
}

void RECMainWindow::on_streamBtnClick() {
    if (StreamControlsBusy("on_streamBtnClick") || !rtmp_tip_dialog_) return;
    // The dialog opens in its "open" mode when no stream runs and in the other mode while one
    // does. StreamControlsBusy has already ruled out the testing state.
    rtmp_tip_dialog_->setOpenMode(CMp4RecordMgr::Instance()->GetRtmpState() != RTMP_STATE_STREAMING);
    CentreOver(rtmp_tip_dialog_, frameGeometry(), INT_MIN);
    HidePanelsShowMask();
    // exec() returns when the dialog is closed, so the mask shown before it covers the window for
    // that whole time and is taken away afterwards.
    rtmp_tip_dialog_->exec();
    HideMaskWidget();
}

void RECMainWindow::on_trayRtmpStream() {
    if (StreamControlsBusy("on_trayRtmpStream")) return;
    // The row's text serves as the state: it names the action on offer. The same literals are set
    // in ShowStreamClosed, on_RtmpStartRet and on_RtmpFailRet, so a changed wording must change in
    // all of them, or the click does nothing.
    const QString text = menus_->StreamEntryText();
    if (text == QString::fromUtf8("开启流媒体")) {
        on_openStream();
    } else if (text == QString::fromUtf8("关闭流媒体")) {
        on_closeStream();
    }
}

void RECMainWindow::on_openStream() {
    if (streaming_address_.isEmpty()) {
        LogError("lumo - RECMainWindow::on_streamBtnClick() m_rtmpUrl empty");
        return;
    }
    CMp4RecordMgr::Instance()->StartRtmpStream(streaming_address_.toStdString());
    // Blocks the stream button and the tray row through StreamControlsBusy until on_RtmpStartRet
    // clears it. The empty-address return above leaves it unset, since no answer would follow.
    stream_start_pending_ = true;
}

void RECMainWindow::on_closeStream() {
    // The controls go back to "closed" at once, without waiting for a report from the manager.
    CMp4RecordMgr::Instance()->StopRtmpStream();
    ShowStreamClosed();
}

void RECMainWindow::on_RtmpStreamEnded() { ShowStreamClosed(); }

void RECMainWindow::ShowStreamClosed() {
    // The tray row offers to close while the controls show a running stream.
    const bool wasOn = menus_->StreamEntryText() == QString::fromUtf8("关闭流媒体");
    // The row's text was read before it is overwritten here, which keeps the message to one per
    // stream: after on_closeStream, a following on_RtmpStreamEnded finds the row already offering
    // to open and stays silent.
    SetStreamButtonLook("index_icon_liumeiti_close");
    menus_->SetStreamEntryText(QString::fromUtf8("开启流媒体"));
    if (wasOn && rtmp_state_widget_) rtmp_state_widget_->showMessage(QString::fromUtf8("流媒体已结束"));
}

void RECMainWindow::on_RtmpStartRet(bool bSucceed) {
    // Cleared for both outcomes, so that a failed start can be tried again.
    stream_start_pending_ = false;
    if (bSucceed) {
        SetStreamButtonLook("index_icon_liumeiti");
        menus_->SetStreamEntryText(QString::fromUtf8("关闭流媒体"));
        return;
    }
    SetStreamButtonLook("index_icon_liumeiti_wrong");
    menus_->SetStreamEntryText(QString::fromUtf8("开启流媒体"));
    if (rtmp_state_widget_)
        rtmp_state_widget_->showMessage(QString::fromUtf8(CMp4RecordMgr::Instance()->RtmpPeerUntrusted() ? "流媒体证书无效"
                                                                                                  : "流媒体开启失败"));
}

void RECMainWindow::on_RtmpFailRet() {
    // Same look as a failed start, with its own message. As the row offers to open again, a later
    // ShowStreamClosed changes the picture but adds no second message.
    SetStreamButtonLook("index_icon_liumeiti_wrong");
    menus_->SetStreamEntryText(QString::fromUtf8("开启流媒体"));
    if (rtmp_state_widget_) rtmp_state_widget_->showMessage(QString::fromUtf8("流媒体未生效"));
}

void RECMainWindow::SetStreamButtonLook(const char* picture) {
    // arg() replaces both %1, so each picture needs a partner for the hover state:
    // "index_icon_liumeiti" uses index_icon_liumeiti.png and index_icon_liumeiti_hover.png.
    ui->streamButton->setStyleSheet(
        QStringLiteral("#streamButton{border-image: url(:/rtmp/images/%1.png);}"
                       "#streamButton:hover{border-image: url(:/rtmp/images/%1_hover.png);}")
            .arg(QLatin1String(picture)));
}
