/*
 * Keeps two function pointers set by windows and calls them on request, or answers with defaults.
 */
#include "app/record/RecordUiLinks.h"

#include <atomic>

namespace {

std::atomic<CursorHighlightReader> g_highlight{nullptr};
std::atomic<SetDialogVisibleReader> g_setDialogVisible{nullptr};

}  // namespace

void SetCursorHighlightReader(CursorHighlightReader reader) { g_highlight = reader; }
void SetSetDialogVisibleReader(SetDialogVisibleReader reader) { g_setDialogVisible = reader; }

CursorHighlightSettings ReadCursorHighlight() {
    // Loaded once, so the pointer tested is the one called even if it is removed meanwhile.
    CursorHighlightReader reader = g_highlight;
    return reader ? reader() : CursorHighlightSettings();
}

bool IsSetDialogVisible() {
    SetDialogVisibleReader reader = g_setDialogVisible;
    return reader && reader();
}
