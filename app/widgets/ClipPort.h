#pragma once

// What the clip editor asks of the main window: a finished clip added to the
// recordings list, the recordings list opened, the tray's recording entries
// greyed or not. A window made without one (null) skips these requests. GUI
// thread.

#include <QString>

class IClipPort {
public:
    virtual void AddClipVideoToList(const QString& path) = 0;
    virtual void OpenInfoListWidget() = 0;
    virtual void SetRecordMenuDisabled(bool disabled) = 0;

protected:
    ~IClipPort() = default;
};
