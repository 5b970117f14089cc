#pragma once

// Whether the recording manager has a sound device, and what the sound
// button, the sound panel and the mini bar show of it for the sound mode:
// a device with a microphone, a device without one, or none. GUI thread.

#include <QString>

// What the sound-device state asks of the main window.
class ISoundDeviceView {
public:
    // The sound panel's mode: 0 microphone, 1 system sound, 2 both.
    virtual int SoundMode() const = 0;
    // The sound panel's and the mini bar's device marks.
    virtual void ShowMicroState(bool devices, bool microphone) = 0;
    // The sound button's pictures (resource paths).
    virtual void SetSoundButtonPictures(const QString& normal, const QString& hover, const QString& pressed) = 0;
    // The level display back to silence.
    virtual void ResetSoundLevel() = 0;

protected:
    ~ISoundDeviceView() = default;
};

class SoundDeviceState {
public:
    explicit SoundDeviceState(ISoundDeviceView* view) : view_(view) {}

    // Reads the devices of the recording manager anew and shows them.
    void Check();
    // Shows that devices (with or without a microphone) are there or not.
    void Show(bool devices, bool microphone);
    bool HasAudioDevices() const { return has_audio_devices_; }
    void Reset() { has_audio_devices_ = false; }

private:
    ISoundDeviceView* const view_;
    bool has_audio_devices_ = false;
};
