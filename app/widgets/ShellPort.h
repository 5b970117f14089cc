#pragma once

// What the windows below the shell ask of the main window and of its
// recording frame. The main window implements it and hands itself to the
// windows it builds, which pass it on to the windows they build. A window
// made without one (null) skips these requests, as it does when no main
// window exists. GUI thread.

#include <QRect>
#include <QString>

#include <optional>

class IShellPort {
public:
    // The grey mask over the main window while one of its panels or dialogs
    // is open.
    virtual void ShowMaskWidget() = 0;
    virtual void HideMaskWidget() = 0;

    // The camera button: whether it shows a camera as open, and setting it.
    virtual bool IsCameraOpened() const = 0;
    virtual void SetCameraButtonState(bool on) = 0;

    // Re-reads the audio devices for the current sound mode; records on
    // without a microphone after the user agreed.
    virtual void CheckAudioDevices() = 0;
    virtual void ContinueRecordWithoutMic() = 0;
    // Sends the sound panel's choice with the recording frame's mark
    // settings to the platform.
    virtual void UpdateMarkSettingInfo() = 0;

    // The clip editor on the recording at path; a finished clip added to the
    // recordings list; the recordings list opened; the tray's recording
    // entries greyed or not.
    virtual void ClipVideo(const QString& path) = 0;
    virtual void AddClipVideoToList(const QString& path) = 0;
    virtual void OpenInfoListWidget() = 0;
    virtual void SetRecordMenuDisabled(bool disabled) = 0;

    // The recording frame's frame geometry, empty when the main window has
    // none; its geometry, nothing when no recording frame exists.
    virtual QRect GetRecAreaGeometry() const = 0;
    virtual std::optional<QRect> RecAreaRect() const = 0;

protected:
    ~IShellPort() = default;
};
