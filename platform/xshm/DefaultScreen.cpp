/*
 * Reads the default screen's size and root depth over a short-lived Xlib connection, writing the
 * result only once that connection has opened.
 */
#include "platform/xshm/DefaultScreen.h"

#include <X11/Xlib.h>

namespace xshm {

bool QueryDefaultScreen(DefaultScreenInfo* info) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const int screen = DefaultScreen(display);
    info->width = DisplayWidth(display, screen);
    info->height = DisplayHeight(display, screen);
    info->depth = DefaultDepth(display, screen);
    XCloseDisplay(display);
    return true;
}

}  // namespace xshm
