/*
 * Queues a task on the application object's thread, even when called from that thread.
 */
#include "app/portal/GuiPost.h"

#include <QCoreApplication>
#include <QMetaObject>

bool PostToGuiThread(std::function<void()> task) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !task) return false;
    return QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
}
