#pragma once

// The stacking of the program's windows on the desktop. Two layers: the
// recording frame, its overlays and the floating windows are kept above other
// programs' windows (stays-on-top); the program's dialogs, menus and tips lie
// above all of those, with and without a window manager. A dialog, menu or
// tip is a top-level widget of the dialog, popup or tooltip kind, a modal
// one, or one marked with MarkAsTip. GUI thread.

class QWidget;

// Installs the application's event filter that keeps the order: a dialog,
// menu or tip asks the window manager for the stays-on-top layer before it is
// mapped (so it is not below the frame's layer), and after any other window
// of the program is shown the open dialogs, menus and tips are raised again.
// Once per application; later calls do nothing.
void InstallWindowStacking();

// A floating tip that is no dialog (a tool window): stacked as one.
void MarkAsTip(QWidget* window);

// A floating window that lies over the recording area and is no dialog (the
// camera previews, stays-on-top): above the program's ordinary windows (the
// main window, its panels, the whiteboard) also without a window manager,
// whose stays-on-top layer keeps it there otherwise; below the dialogs,
// menus and tips.
void MarkAsFloating(QWidget* window);

// A tool bar or popup of a drawing layer (a tool window whose Qt parent is
// the layer, or a tool bar of it; made stays-on-top here): above the program's other
// windows, the recording frame and the floating windows among them, with and
// without a window manager; below the dialogs, menus and tips. A window
// manager keeps it above its parent whatever the user clicks (also when the
// parent, shown after it, takes the focus and covers the screen), and the
// desktop does not close it (RefuseDesktopClose).
void MarkAsPalette(QWidget* window);

// Whether window is one of the program's dialogs, menus or tips.
bool IsDialogMenuOrTip(const QWidget* window);

// Raises the visible floating windows (without a window manager), the
// visible palettes, and then the visible dialogs, menus and tips above the
// program's other windows, in
// the order they were shown; while a modal dialog runs only the modal ones
// (the tips stay below them). Call after raising another window.
void RaiseDialogsMenusAndTips();
