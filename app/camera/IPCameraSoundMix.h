#pragma once

// The network cameras' sound for the recording engine: the list of the camera
// panel's network previews, shared with the sound thread, and the mix of
// their queued sound. The panel owns the previews and keeps this list; the
// recording manager holds the mix as its camera sound source and may keep it
// after the panel is gone (the panel empties the list when it goes).
//
// Threads: the panel appends, removes, looks up and scans previews on the GUI
// thread under mutex; TakeSoundBlock (sound thread) and ClearSound (the
// recording manager) hold it for their whole scan. A preview leaves the list
// under the lock before it is stopped and deleted, so the sound calls never
// meet a deleted preview. Each preview's queue has its own lock.

#include <QList>

#include <mutex>

#include "app/record/NetCameraSoundSource.h"

class IPCameraWidget;

class IPCameraSoundMix final : public INetCameraSoundSource {
public:
    // 16-bit mono PCM at 48000 Hz: 960 samples, 1920 bytes.
    static constexpr int kBlockSamples = static_cast<int>(NetCameraSoundBlock().size());
    static constexpr int kBlockBytes = kBlockSamples * 2;

    // The oldest queued packet of every visible preview that has sound, each
    // taken off its queue: the first copied, the later ones added with
    // saturation; a short packet adds what it holds (zeros past the end of
    // a short first one), a long one its first block.
    bool TakeSoundBlock(NetCameraSoundBlock* block) override;
    // Drops every queued packet of every visible preview.
    void ClearSound() override;

    // Adds n bytes of src into dst sample by sample (16-bit, saturated);
    // returns dst.
    static short* MixAudio(short* dst, const short* src, int n);

    std::mutex mutex;
    QList<IPCameraWidget*> previews;  // the open network previews, under mutex
};
