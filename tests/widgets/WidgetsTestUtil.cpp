/*
 * Drives widgets the way a window system would: positions given in a widget's coordinates are
 * translated to its top-level window, and QTest sends the event to that window's handle. Show the
 * window first, usually with ShowAndWait, because the handle is null until a native window exists.
 */
#include "WidgetsTestUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QWindow>
#include <QtTest/QTest>

#include "tests/support/Waits.h"



bool ShowAndWait(QWidget* window) {
    window->show();
    return QTest::qWaitForWindowExposed(window, 10000);
}

namespace {
// For a child placed at (10, 20) in the window, pos (3, 4) becomes (13, 24).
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

bool WaitFor(const std::function<bool()>& done, int timeoutMs) { return testsupport::WaitFor(done, timeoutMs); }

QImage SaveScreen(QWidget* widget, const QString& name, const QRect& area) {
    const QString dir = TestTmpDir() + QStringLiteral("/../screens");
    QDir().mkpath(dir);
    const QImage image = widget->grab(area).toImage();
    image.save(dir + QStringLiteral("/") + name + QStringLiteral(".png"));
    return image;
}

// Drops the alpha byte, so 0xff336699 compares equal to a plain 0x336699.
QRgb PixelAt(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xffffff; }

void FlushDeferredDeletes() { testsupport::FlushDeferredDeletes(); }
