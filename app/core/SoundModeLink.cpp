/*
 * Holds one atomic function pointer through which the sound mode is fetched on demand.
 */
#include "app/core/SoundModeLink.h"

#include <atomic>

namespace {

std::atomic<SoundModeReader> g_soundMode{nullptr};

}  // namespace

void SetSoundModeReader(SoundModeReader reader) { g_soundMode = reader; }

int ReadSoundMode() {
    // Loaded once into a local, so a reader removed between the test and the call cannot lead to a
    // call through null.
    SoundModeReader reader = g_soundMode;
    return reader ? reader() : 0;
}
