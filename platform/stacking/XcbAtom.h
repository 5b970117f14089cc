#pragma once

#include <cstdint>

struct xcb_connection_t;

namespace plat {

// The X atom of a name, interned on connection c; 0 (XCB_NONE) when the
// server gives no reply.
uint32_t InternAtom(xcb_connection_t* c, const char* name);

// Whether a window manager runs on the screen of root (an EWMH one: it names
// its check window).
bool WindowManagerRuns(xcb_connection_t* c, uint32_t root);

}  // namespace plat
