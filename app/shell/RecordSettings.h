#pragma once

// The recording settings the main window keeps: frame rate and bit-rate
// divisor of each quality from "setting.ini" beside the program, whether
// hardware encoding is wanted ("useH264Hw"), the chosen quality
// ("superQuality", "highQuality", "standardQuality") and the numbers of the
// chosen one. GUI thread.

#include <QString>

#include "app/shell/RecordControl.h"

class RecordSettings {
public:
    // The number in text; text that is none gives 10 for a frame rate, else
    // 300.
    static int ParseSettingValue(const QString& text, bool isFrameRate);

    // The values before any file is read.
    void Reset();
    // The [conf] group of the ini file at path (GB2312); missing values as
    // ParseSettingValue gives them.
    void ReadIni(const QString& path);
    // The chosen quality's numbers become the current ones (an unknown name
    // counts as high quality); its label text: "原画", "高清" or "标清".
    QString ApplyQuality();

    QString QualityName() const { return quality_name_; }
    void SetQualityName(const QString& name) { quality_name_ = name; }
    // The current numbers, with the standard frame rate for recordings
    // without hardware encoding.
    RecordQuality Current() const;

private:
    int super_fps_ = 15;
    int high_fps_ = 10;
    int standard_fps_ = 5;
    int super_bitrate_scale_ = 300;
    int high_bitrate_scale_ = 300;
    int standard_bitrate_scale_ = 300;
    int current_fps_ = 10;
    int current_bitrate_scale_ = 300;
    QString use_h264_hw_ = QStringLiteral("1");
    QString quality_name_;

    friend class RECMainWindowTestAccess;
};
