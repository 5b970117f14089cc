/*
 * Asks the X server, in blocking round trips on Qt's own connection, whether the user could bring
 * back a minimised window. Nothing is cached, so a panel or tray that starts or quits later
 * changes the next answer. The window manager and the tray selection are asked about first; only
 * when there is no tray are the client windows walked, at one round trip each.
 */
#include "platform/stacking/TaskBar.h"

#include <QByteArray>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>

#include "platform/stacking/XcbAtom.h"

namespace plat {

namespace {

// Whether a system tray manager owns the tray selection of the screen.
bool TrayRuns(xcb_connection_t* c) {
    // The selection is named per screen: screen 0 gives _NET_SYSTEM_TRAY_S0.
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(QX11Info::appScreen());
    const xcb_atom_t selection = InternAtom(c, name.constData());
    if (selection == XCB_NONE) return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool owned = owner && owner->owner != XCB_NONE;
    std::free(owner);
    return owned;
}

// Whether one of the window manager's clients is a dock (a panel, a task bar).
bool DockShown(xcb_connection_t* c, xcb_window_t root) {
    const xcb_atom_t clients = InternAtom(c, "_NET_CLIENT_LIST");
    const xcb_atom_t type = InternAtom(c, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t dock = InternAtom(c, "_NET_WM_WINDOW_TYPE_DOCK");
    xcb_get_property_reply_t* list =
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, clients, XCB_ATOM_WINDOW, 0, 4096), nullptr);
    if (!list) return false;
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list));
    // The length is in bytes and a window id takes four, so 12 bytes are 3 windows; a missing
    // property has length 0 and skips the loop.
    const int n = xcb_get_property_value_length(list) / 4;
    bool found = false;
    for (int i = 0; i < n && !found; ++i) {
        xcb_get_property_reply_t* types =
            xcb_get_property_reply(c, xcb_get_property(c, 0, windows[i], type, XCB_ATOM_ATOM, 0, 32), nullptr);
        // A client may be gone since the list was read; it then gives no reply.
        if (!types) continue;
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(types));
        const int m = xcb_get_property_value_length(types) / 4;
        for (int j = 0; j < m && !found; ++j) found = atoms[j] == dock;
        std::free(types);
    }
    std::free(list);
    return found;
}

}  // namespace

bool MinimisedWindowsReachable() {
    if (!QX11Info::isPlatformX11()) return true;
    xcb_connection_t* c = QX11Info::connection();
    const xcb_window_t root = QX11Info::appRootWindow();
    return WindowManagerRuns(c, root) && (TrayRuns(c) || DockShown(c, root));
}

}  // namespace plat
