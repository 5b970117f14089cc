/*
 * Installs one application-wide native event filter that swallows an X11 MapNotify when the window
 * it names belongs to a QWindow Qt holds as not visible. Other events, and notices for visible or
 * foreign windows, pass on to Qt unchanged.
 */
#include "platform/stacking/HiddenMapNotice.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>
#include <QX11Info>

#include <xcb/xcb.h>

#include "platform/log/PlatformLog.h"

namespace plat {

namespace {

class HiddenMapFilter : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, long*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The mask drops the bit that marks events sent by another client, so those match too.
        if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY) return false;
        const auto* map = static_cast<const xcb_map_notify_event_t*>(message);
        // Qt acts on a window's own notice only.
        if (map->event != map->window) return false;
        for (QWindow* window : QGuiApplication::allWindows()) {
            // handle() first: winId() would make a platform window.
            if (!window->handle() || xcb_window_t(window->winId()) != map->window) continue;
            if (window->isVisible()) return false;
            PlatformLog(LogLevel::kInfo, "stacking - MapNotify of hidden window 0x%x ignored", map->window);
            return true;
        }
        return false;
    }
};

}  // namespace

void IgnoreMapsOfHiddenWindows() {
    static bool installed = false;
    if (installed || !QCoreApplication::instance() || !QX11Info::isPlatformX11() || !QX11Info::connection())
        return;
    // Set only once the checks pass, so a call made before the application object exists doesn't
    // use up the single installation.
    installed = true;
    // Lives as long as the application's connection.
    QCoreApplication::instance()->installNativeEventFilter(new HiddenMapFilter);
}

}  // namespace plat
