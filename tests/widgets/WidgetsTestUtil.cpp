#include "WidgetsTestUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFont>
#include <QThread>
#include <QWindow>
#include <QtTest/QTest>

#include <cstdlib>

#include "app/shell/AppFonts.h"

QString TestTmpDir() {
    const char* tmp = std::getenv("LUMORA_TEST_TMP");
    QString dir = tmp ? QString::fromLocal8Bit(tmp) : QDir::tempPath() + QStringLiteral("/widgets-test");
    QDir().mkpath(dir);
    return dir;
}

QApplication* TestApp() {
    static QApplication* app = [] {
        const QString tmp = TestTmpDir();
        qputenv("XDG_DATA_HOME", (tmp + QStringLiteral("/data")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (tmp + QStringLiteral("/config")).toLocal8Bit());
        static int argc = 1;
        static char name[] = "widgets_test";
        static char* argv[] = {name, nullptr};
        auto* created = new QApplication(argc, argv);
        InstallFontSubstitutions();
        QApplication::setFont(QFont(QString::fromUtf8("微软雅黑"), 10));
        return created;
    }();
    return app;
}

bool ShowAndWait(QWidget* window) {
    window->show();
    return QTest::qWaitForWindowExposed(window, 10000);
}

namespace {
QPoint InWindow(QWidget* w, const QPoint& pos) { return w->mapTo(w->window(), pos); }
}  // namespace

void Press(QWidget* w, const QPoint& pos, Qt::MouseButton button) {
    QTest::mousePress(w->window()->windowHandle(), button, Qt::NoModifier, InWindow(w, pos));
}

void Release(QWidget* w, const QPoint& pos, Qt::MouseButton button) {
    QTest::mouseRelease(w->window()->windowHandle(), button, Qt::NoModifier, InWindow(w, pos));
}

void Click(QWidget* w, const QPoint& pos, Qt::MouseButton button) {
    Press(w, pos, button);
    Release(w, pos, button);
}

void MoveTo(QWidget* w, const QPoint& pos) {
    QTest::mouseMove(w->window()->windowHandle(), InWindow(w, pos));
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

QImage SaveScreen(QWidget* widget, const QString& name, const QRect& area) {
    const QString dir = TestTmpDir() + QStringLiteral("/../screens");
    QDir().mkpath(dir);
    const QImage image = widget->grab(area).toImage();
    image.save(dir + QStringLiteral("/") + name + QStringLiteral(".png"));
    return image;
}

QRgb PixelAt(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xffffff; }

void FlushDeferredDeletes() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}
