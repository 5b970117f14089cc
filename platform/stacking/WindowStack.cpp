/*
 * Restacks windows and rewrites their transient hint with X requests sent on Qt's connection.
 * Whether a window manager runs is asked anew at each raise, since that decides between a message
 * to the manager and a direct configure request.
 */
#include "platform/stacking/WindowStack.h"

#include <QGuiApplication>
#include <QWindow>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include "platform/stacking/XcbAtom.h"

namespace plat {

namespace {

// Whether a window manager runs that takes restack requests.
bool ManagerRestacks(xcb_connection_t* c, xcb_window_t root) {
    if (!WindowManagerRuns(c, root)) return false;
    const xcb_atom_t supported = InternAtom(c, "_NET_SUPPORTED");
    const xcb_atom_t restack = InternAtom(c, "_NET_RESTACK_WINDOW");
    xcb_get_property_reply_t* list =
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, supported, XCB_ATOM_ATOM, 0, 1024), nullptr);
    // Stays false when the server gives no reply, so the caller then restacks the window itself.
    bool found = false;
    if (list) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(list));
        const int n = xcb_get_property_value_length(list) / 4;
        for (int i = 0; i < n && !found; ++i) found = atoms[i] == restack;
    }
    std::free(list);
    return found;
}

// Sends a client message about window to the window manager on root.
void SendToManager(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                   const uint32_t (&data)[5]) {
    // Zeroed first, so that the fields not set below go out as 0.
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::memcpy(event.data.data32, data, sizeof data);
    // The redirect mask on the root window reaches the window manager, the one client that may
    // select it there.
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

}  // namespace

void RaiseWindow(QWindow* window, bool keepAbove) {
    if (!window) return;
    // The handle is tested before winId(), which would create the native window as a side effect.
    if (!QX11Info::isPlatformX11() || !window->handle()) {
        window->raise();
        return;
    }
    xcb_connection_t* c = QX11Info::connection();
    const xcb_window_t root = QX11Info::appRootWindow();
    const xcb_window_t id = xcb_window_t(window->winId());
    const Qt::WindowType type = window->type();
    const bool unmanaged = type == Qt::Popup || type == Qt::ToolTip ||
                           (window->flags() & Qt::X11BypassWindowManagerHint);
    if (!unmanaged && ManagerRestacks(c, root)) {
        // The layer goes first: the server keeps the order of one connection's requests, so the
        // restack already applies within the stays-on-top layer.
        if (keepAbove) {
            SendToManager(c, root, id, InternAtom(c, "_NET_WM_STATE"),
                          {1 /* add */, InternAtom(c, "_NET_WM_STATE_ABOVE"), 0, 2 /* source: a pager */, 0});
        }
        SendToManager(c, root, id, InternAtom(c, "_NET_RESTACK_WINDOW"),
                      {2 /* source: a pager */, XCB_NONE, XCB_STACK_MODE_ABOVE, 0, 0});
    } else {
        // With no sibling named, the window goes above all its siblings.
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c, id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    }
    // xcb only queues requests; without the flush they could wait until something else is sent.
    xcb_flush(c);
}

void RaiseStaysOnTop(QWindow* window) {
    if (!window) return;
    if (!QX11Info::isPlatformX11() || !window->handle()) {
        window->raise();
        return;
    }
    xcb_connection_t* c = QX11Info::connection();
    if (WindowManagerRuns(c, QX11Info::appRootWindow())) return;
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, xcb_window_t(window->winId()), XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_flush(c);
}

void RestateTransientFor(QWindow* window) {
    if (!window || !QX11Info::isPlatformX11() || !window->handle()) return;
    QWindow* parent = window->transientParent();
    if (!parent || !parent->handle()) return;
    xcb_connection_t* c = QX11Info::connection();
    const xcb_window_t owner = xcb_window_t(parent->winId());
    // Replace mode leaves exactly one owner in the property, whatever it held before.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), XCB_ATOM_WM_TRANSIENT_FOR,
                        XCB_ATOM_WINDOW, 32, 1, &owner);
    xcb_flush(c);
}

}  // namespace plat
