/*
 * Answers whether a compositing manager owns the selection of the application's X11 screen, and
 * passes changes to registered callbacks. Both public functions go through one watcher, created on
 * first use, which asks the X server for the owner and then follows it through XFixes notices that
 * reach it as a native event filter. Without a watcher the answer is true and callbacks are
 * dropped.
 */
#include "platform/compositor/Compositor.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QX11Info>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace plat {

namespace {

// The selection of the application's screen, followed through XFixes owner
// notices delivered to a window of our own, so Qt's selections stay untouched.
class CompositorWatcher : public QAbstractNativeEventFilter {
public:
    static CompositorWatcher* Instance() {
        // Create runs once and a null result is kept too, so a first call made before the X
        // connection exists would settle the answer for good.
        static CompositorWatcher* watcher = Create();  // lives as long as the application's connection
        return watcher;
    }

    bool Running() const { return m_running; }
    // A new listener is not told the present state, only later changes. Nothing removes it, so
    // whatever it captures must live as long as the application.
    void Add(std::function<void(bool)> onChange) { m_listeners.push_back(std::move(onChange)); }

    bool nativeEventFilter(const QByteArray& type, void* message, long*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The server assigns XFixes event numbers at run time, hence the added base. The mask
        // drops the top bit, which marks events sent by another client.
        if ((event->response_type & 0x7f) != m_xfixesEvent + XCB_XFIXES_SELECTION_NOTIFY) return false;
        const auto* notice = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
        if (notice->selection != m_selection || notice->window != m_window) return false;
        // Loss shows up either as a new owner of none or as the owner's window or client going
        // away, which are the other two subtypes.
        const bool running = notice->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER &&
                             notice->owner != XCB_NONE;
        // When one manager replaces another directly, the state stays true and no listener is
        // called.
        if (running != m_running) {
            // The state changes at once but listeners run later. After a quick stop and start they
            // get false, then true, while Running() may already say true for both.
            m_running = running;
            // Listeners change windows: not while Qt is inside its event handling.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [this, running] {
                    for (const auto& listener : m_listeners) listener(running);
                },
                Qt::QueuedConnection);
        }
        // The event is not consumed, so Qt still handles it.
        return false;
    }

private:
    static CompositorWatcher* Create() {
        if (!QX11Info::isPlatformX11() || !QX11Info::connection()) return nullptr;
        auto* watcher = new CompositorWatcher;
        if (!watcher->Start()) {
            delete watcher;
            return nullptr;
        }
        // Installed only once Start has succeeded, so the filter works with a known selection. Qt
        // does not take ownership of it.
        QCoreApplication::instance()->installNativeEventFilter(watcher);
        return watcher;
    }

    // Fails only when the atom cannot be had.
    bool Start() {
        xcb_connection_t* connection = QX11Info::connection();
        // Screen 0 gives "_NET_WM_CM_S0". The 0 passed to xcb_intern_atom creates a missing atom,
        // so the selection can be followed before any manager has run.
        const std::string name = "_NET_WM_CM_S" + std::to_string(QX11Info::appScreen());
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
        if (!atom) return false;
        m_selection = atom->atom;
        std::free(atom);

        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, m_selection), nullptr);
        m_running = owner && owner->owner != XCB_NONE;
        std::free(owner);

        // This data belongs to the connection and must not be freed, unlike the replies around it.
        const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
        if (!xfixes || !xfixes->present) return true;  // the state at start, not followed
        // XFixes requires the version exchange before its other requests; the reply itself is not
        // needed.
        std::free(xcb_xfixes_query_version_reply(
            connection, xcb_xfixes_query_version(connection, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
            nullptr));
        m_xfixesEvent = xfixes->first_event;
        m_window = xcb_generate_id(connection);
        // Never mapped: it exists only as the address for the notices.
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, m_window, QX11Info::appRootWindow(), -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_xfixes_select_selection_input(connection, m_window, m_selection,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        // The owner may have changed between the query and the selection.
        owner = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, m_selection), nullptr);
        m_running = owner && owner->owner != XCB_NONE;
        std::free(owner);
        return true;
    }

    xcb_atom_t m_selection = XCB_NONE;
    xcb_window_t m_window = XCB_NONE;
    uint8_t m_xfixesEvent = 0;
    bool m_running = true;
    std::vector<std::function<void(bool)>> m_listeners;
};

}  // namespace

bool CompositorRunning() {
    CompositorWatcher* watcher = CompositorWatcher::Instance();
    return !watcher || watcher->Running();
}

void WatchCompositor(std::function<void(bool)> onChange) {
    if (CompositorWatcher* watcher = CompositorWatcher::Instance()) watcher->Add(std::move(onChange));
}

}  // namespace plat
