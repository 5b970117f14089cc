/*
 * Gives the recording-control tests one shared application and the means to drive it from plain
 * test code. RecTestApp points the XDG folders into the scratch folder before it makes the
 * QApplication, so tests call it before they make any widget. No event loop runs for good here:
 * WaitFor turns the queue over in short slices, and Spin is the same wait with a condition that
 * never holds. SaveGrab builds on the same scratch folder.
 */
#include "RecControlTestUtil.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPixmap>
#include <QProcess>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/shell/AppFonts.h"

QString RecTestTmpDir() {
    const char* tmp = std::getenv("LUMORA_TEST_TMP");
    QString dir = tmp ? QString::fromLocal8Bit(tmp) : QDir::tempPath() + QStringLiteral("/reccontrol-test");
    QDir().mkpath(dir);
    return dir;
}

QApplication* RecTestApp() {
    static QApplication* app = [] {
        const QString tmp = RecTestTmpDir();
        qputenv("XDG_DATA_HOME", (tmp + QStringLiteral("/data")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (tmp + QStringLiteral("/config")).toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", (tmp + QStringLiteral("/run")).toLocal8Bit());
        QDir().mkpath(tmp + QStringLiteral("/run"));
        // QApplication keeps a reference to argc and to the argv array, so both are static and
        // outlive this lambda.
        static int argc = 1;
        static char name[] = "reccontrol_test";
        static char* argv[] = {name, nullptr};
        auto* created = new QApplication(argc, argv);
        InstallFontSubstitutions();
        QApplication::setFont(QFont(QString::fromUtf8("微软雅黑"), 10));
        return created;
    }();
    return app;
}

bool WaitFor(const std::function<bool()>& pred, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // timeout of 0.
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void Spin(int ms) { WaitFor([] { return false; }, ms); }

void FlushDeferred() {
    // processEvents called outside an event loop can leave deferred deletes waiting, so they are
    // sent by type; the further rounds catch deletions that a destructor or handler posts in turn.
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

void WhenModal(std::function<void(QWidget*)> fn) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, fn]() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        // Stopped before fn runs: fn may serve events itself, and another tick would then call it
        // a second time.
        timer->stop();
        timer->deleteLater();
        fn(modal);
    });
    timer->start(10);
}

int Xdotool(const QStringList& args) { return QProcess::execute(QStringLiteral("xdotool"), args); }

QString SaveGrab(QWidget* widget, const QString& name) {
    const QString dir = RecTestTmpDir() + QStringLiteral("/../screens");
    QDir().mkpath(dir);
    const QString path = QDir(dir).absoluteFilePath(name + QStringLiteral(".png"));
    widget->grab().save(path);
    return path;
}
