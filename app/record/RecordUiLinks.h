#pragma once

// What the recording manager reads of windows that are made elsewhere in the
// program: the sound panel's mode, the cursor-highlight settings the main
// window passes on, and whether the settings dialog is shown. Each window
// installs its reader when it is built and removes it (null) when it goes;
// until then the defaults hold: sound mode 0 (microphone), no highlight, the
// settings dialog hidden.
//
// The readers are called on the sound, frame and live-stream threads as well as
// the GUI thread; installing and reading are lock-free.

#include <QColor>

struct CursorHighlightSettings {
    bool bUse = false;
    int iTransparency = 0;
    QColor color;
};

using SoundModeReader = int (*)();
using CursorHighlightReader = CursorHighlightSettings (*)();
using SetDialogVisibleReader = bool (*)();

void SetSoundModeReader(SoundModeReader reader);
void SetCursorHighlightReader(CursorHighlightReader reader);
void SetSetDialogVisibleReader(SetDialogVisibleReader reader);

// The sound mode: 0 microphone, 1 system sound, 2 both.
int ReadSoundMode();
CursorHighlightSettings ReadCursorHighlight();
bool IsSetDialogVisible();
