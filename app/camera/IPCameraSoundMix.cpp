/*
 * Mixes one queued packet from each visible preview into a single block for the recording, holding
 * the list lock throughout so that no preview can leave during the scan.
 */
#include "app/camera/IPCameraSoundMix.h"

#include <algorithm>
#include <cstring>

#include "app/camera/IPCameraWidget.h"

short* IPCameraSoundMix::MixAudio(short* dst, const short* src, int n) {
    for (int i = 0; i < n / 2; ++i) {
        // The sum is made in int, where it cannot overflow, then clamped: 30000 + 10000 gives
        // 32767.
        const int s = static_cast<int>(dst[i]) + static_cast<int>(src[i]);
        dst[i] = static_cast<short>(s > 32767 ? 32767 : s < -32768 ? -32768 : s);
    }
    return dst;
}

bool IPCameraSoundMix::TakeSoundBlock(NetCameraSoundBlock* block) {
    std::lock_guard<std::mutex> lock(mutex);
    bool mixed = false;
    for (IPCameraWidget* preview : previews) {
        // Visibility from the preview's own flag: this is not the GUI thread.
        if (!preview || !preview->IsShown() || !preview->HasAudioData()) continue;
        const std::pair<const uint8_t*, int> packet = preview->FrontAudioData();
        if (packet.first && packet.second > 0) {
            // Clearing the lowest bit keeps whole 16-bit samples: a packet of 1001 bytes gives
            // 1000.
            const int n = std::min(packet.second, kBlockBytes) & ~1;
            short samples[kBlockSamples] = {};
            std::memcpy(samples, packet.first, static_cast<size_t>(n));
            if (!mixed) {
                std::memcpy(block->data(), samples, sizeof samples);
                mixed = true;
            } else {
                MixAudio(block->data(), samples, n);
            }
        }
        // Popped even when the packet was empty, or it would block that preview's queue for good.
        preview->PopAudioData();
    }
    return mixed;
}

void IPCameraSoundMix::ClearSound() {
    std::lock_guard<std::mutex> lock(mutex);
    for (IPCameraWidget* preview : previews) {
        if (preview && preview->IsShown()) preview->ClearAudioData();
    }
}
