/*
 * Turns the ini file's text into numbers and makes those of one quality the current ones.
 * ReadIni() fills the per-quality values alone, so ApplyQuality() has to run after it, and after
 * SetQualityName(), before Current() gives the new numbers. The hardware wish and the standard
 * frame rate skip that step: Current() reads them directly.
 */
#include "app/shell/RecordSettings.h"

#include <QSettings>
#include <QTextCodec>

#include "app/core/Log.h"

int RecordSettings::ParseSettingValue(const QString& text, bool isFrameRate) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // Zero and negative numbers pass unchanged, as the fallback is for text that does not parse:
    // "0" gives 0, "12fps" gives 10 or 300.
    if (ok) return value;
    return isFrameRate ? 10 : 300;
}

// Assigning a fresh object brings back the initial value of each member, so the chosen quality
// name becomes empty too.
void RecordSettings::Reset() { *this = RecordSettings(); }

void RecordSettings::ReadIni(const QString& path) {
    QSettings ini(path, QSettings::IniFormat);
    // QSettings needs its codec before the first value is read.
    ini.setIniCodec(QTextCodec::codecForName("GB2312"));
    ini.beginGroup(QStringLiteral("conf"));
    auto read = [&ini](const char* key) { return ini.value(QLatin1String(key)).toString(); };
    super_fps_ = ParseSettingValue(read("fpsSuperQuality"), true);
    high_fps_ = ParseSettingValue(read("fpsHighQuality"), true);
    standard_fps_ = ParseSettingValue(read("fpsStandardQuality"), true);
    super_bitrate_scale_ = ParseSettingValue(read("bpsScaleSuperQuality"), false);
    high_bitrate_scale_ = ParseSettingValue(read("bpsScaleHighQuality"), false);
    standard_bitrate_scale_ = ParseSettingValue(read("bpsScaleStandardQuality"), false);
    // Kept as text and compared with "1" in Current(), so a file without this key means no
    // hardware encoding, while the initial value asks for it.
    use_h264_hw_ = read("useH264Hw");
    ini.endGroup();
    LogInfo("lumo - ReadSettingIni m_fpsSuperQuality=%d m_fpsHighQuality=%d m_fpsStandardQuality=%d "
            "m_bpsScaleSuperQuality=%d m_bpsScaleHighQuality=%d m_bpsScaleStandardQuality=%d m_useH264Hw=%s",
            super_fps_, high_fps_, standard_fps_, super_bitrate_scale_, high_bitrate_scale_, standard_bitrate_scale_,
            use_h264_hw_.toUtf8().constData());
}

QString RecordSettings::ApplyQuality() {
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
    // The format chosen above takes the frame rate first and the divisor second; a new branch must
    // keep both %d in that order.
    LogInfo(line, current_fps_, current_bitrate_scale_);
    return text;
}

RecordQuality RecordSettings::Current() const {
    return {current_fps_, current_bitrate_scale_, standard_fps_, use_h264_hw_ == QLatin1String("1")};
}
