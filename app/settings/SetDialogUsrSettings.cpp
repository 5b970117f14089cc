// The user's settings record from the platform: sound source, drag tip,
// cursor highlight, hot keys and the placements of the ticked schemes,
// handed to the windows that use them.

#include <QMetaObject>
#include <QThread>

#include "app/core/Log.h"
#include "app/core/TextCoding.h"
#include "app/core/UserInfo.h"
#include "app/portal/NetApi.h"
#include "app/settings/SetDialog.h"
#include "app/widgets/MicroCheckWidget.h"

void SetDialog::GetUsrSettings() {
    // Without the HTTP worker the request would never be answered: it fails
    // here as the platform client would report it.
    if (!PostToCurlThread([] {})) {
        onGetUsrSettings(std::string(), std::string(), 0, 0, 1, 3, 50, "Ctrl+B", "Ctrl+E", "Ctrl+N", {});
        return;
    }
    std::shared_ptr<Life> life = m_life;
    auto api = std::make_shared<NetApi>();
    api->getUsrSettings(CUserInfo::Instance().GetUserId(),
                        [life](std::string code, std::string message, int soundModel, int needTip, int useHighlight,
                               int lightColor, int lightTrans, std::string hotkeyStart, std::string hotkeyWhiteBoard,
                               std::string hotkeyCamera, const std::vector<UsrSettingInfo>& settings) {
                            std::lock_guard<std::mutex> hold(life->lock);
                            if (!life->dialog) return;
                            life->dialog->onGetUsrSettings(code, message, soundModel, needTip, useHighlight,
                                                           lightColor, lightTrans, hotkeyStart, hotkeyWhiteBoard,
                                                           hotkeyCamera, settings);
                        });
}

void SetDialog::onGetUsrSettings(const std::string& code, const std::string& message, int soundModel, int needTip,
                                 int useHighlight, int lightColor, int lightTrans, const std::string& hotkeyStart,
                                 const std::string& hotkeyWhiteBoard, const std::string& hotkeyCamera,
                                 const std::vector<UsrSettingInfo>& settings) {
    if (QThread::currentThread() == thread()) {
        ApplyUsrSettings(code, message, soundModel, needTip, useHighlight, lightColor, lightTrans, hotkeyStart,
                         hotkeyWhiteBoard, hotkeyCamera, settings);
        return;
    }
    // The record area, the panel and the ticks are the GUI thread's: the
    // record is applied there, and the loaded flag set after it, in whichever
    // order it and the scheme list come. A dialog destroyed meanwhile drops
    // the call.
    QMetaObject::invokeMethod(
        this,
        [this, code, message, soundModel, needTip, useHighlight, lightColor, lightTrans, hotkeyStart,
         hotkeyWhiteBoard, hotkeyCamera, settings]() {
            ApplyUsrSettings(code, message, soundModel, needTip, useHighlight, lightColor, lightTrans, hotkeyStart,
                             hotkeyWhiteBoard, hotkeyCamera, settings);
        },
        Qt::QueuedConnection);
}

void SetDialog::ApplyUsrSettings(const std::string& code, const std::string& message, int soundModel, int needTip,
                                 int useHighlight, int lightColor, int lightTrans, const std::string& hotkeyStart,
                                 const std::string& hotkeyWhiteBoard, const std::string& hotkeyCamera,
                                 const std::vector<UsrSettingInfo>& settings) {
    IMarkBoard* area = m_markBoard.get();
    MicroCheckWidget* panel = GetMicroCheckWidget();
    if (code != "10000") {
        LogInfo("lumo - getUsrSettings onGetUsrSettings Failed code=%s message=%s", code.c_str(), message.c_str());
        if (panel) panel->setRecordModel(0);
        if (area) area->SetNeedTip(false);
        m_usrSettingsLoaded.store(true, std::memory_order_release);
        return;
    }
    // The stored placements are shown at their stored size.
    if (area) {
        area->SetSelectedMarks(settings);
        for (int i = 0; i < static_cast<int>(settings.size()); ++i) area->SetMarkNeedFit(i, false);
    }
    // The ticks need the scheme list: without it yet they are made when it
    // comes, and the placements are laid out then.
    m_storedPlacements = settings;
    const bool marksHere = m_marksLoaded.load(std::memory_order_acquire);
    m_bPlacementsPending = !marksHere;
    if (marksHere) TickStoredPlacements();
    if (panel) panel->setRecordModel(soundModel);
    if (area) area->SetNeedTip(needTip != 0);
    SetHotkeyStart(QString::fromStdString(hotkeyStart));
    SetHotkeyWhiteBoard(QString::fromStdString(hotkeyWhiteBoard));
    SetHotkeyCamera(QString::fromStdString(hotkeyCamera));
    SetHighlightSettings(useHighlight != 0, lightColor, lightTrans);
    if (marksHere) emit selectedMarksChanged();
    m_usrSettingsLoaded.store(true, std::memory_order_release);
}

void SetDialog::SetHighlightSettings(bool useHighlight, int lightColor, int lightTrans) {
    m_useHighlight.store(useHighlight, std::memory_order_relaxed);
    m_lightColor.store(lightColor, std::memory_order_relaxed);
    m_lightTrans.store(lightTrans, std::memory_order_relaxed);
}

QString SetDialog::StoredHotkey(const QString& key) {
    if (!key.contains(QLatin1Char('+')) && key.size() == 1) return QStringLiteral("F1");
    return key;
}
