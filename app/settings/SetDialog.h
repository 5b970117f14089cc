#pragma once

#include <QColor>
#include <QString>

#include <atomic>
#include <string>
#include <vector>

#include "app/portal/PlatformRecords.h"
#include "app/widgets/FramelessDialog.h"

// The settings dialog: output folder, quality, mouse highlight, hot keys,
// floating bar, streaming address and the user's watermark schemes. Keeps
// itself process-wide (GetSetDialog). GUI thread, except the reply flags,
// which the platform client's worker thread sets.
class SetDialog : public FramelessDialog {
    Q_OBJECT
public:
    explicit SetDialog(QWidget* parent);
    ~SetDialog() override;

    // True once the scheme list and the user settings replies both arrived,
    // whether they succeeded or failed.
    bool IsServerDataLoaded() const;
    int GetMarkCount() const { return static_cast<int>(m_marks.size()); }
    void AddDefaultTextMark();
    bool IsDefaultMarkCreated() const { return m_bDefaultMarkCreated.load(std::memory_order_acquire); }
    // Quality index 0 super, 1 high, 2 standard.
    void InitSettingValues(const QString& videoPath, int qualityIndex, bool hardwareEncoding);
    int GetInitQualityIndex() const { return m_iQualityIndex; }
    QString GetInitVideoPath() const { return m_videoPath; }
    void RefreshMarkList();
    void SetCurrentTab(int index);
    int GetCurrentTab() const { return m_iCurrentTab; }
    void CloseSettings();

    bool GetUseHighlight() const { return m_bUseHighlight; }
    int GetLightColor() const { return m_iLightColor; }
    int GetLightTrans() const { return m_iLightTrans; }
    QColor GetLightQColor() const;
    QString GetHotkeyStart() const { return m_hotkeyStart; }
    QString GetHotkeyWhiteBoard() const { return m_hotkeyWhiteBoard; }
    QString GetHotkeyCamera() const { return m_hotkeyCamera; }

    // Scheme look-ups by id; an unknown id gives false, 0 or an empty text.
    bool GetMarkType(const std::string& id) const;
    int GetMarkTransparency(const std::string& id) const;
    std::string GetMarkText(const std::string& id) const;
    std::string GetMarkColor(const std::string& id) const;
    int GetMarkFontType(const std::string& id) const;
    int GetMarkFontSize(const std::string& id) const;
    bool GetMarkIsBold(const std::string& id) const;
    std::string GetMarkImagePath(const std::string& id) const;
    void UnselectMark(const std::string& id);

signals:
    void selectedMarkEdit();

private:
    const WaterMarkInfo* FindMark(const std::string& id) const;

    std::atomic<bool> m_bMarksLoaded{false};
    std::atomic<bool> m_bSettingsLoaded{false};
    std::atomic<bool> m_bDefaultMarkCreated{false};
    std::vector<WaterMarkInfo> m_marks;
    QString m_videoPath;
    int m_iQualityIndex = 1;
    bool m_bHardwareEncoding = false;
    int m_iCurrentTab = 0;
    bool m_bUseHighlight = false;
    int m_iLightColor = 0;
    int m_iLightTrans = 50;
    QString m_hotkeyStart;
    QString m_hotkeyWhiteBoard;
    QString m_hotkeyCamera;
};

// The dialog, null before it is made and after it was released.
SetDialog* GetSetDialog();
