/*
 * Lets the platform's reply and a one-shot timer race for a shared flag, and hands the winner's
 * list to the callback. The reply is first posted to the application object's thread, so both
 * sides test the flag there.
 */
#include "app/portal/TeacherListRequest.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <memory>

#include "app/core/Log.h"
#include "app/portal/NetApi.h"

void RequestTeacherList(QObject* context, const std::string& userId, int limitMs,
                        std::function<void(const std::vector<TeacherInfo>&)> done) {
    // Whichever comes first, the answer or the bound, settles the request.
    auto settled = std::make_shared<std::atomic<bool>>(false);
    auto finish = std::make_shared<std::function<void(const std::vector<TeacherInfo>&)>>(std::move(done));
    QPointer<QObject> guard(context);
    auto api = std::make_shared<NetApi>();
    api->getTeacherMsg(userId, [guard, settled, finish](std::string code, std::string message,
                                                        const std::vector<TeacherInfo>& list) {
        std::vector<TeacherInfo> teachers;
        if (code == "10000") {
            teachers = list;
        } else {
            LogInfo("lumo - getTeacherMsg refused code=%s message=%s", code.c_str(), message.c_str());
        }
        QMetaObject::invokeMethod(
            qApp,
            [guard, settled, finish, teachers]() {
                // A dead context ends this before done can touch it. exchange returns the old
                // value, so only the first caller reads false and goes on.
                if (!guard || settled->exchange(true)) return;
                (*finish)(teachers);
            },
            Qt::QueuedConnection);
    });
    // With context as receiver, Qt drops the timer when context is destroyed, so no guard is
    // needed here.
    QTimer::singleShot(limitMs, context, [settled, finish, limitMs]() {
        if (settled->exchange(true)) return;
        LogWarn("lumo - getTeacherMsg no reply within %d ms", limitMs);
        (*finish)({});
    });
}
