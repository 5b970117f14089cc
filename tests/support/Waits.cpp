#include "tests/support/Waits.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace testsupport {

namespace {

// Answers armed and not given yet. One never given (its window did not come)
// ends with the test that armed it: it must not answer the next test's
// window, nor write to captures that the test's end left dangling.
std::vector<QPointer<QTimer>>& Pending() {
    static std::vector<QPointer<QTimer>> pending;
    return pending;
}

class DropAnswersAtTestEnd : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { DropAnswers(); }
};

// Polls ready every 10 ms; once it gives a widget, stops and runs answer
// with it.
void Arm(std::function<QWidget*()> ready, std::function<void(QWidget*)> answer) {
    static const bool listening = [] {
        ::testing::UnitTest::GetInstance()->listeners().Append(new DropAnswersAtTestEnd);
        return true;
    }();
    (void)listening;
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, ready, answer]() {
        QWidget* widget = ready();
        if (!widget) return;
        // Stopped first: the answer may run a nested event loop.
        timer->stop();
        timer->deleteLater();
        answer(widget);
    });
    Pending().erase(std::remove_if(Pending().begin(), Pending().end(), [](const QPointer<QTimer>& t) { return t.isNull(); }),
                    Pending().end());
    Pending().push_back(timer);
    timer->start(10);
}

}  // namespace

bool WaitFor(const std::function<bool()>& pred, int timeoutMs, int pollMs) {
    return WaitUntil([&pred] {
        if (pred()) return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return false;
    }, timeoutMs, pollMs);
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
    if (!shown) {
        // Which of them was missing, for the failure that follows.
        std::fprintf(stderr, "WaitShown: %s not shown in %d ms: visible %d, opacity %.2f, exposed %d\n",
                     window->metaObject()->className(), timeoutMs, int(window->isVisible()),
                     window->windowOpacity(), int(window->windowHandle() && window->windowHandle()->isExposed()));
    }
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
    Arm([target]() -> QWidget* { return target->isVisible() ? target : nullptr; }, [fn](QWidget*) { fn(); });
}

void WhenModal(std::function<void(QWidget*)> fn) {
    Arm([]() -> QWidget* {
            QWidget* modal = QApplication::activeModalWidget();
            return modal && modal->isVisible() ? modal : nullptr;
        },
        std::move(fn));
}

void DropAnswers() {
    for (const QPointer<QTimer>& timer : Pending()) {
        if (!timer || !timer->isActive()) continue;
        timer->stop();
        timer->deleteLater();
    }
    Pending().clear();
}

}  // namespace testsupport
