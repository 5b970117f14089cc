/*
 * Two blocking queries for the stacking code, in which a missing reply counts as a plain no.
 */
#include "platform/stacking/XcbAtom.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace plat {

uint32_t InternAtom(xcb_connection_t* c, const char* name) {
    // The 0 makes the server create an unknown atom, so XCB_NONE means a failed request, not an
    // unused name.
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

bool WindowManagerRuns(xcb_connection_t* c, uint32_t root) {
    const xcb_atom_t check = InternAtom(c, "_NET_SUPPORTING_WM_CHECK");
    xcb_get_property_reply_t* owner =
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool running = owner && xcb_get_property_value_length(owner) == 4;
    std::free(owner);
    return running;
}

}  // namespace plat
