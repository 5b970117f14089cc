#pragma once

// The camera side panel, as far as the recording engine needs it: the mixed
// sound of the visible network-camera previews, taken one 20 ms block at a
// time. The panel's list, previews and dialogs come with the camera windows;
// until they exist the panel has no previews, so there is never camera sound.
//
// Threads: made and shown on the GUI thread; GetIPCameraAudioMix on the sound
// thread and ClearIPCameraAudio on the GUI thread, both under the panel's lock.

#include <QWidget>

#include <deque>
#include <list>
#include <mutex>
#include <vector>

class CameraListWidget : public QWidget {
    Q_OBJECT
public:
    // 16-bit mono PCM at 48000 Hz: 960 samples, 1920 bytes.
    static constexpr int kBlockSamples = 960;

    // parent is the main window. The process-wide pointer names the newest
    // panel until it is destroyed.
    explicit CameraListWidget(QWidget* parent = nullptr);
    ~CameraListWidget() override;

    // The saturated sum of the oldest queued block of every visible preview
    // that has sound, each taken off its queue; a new block of kBlockSamples
    // samples that the caller releases with delete[], or null when no visible
    // preview had sound.
    short* GetIPCameraAudioMix();
    // Drops every queued block of every visible preview.
    void ClearIPCameraAudio();

private:
    // The sound queue of one network-camera preview.
    struct PreviewAudio {
        bool bVisible = false;
        std::deque<std::vector<short>> blocks;
    };

    std::mutex m_lock;
    std::list<PreviewAudio> m_previews;
};

// The panel, null before it is made.
CameraListWidget* GetCameraListWidget();
