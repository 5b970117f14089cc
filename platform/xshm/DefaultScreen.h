#pragma once

// The size and depth of the default screen of $DISPLAY, over Xlib, for the
// system checker. Any thread: each call opens a connection of its own.

namespace xshm {

struct DefaultScreenInfo {
    int width = 0;  // pixels
    int height = 0;
    int depth = 0;  // bits per pixel of the root window
};

// Opens $DISPLAY, reads its default screen and closes again. False, *info
// untouched, when no X server can be reached. Blocks for as long as the
// server takes to answer: a caller that must not hang bounds it itself.
bool QueryDefaultScreen(DefaultScreenInfo* info);

}  // namespace xshm
