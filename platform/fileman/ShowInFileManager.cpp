/*
 * Asks the desktop's file manager over D-Bus to select files, and opens the plain folder when that
 * is impossible or fails. The call is asynchronous, so an error reply or timeout triggers the
 * fallback later, from the event loop.
 */
#include "platform/fileman/ShowInFileManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QUrl>

namespace plat {

namespace {

constexpr int kShowItemsTimeoutMs = 5000;

void OpenFolder(const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); }

}  // namespace

void ShowInFileManager(const QString& folder, const QStringList& files) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (files.isEmpty() || !bus.isConnected()) {
        OpenFolder(folder);
        return;
    }
    QStringList uris;
    for (const QString& file : files) uris << QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                       QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kShowItemsTimeoutMs));
    // The folder is captured by value because this function has returned by then. The watcher has
    // no parent and frees itself, deferred since it is still emitting its signal.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [folder](QDBusPendingCallWatcher* done) {
        if (QDBusPendingReply<>(*done).isError()) OpenFolder(folder);
        done->deleteLater();
    });
}

}  // namespace plat
