#pragma once

// The sound mode the recording manager reads of the sound panel: 0
// microphone, 1 system sound, 2 both. The panel installs its reader when it
// is built and removes it (null) when it goes; until then the mode is 0.
//
// The reader is called on the sound, frame and live-stream threads as well as
// the GUI thread; installing and reading are lock-free.

using SoundModeReader = int (*)();

void SetSoundModeReader(SoundModeReader reader);

int ReadSoundMode();
