#pragma once

// What the recording manager reads of windows that are made elsewhere in the
// program: the cursor-highlight settings the main window passes on, and
// whether the settings dialog is shown (the sound panel's mode is in
// app/core/SoundModeLink.h). Each window installs its reader when it is
// built and removes it (null) when it goes; until then the defaults hold: no
// highlight, the settings dialog hidden.
//
// The readers are called on the sound, frame and live-stream threads as well as
// the GUI thread; installing and reading are lock-free.

#include <QColor>

struct CursorHighlightSettings {
    bool bUse = false;
    int iTransparency = 0;
    QColor color;
};

using CursorHighlightReader = CursorHighlightSettings (*)();
using SetDialogVisibleReader = bool (*)();

void SetCursorHighlightReader(CursorHighlightReader reader);
void SetSetDialogVisibleReader(SetDialogVisibleReader reader);

CursorHighlightSettings ReadCursorHighlight();
bool IsSetDialogVisible();
