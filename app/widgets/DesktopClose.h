#pragma once

// Windows that the desktop does not close: a window manager's close request
// (its close key Alt+F4, a task bar's close) for one of them is dropped, so
// the window closes only through the program's own switches (a drawing
// layer and its tool bars, which would otherwise be taken apart: a bar gone
// from a layer that still takes every click, a layer gone under its bars).
// GUI thread.

class QWidget;

// The first call installs the application's native event filter.
void RefuseDesktopClose(QWidget* window);
