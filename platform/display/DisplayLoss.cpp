/*
 * Hooks the toolkit's message stream and uses each message as a cue to test the X connection. A
 * message is first passed on, then a broken connection seen on the GUI thread fires the stored
 * handler once.
 */
#include "platform/display/DisplayLoss.h"

#include <QCoreApplication>
#include <QThread>
#include <QX11Info>
#include <QtGlobal>

#include <xcb/xcb.h>

#include <atomic>
#include <cstdio>

namespace plat {

namespace {

std::atomic<DisplayLostHandler> g_handler{nullptr};
std::atomic<bool> g_lost{false};
QtMessageHandler g_previous = nullptr;

bool OnGuiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void OnMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (g_previous) {
        g_previous(type, context, text);
    } else {
        const QByteArray line = qFormatLogMessage(type, context, text).toLocal8Bit();
        std::fprintf(stderr, "%s\n", line.constData());
        std::fflush(stderr);
    }
    // The toolkit warns of a broken connection on the GUI thread right
    // before it exits; a message of another thread is only passed on.
    if (!OnGuiThread() || !QX11Info::isPlatformX11()) return;
    xcb_connection_t* conn = QX11Info::connection();
    if (!conn || xcb_connection_has_error(conn) == 0) return;
    const DisplayLostHandler handler = g_handler.load();
    // The handler is tested first, so a loss seen while none is set does not use up the single
    // shot.
    if (handler && !g_lost.exchange(true)) handler();
}

}  // namespace

void WatchDisplayLoss(DisplayLostHandler handler) {
    g_handler.store(handler);
    // Installed once per process: a second install would return OnMessage itself as g_previous,
    // and it would then call itself without end.
    static const bool installed = [] {
        g_previous = qInstallMessageHandler(&OnMessage);
        return true;
    }();
    (void)installed;
}

}  // namespace plat
