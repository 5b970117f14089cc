#pragma once

// Messages a window manager sends, from an X connection of their own. A
// round trip through another program's X connection: the window manager's
// ping (_NET_WM_PING) sent to one of its windows and its answer awaited.
// Once the answer is back, the program has handled every X event that came
// before and the X server every request it made before answering, so
// whatever it was about to show is on the screen by then: the marker after
// which "nothing appeared" holds.

namespace testsupport {

// window is a top-level window of the other program. False when no answer
// came within timeoutMs.
bool PingWindow(unsigned long window, int timeoutMs);

// Asks window to close as a window manager does for its close button or
// Alt+F4: WM_DELETE_WINDOW of WM_PROTOCOLS. False when it could not be sent.
bool RequestClose(unsigned long window);

}  // namespace testsupport
