// The main window's recording settings: frame rates and bit-rate divisors of
// "setting.ini" beside the program, the user's output folder (by default the
// videos folder's "Lumora") and quality from "UserInfo.json", and the quality
// setters of the settings dialog. GUI thread.

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QSettings>
#include <QStandardPaths>
#include <QTextCodec>

#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "app/core/UserInfoJson.h"
#include "app/files/InfoListWidget.h"
#include "app/record/Mp4RecordMgr.h"
#include "app/shell/RECMainWindow.h"
#include "app/shell/Ui_RECMainWindow.h"
#include "app/shell/MiniRecordWidget.h"
#include "platform/folders/KnownFolders.h"

namespace {

// The per-user data folder: beside the configuration folder, "Zentro/Lumora",
// made when missing; empty when "Zentro" cannot be made.
QString UserDataDir() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    base = base.left(base.lastIndexOf(QLatin1Char('/')));
    const QString zentro = base + QStringLiteral("/Zentro");
    if (!QDir(zentro).exists() && !QDir().mkpath(zentro)) return QString();
    const QString lumora = zentro + QStringLiteral("/Lumora");
    if (!QDir(lumora).exists()) QDir().mkpath(lumora);
    return lumora;
}

// The default output folder: the user's videos folder (XDG_VIDEOS_DIR, else
// ~/Videos) followed by "Lumora".
QString DefaultVideoFolder() {
    return QString::fromStdString(plat::VideosDir()) + QStringLiteral("/Lumora");
}

}  // namespace

int RECMainWindow::ParseSettingValue(const QString& text, bool isFrameRate) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (ok) return value;
    return isFrameRate ? 10 : 300;
}

void RECMainWindow::ReadSettingIni() {
    QSettings ini(QCoreApplication::applicationDirPath() + QStringLiteral("/setting.ini"), QSettings::IniFormat);
    ini.setIniCodec(QTextCodec::codecForName("GB2312"));
    ini.beginGroup(QStringLiteral("conf"));
    auto read = [&ini](const char* key) { return ini.value(QLatin1String(key)).toString(); };
    super_fps_ = ParseSettingValue(read("fpsSuperQuality"), true);
    high_fps_ = ParseSettingValue(read("fpsHighQuality"), true);
    standard_fps_ = ParseSettingValue(read("fpsStandardQuality"), true);
    super_bitrate_scale_ = ParseSettingValue(read("bpsScaleSuperQuality"), false);
    high_bitrate_scale_ = ParseSettingValue(read("bpsScaleHighQuality"), false);
    standard_bitrate_scale_ = ParseSettingValue(read("bpsScaleStandardQuality"), false);
    use_h264_hw_ = read("useH264Hw");
    ini.endGroup();
    LogInfo("lumo - ReadSettingIni m_fpsSuperQuality=%d m_fpsHighQuality=%d m_fpsStandardQuality=%d "
            "m_bpsScaleSuperQuality=%d m_bpsScaleHighQuality=%d m_bpsScaleStandardQuality=%d m_useH264Hw=%s",
            super_fps_, high_fps_, standard_fps_, super_bitrate_scale_, high_bitrate_scale_, standard_bitrate_scale_,
            use_h264_hw_.toUtf8().constData());
}

