#pragma once

// Qt asks the X server about windows of other clients as well as its own: the
// window manager's frame around each top-level window, when it works out the
// frame's margins. A frame goes whenever the window manager unframes a
// window (it hides, it closes), so a question about it may come too late, and
// Qt prints the server's answer, BadWindow, on the console. Such an error says
// nothing about the program: it is taken out of the application's events. An
// error about a window of the program's own still goes to Qt.

#include <cstdint>

namespace plat {

// Whether an X error (its code and resource) is one about another client's
// window that is gone; resourceBase and resourceMask: the connection's
// resource-id base and mask from its setup.
bool IsGoneForeignWindowError(uint8_t errorCode, uint32_t resourceId, uint32_t resourceBase,
                              uint32_t resourceMask);

// Takes such errors out of the application's X events from now on; once per
// application, a no-op outside X11.
void QuietGoneForeignWindows();

}  // namespace plat
