#pragma once

// What the windows beside a recording (cameras, the sound panel, the drawing
// layers) ask of the main window's recording controls and of its recording
// frame. The main window implements it and hands it to the windows it builds,
// which pass it on to the windows they build. A window made without one
// (null) skips these requests, as it does when no main window exists. GUI
// thread.

#include <QRect>

class IRecordPort {
public:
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

    // The recording frame's geometry on the screen; empty (null) when the
    // main window has none.
    virtual QRect GetRecAreaGeometry() const = 0;

protected:
    ~IRecordPort() = default;
};