void RECMainWindow::ReadUserInfoIni() {
    const QString folder = UserDataDir();
    if (folder.isEmpty() || !QDir(folder).exists()) {
        LogInfo("lumo - ReadUserInfoIni lumoPath not exist");
        return;
    }
    LogInfo("lumo - ReadUserInfoIni lumoPath=%s", QStringToAnsi(folder).c_str());
    data_dir_ = folder;
    UserInfoJson& store = UserInfoJson::Instance();
    store.ReadJson(QStringLiteral("defaultVideoPath"), &default_video_path_);
    store.ReadJson(QStringLiteral("recordQuality"), &quality_name_);
    store.ReadJson(QStringLiteral("hideMiniWidget"), &hide_mini_widget_);
    if (default_video_path_.isEmpty() || !QDir(default_video_path_).exists()) {
        LogInfo("lumo - ReadUserInfoIni defaultVideoPath=%s bdir1Exist=%d", QStringToAnsi(default_video_path_).c_str(),
                QDir(default_video_path_).exists() ? 1 : 0);
        QString path = DefaultVideoFolder();
        if (!QDir(path).exists() && !QDir().mkpath(path)) {
            LogInfo("lumo - ReadUserInfoIni mkdir defaultVideoPath=%s fail", QStringToAnsi(path).c_str());
            path = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
            QDir().mkpath(path);
        }
        default_video_path_ = path;
        store.WriteUserInfo(QStringLiteral("defaultVideoPath"), default_video_path_);
    }
    CMp4RecordMgr::Instance()->SetVideoPath(default_video_path_);
    if (quality_name_.isEmpty()) {
        quality_name_ = CMp4RecordMgr::Instance()->IsSupportH264hw(false) ? QStringLiteral("highQuality")
                                                                           : QStringLiteral("standardQuality");
        store.WriteUserInfo(QStringLiteral("recordQuality"), quality_name_);
    }
    LogInfo("lumo - ReadUserInfoIni defaultVideoPath=%s recordQuality=%s", QStringToAnsi(default_video_path_).c_str(),
            quality_name_.toUtf8().constData());
}

void RECMainWindow::SetRecordQualityLabel() {
    QString text;
    const char* line;
    if (quality_name_ == QLatin1String("superQuality")) {
        text = QString::fromUtf8("原画");
        current_fps_ = super_fps_;
        current_bitrate_scale_ = super_bitrate_scale_;
        line = "lumo - SetRecordQualityLabel superQuality m_fps=%d m_bpsScale=%d";
    } else if (quality_name_ == QLatin1String("highQuality")) {
        text = QString::fromUtf8("高清");
        current_fps_ = high_fps_;
        current_bitrate_scale_ = high_bitrate_scale_;
        line = "lumo - SetRecordQualityLabel highQuality m_fps=%d m_bpsScale=%d";
    } else if (quality_name_ == QLatin1String("standardQuality")) {
        text = QString::fromUtf8("标清");
        current_fps_ = standard_fps_;
        current_bitrate_scale_ = standard_bitrate_scale_;
        line = "lumo - SetRecordQualityLabel standardQuality m_fps=%d m_bpsScale=%d";
    } else {
        text = QString::fromUtf8("高清");
        current_fps_ = high_fps_;
        current_bitrate_scale_ = high_bitrate_scale_;
        line = "lumo - SetRecordQualityLabel defult m_fps=%d m_bpsScale=%d";
    }
    ui->recordQualityLabel->setText(text);
    if (mini_record_widget_) mini_record_widget_->setQualityText(text);
    LogInfo(line, current_fps_, current_bitrate_scale_);
}

void RECMainWindow::SetSuperQuality() {
    if (!CMp4RecordMgr::Instance()->IsSupportH264hw(false)) {
        ShowRecordErrorDialog(false);
        return;
    }
    WriteUserInfo(QStringLiteral("recordQuality"), QStringLiteral("superQuality"));
    quality_name_ = QStringLiteral("superQuality");
    SetRecordQualityLabel();
}

void RECMainWindow::SetHighQuality() {
    UserInfoJson::Instance().WriteUserInfo(QStringLiteral("recordQuality"), QStringLiteral("highQuality"));
    quality_name_ = QStringLiteral("highQuality");
    SetRecordQualityLabel();
}

void RECMainWindow::SetStandardQuality() {
    UserInfoJson::Instance().WriteUserInfo(QStringLiteral("recordQuality"), QStringLiteral("standardQuality"));
    quality_name_ = QStringLiteral("standardQuality");
    SetRecordQualityLabel();
}

void RECMainWindow::WriteUserInfo(const QString& key, const QString& value) {
    UserInfoJson::Instance().WriteUserInfo(key, value);
}

void RECMainWindow::SetDefaultVideoPath(const QString& path) {
    default_video_path_ = path;
    if (!info_list_widget_) return;
    info_list_widget_->SetVideoDir(path);
    info_list_widget_->ClearLocalList();
    AddLocalVideoToList();
}
