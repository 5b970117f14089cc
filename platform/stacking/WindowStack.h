#pragma once

// Putting a top-level window on top of the others on X11 in a way a window
// manager carries out: with a manager that supports _NET_RESTACK_WINDOW the
// request is sent as a pager sends it (which managers honour at once, within
// the window's layer, whatever window has the focus); without a manager, and
// for windows it does not manage (menus, tool tips), the window is restacked
// above its siblings. Off X11 (offscreen, Wayland) QWindow::raise. GUI
// thread.

class QWindow;

namespace plat {

// keepAbove: under a window manager the window is (again) put in the layer
// of stays-on-top windows first; a manager may drop that state when the
// window was hidden and shown again in quick succession.
void RaiseWindow(QWindow* window, bool keepAbove = false);

// A stays-on-top window put back above the ordinary windows: a window
// manager keeps it there by its layer, so nothing is asked of it; without
// one the window is restacked above its siblings.
void RaiseStaysOnTop(QWindow* window);

// Writes WM_TRANSIENT_FOR of window again (its transient parent's window).
// A window manager reads it when the window is mapped; a window mapped
// before its parent was managed is not taken as the parent's transient
// (openbox then stacks the parent over it). Written again once the parent
// is managed, it is. Nothing off X11, for a window not created yet or
// without a transient parent.
void RestateTransientFor(QWindow* window);

}  // namespace plat
