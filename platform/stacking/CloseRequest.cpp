#include "platform/stacking/CloseRequest.h"

#include <QByteArray>
#include <QX11Info>

#include <xcb/xcb.h>

#include "platform/stacking/XcbAtom.h"

namespace plat {

bool IsCloseRequest(const QByteArray& eventType, void* message) { return CloseRequestWindow(eventType, message) != 0; }

unsigned long CloseRequestWindow(const QByteArray& eventType, void* message) {
    if (eventType != "xcb_generic_event_t" || !message || !QX11Info::isPlatformX11()) return 0;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The high bit marks an event sent by another client, as managers send it.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return 0;
    const auto* client = static_cast<const xcb_client_message_event_t*>(message);
    if (client->format != 32) return 0;
    // Looked up on the first client message; atoms live as long as the server.
    static const xcb_atom_t protocols = InternAtom(QX11Info::connection(), "WM_PROTOCOLS");
    static const xcb_atom_t deleteWindow = InternAtom(QX11Info::connection(), "WM_DELETE_WINDOW");
    const bool request = protocols != XCB_NONE && client->type == protocols && client->data.data32[0] == deleteWindow;
    return request ? client->window : 0;
}

}  // namespace plat
