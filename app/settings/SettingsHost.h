#pragma once

// What the settings windows ask of the main window: applying the saved
// values, its mask (IMaskPort), the watermark scheme dialogs it owns and the
// hot-key page. The main window implements it and hands it to the windows it
// creates; a window without one (null) skips these calls. GUI thread.

#include <QByteArray>
#include <QString>

#include "app/portal/PlatformRecords.h"
#include "app/widgets/MaskPort.h"

class ISettingsHost : public IMaskPort {
public:
    // Hot keys: each replaces the previous shortcut; true when the system
    // took the key.
    virtual bool SetRecordHotKey(const QString& key) = 0;
    virtual bool SetWhiteBoardHotKey(const QString& key) = 0;
    virtual bool SetCameraHotKey(const QString& key) = 0;

    virtual void SetDefaultVideoPath(const QString& path) = 0;
    // One flat key of UserInfo.json.
    virtual void WriteUserInfo(const QString& key, const QString& value) = 0;
    virtual void SetSuperQuality() = 0;
    virtual void SetHighQuality() = 0;
    virtual void SetStandardQuality() = 0;
    virtual bool IsHideMiniWidget() const = 0;
    virtual void SetHideMiniWidget(bool hide) = 0;
    virtual QByteArray GetStreamingAddress() const = 0;
    virtual void SetStreamingAddress(const QByteArray& address) = 0;

    // The scheme dialogs: add a text or image scheme, edit the one at index.
    virtual void ShowTextMarkAddDialog() = 0;
    virtual void ShowImageMarkAddDialog() = 0;
    virtual void ShowTextMarkSetDialog(int index, const WaterMarkInfo& mark) = 0;
    virtual void ShowImageMarkSetDialog(int index, const WaterMarkInfo& mark) = 0;

    // The settings opened on the hot-key page.
    virtual void OpenHotkeySettings() = 0;

protected:
    ~ISettingsHost() = default;
};
