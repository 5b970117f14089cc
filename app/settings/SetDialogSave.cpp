// Saving every page of the settings at once, and closing without saving.

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>

#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "app/record/Mp4RecordMgr.h"
#include "app/settings/HotkeyTips.h"
#include "app/settings/SetDialog.h"
#include "app/settings/SettingsHost.h"
#include "app/settings/Ui_SetDialog.h"
#include "app/widgets/DynamicShowMicLabel.h"

namespace {

using Register = bool (ISettingsHost::*)(const QString&);

}  // namespace

void SetDialog::on_saveSettings() {
    SetHighlightSettings(m_editUseHighlight, m_editLightColor, m_editLightTrans);
    // The ticked schemes become the shown watermarks.
    emit selectedMarksChanged();

    ISettingsHost* host = m_host;
    IMarkBoard* area = m_markBoard.get();

    // Hot keys: all three, in this order, each whatever the others did; a
    // refused one goes back to its previous value and registration.
    QString* saved[] = {&m_hotkeyStart, &m_hotkeyWhiteBoard, &m_hotkeyCamera};
    const QString edited[] = {m_editHotkeyStart, m_editHotkeyWhiteBoard, m_editHotkeyCamera};
    const Register registers[] = {&ISettingsHost::SetRecordHotKey, &ISettingsHost::SetWhiteBoardHotKey,
                                  &ISettingsHost::SetCameraHotKey};
    QString previous[3];
    bool accepted[3] = {true, true, true};
    for (int i = 0; i < 3; ++i) {
        previous[i] = *saved[i];
        *saved[i] = edited[i];
    }
    for (int i = 0; i < 3; ++i) {
        if (host) accepted[i] = (host->*registers[i])(*saved[i]);
    }
    const bool allAccepted = accepted[0] && accepted[1] && accepted[2];
    if (allAccepted) {
        if (area) area->updateMarkSettingInfo();
        ShowStartHotkey();
        if (host) host->HideMaskWidget();
        close();
    } else {
        for (int i = 0; i < 3; ++i) {
            if (accepted[i]) continue;
            LogInfo("lumo - %s() hot key refused key=%s previous=%s", LOG_FN,
                    saved[i]->toUtf8().constData(), previous[i].toUtf8().constData());
            *saved[i] = previous[i];
            if (host) (host->*registers[i])(previous[i]);
        }
        // The dialog stays open over the tip; the working copies and the rows
        // keep the refused texts.
        if (m_hotkeyFailedDialog) {
            const QRect frame = frameGeometry();
            m_hotkeyFailedDialog->move(frame.x() + (frame.width() - m_hotkeyFailedDialog->width()) / 2,
                                       frame.y() + (frame.height() - m_hotkeyFailedDialog->height()) / 2);
            m_hotkeyFailedDialog->exec();
        }
    }

    // Folder, quality, floating bar and address go on in either case.
    if (m_chosenVideoPath != m_videoPath) {
        if (host) {
            host->WriteUserInfo(QStringLiteral("defaultVideoPath"), m_chosenVideoPath);
            host->SetDefaultVideoPath(m_chosenVideoPath);
        }
        CMp4RecordMgr::Instance()->SetVideoPath(m_chosenVideoPath);
    }
    if (host) {
        if (ui->originalRadioButton->isChecked() && m_recordQuality != 0) {
            host->SetSuperQuality();
        } else if (ui->highRadioButton->isChecked() && m_recordQuality != 1) {
            host->SetHighQuality();
        } else if (ui->standardRadioButton->isChecked() && m_recordQuality != 2) {
            host->SetStandardQuality();
        }
        if (ui->checkBoxHideMini->isChecked() && !m_hideMiniWidget) {
            host->SetHideMiniWidget(true);
        } else if (!ui->checkBoxHideMini->isChecked() && m_hideMiniWidget) {
            host->SetHideMiniWidget(false);
        }
    }
    HideRtmpTestResult();
    // Stored and applied only when it differs from the current address.
    if (host) host->SetStreamingAddress(QByteArray::fromStdString(QStringToAnsi(ui->rtmpUrlLineEdit->text())));
}

void SetDialog::on_closeSettings() {
    IMarkBoard* area = m_markBoard.get();
    if (area) area->RestoreSelectedMarks();
    for (WaterMarkInfo& mark : m_markList) mark.isSelected = false;
    if (area) {
        for (const UsrSettingInfo& placement : area->GetSelectedMarks()) {
            for (WaterMarkInfo& mark : m_markList) {
                if (mark.id == placement.id) {
                    mark.isSelected = true;
                    break;
                }
            }
        }
    }
    HideRtmpTestResult();
    if (m_host) m_host->HideMaskWidget();
    close();
}
