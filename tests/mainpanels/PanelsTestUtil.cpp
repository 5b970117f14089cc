/*
 * Gives the panel tests one QApplication, built on the first TestApp() call after the XDG folders
 * are redirected into the test folder, so nothing reads the user's own data. That function-local
 * static is shared by the whole process and never deleted. The other helpers drain pending
 * deletions and write screenshots beside the test folder.
 */
#include "PanelsTestUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QPixmap>

#include <cstdlib>

#include "app/shell/AppFonts.h"

QString TestTmpDir() {
    const char* tmp = std::getenv("LUMORA_TEST_TMP");
    QString dir = tmp ? QString::fromLocal8Bit(tmp) : QDir::tempPath() + QStringLiteral("/mainpanels-test");
    QDir().mkpath(dir);
    return dir;
}

QApplication* TestApp() {
    static QApplication* app = [] {
        const QString tmp = TestTmpDir();
        qputenv("XDG_DATA_HOME", (tmp + QStringLiteral("/data")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (tmp + QStringLiteral("/config")).toLocal8Bit());
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
            qputenv("XDG_RUNTIME_DIR", (tmp + QStringLiteral("/run")).toLocal8Bit());
            QDir().mkpath(tmp + QStringLiteral("/run"));
        }
        // QApplication keeps references to argc and argv, so they must live as long as it does.
        static int argc = 1;
        static char name[] = "mainpanels_test";
        static char* argv[] = {name, nullptr};
        auto* created = new QApplication(argc, argv);
        InstallFontSubstitutions();
        QApplication::setFont(QFont(QString::fromUtf8("微软雅黑"), 10));
        return created;
    }();
    return app;
}

void FlushDeferredDeletes() {
    // Running events can post further deletions, so a few rounds are made instead of one.
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

QImage SaveScreen(QWidget* widget, const QString& name) {
    const QString dir = TestTmpDir() + QStringLiteral("/../screens");
    QDir().mkpath(dir);
    const QImage image = widget->grab().toImage();
    image.save(dir + QStringLiteral("/") + name + QStringLiteral(".png"));
    return image;
}
