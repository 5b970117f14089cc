#include "app/record/RecordUiLinks.h"

#include <atomic>

namespace {

std::atomic<SoundModeReader> g_soundMode{nullptr};
std::atomic<CursorHighlightReader> g_highlight{nullptr};
std::atomic<SetDialogVisibleReader> g_setDialogVisible{nullptr};

}  // namespace

void SetSoundModeReader(SoundModeReader reader) { g_soundMode = reader; }
void SetCursorHighlightReader(CursorHighlightReader reader) { g_highlight = reader; }
void SetSetDialogVisibleReader(SetDialogVisibleReader reader) { g_setDialogVisible = reader; }

int ReadSoundMode() {
    SoundModeReader reader = g_soundMode;
    return reader ? reader() : 0;
}

CursorHighlightSettings ReadCursorHighlight() {
    CursorHighlightReader reader = g_highlight;
    return reader ? reader() : CursorHighlightSettings();
}

bool IsSetDialogVisible() {
    SetDialogVisibleReader reader = g_setDialogVisible;
    return reader && reader();
}
