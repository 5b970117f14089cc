/*
 * Prepares the surroundings of the window tests and gives them helpers for modal dialogs, deferred
 * deletions and screenshots. TestApp comes before any widget: it points the XDG folders below the
 * test folder, then builds the one QApplication.
 */
#include "MainwinTestUtil.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPixmap>

#include <cstdlib>

#include "app/shell/AppFonts.h"

QString TestTmpDir() {
    const char* tmp = std::getenv("LUMORA_TEST_TMP");
    QString dir = tmp ? QString::fromLocal8Bit(tmp) : QDir::tempPath() + QStringLiteral("/mainwin-test");
    QDir().mkpath(dir);
    return dir;
}

QApplication* TestApp() {
    static QApplication* app = [] {
        const QString tmp = TestTmpDir();
        qputenv("XDG_DATA_HOME", (tmp + QStringLiteral("/data")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (tmp + QStringLiteral("/config")).toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", (tmp + QStringLiteral("/run")).toLocal8Bit());
        QDir().mkpath(tmp + QStringLiteral("/run"));
        // QApplication keeps references to argc and argv, so both are static and outlive this
        // lambda.
        static int argc = 1;
        static char name[] = "mainwin_test";
        static char* argv[] = {name, nullptr};
        auto* created = new QApplication(argc, argv);
        InstallFontSubstitutions();
        QApplication::setFont(QFont(QString::fromUtf8("微软雅黑"), 10));
        return created;
    }();
    return app;
}

void FlushDeferredDeletes() {
    // Several rounds, because a destructor or event handler can defer further deletions.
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
        // Stopped before fn runs, so an event loop inside fn cannot fire it again. Until a modal
        // appears the timer keeps polling, so what fn captures must live that long.
        timer->stop();
        timer->deleteLater();
        fn(modal);
    });
    timer->start(10);
}

QImage SaveScreen(QWidget* widget, const QString& name) {
    const QString dir = TestTmpDir() + QStringLiteral("/../screens");
    QDir().mkpath(dir);
    const QImage image = widget->grab().toImage();
    image.save(dir + QStringLiteral("/") + name + QStringLiteral(".png"));
    return image;
}
