#pragma once

// The window under a point of the X screen, as the window-from-point query of
// the area selector needs it: the topmost viewable top-level window (a child of
// the root: a window manager's frame, or the client window itself without one)
// that contains the point. Root coordinates in the server's own pixels.
//
// GUI thread only (uses the application's X connection).

#include <cstdint>

namespace hotkey {

// Edges as the selector keeps them: right and bottom one past the last pixel.
struct WindowEdges {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// Finds the window at (x, y), passing over the top-level window that holds
// skipWindow (the caller's own window; 0 for none), and stores its outer edges
// (border included). The root window's edges when no other window is there.
// False when the application does not run on an X display.
bool TopLevelWindowAt(int x, int y, uintptr_t skipWindow, WindowEdges* edges);

}  // namespace hotkey
