#include "tests/support/Waits.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <thread>

namespace testsupport {

bool WaitFor(const std::function<bool()>& pred, int timeoutMs, int pollMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
    return true;
}

void Spin(int ms) { WaitFor([] { return false; }, ms); }

bool QuietFor(int ms, const std::function<bool()>& happened) {
    bool seen = false;
    WaitFor([&] {
        seen = seen || happened();
        return false;
    }, ms);
    return !seen && !happened();
}

void Settle() {
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) QGuiApplication::sync();
    QCoreApplication::processEvents();
}

bool WaitShown(QWidget* widget, int timeoutMs) {
    QWidget* window = widget->window();
    const bool shown = WaitFor([window] { return window->isVisible() && window->windowOpacity() > 0.99 &&
                                                 window->windowHandle() &&
                                                 window->windowHandle()->isExposed(); },
                               timeoutMs);
    Settle();
    return shown;
}

void FlushDeferredDeletes() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

void WhenShown(QWidget* target, std::function<void()> fn) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, target, fn]() {
        if (!target->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        fn();
    });
    timer->start(10);
}

void WhenModal(std::function<void(QWidget*)> fn) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, fn]() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        fn(modal);
    });
    timer->start(10);
}

}  // namespace testsupport
