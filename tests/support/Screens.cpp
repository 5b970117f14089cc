/*
 * Writes widget grabs and shots of the whole X screen as PNG files to a folder shared by the test
 * programs.
 */
#include "tests/support/Screens.h"

#include <QDir>
#include <QPixmap>
#include <QProcess>
#include <QWidget>

#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"

namespace testsupport {

namespace {

QString ScreenPath(const QString& name) {
    return QDir(ScreensDir()).absoluteFilePath(name + QStringLiteral(".png"));
}

}  // namespace

QString ScreensDir() {
    // A scratch folder /tmp/a gives /tmp/screens: cleanPath folds the ".." as text.
    const QString dir = QDir::cleanPath(TestTmpDir() + QStringLiteral("/../screens"));
    QDir().mkpath(dir);
    return dir;
}

QImage SaveScreen(QWidget* widget, const QString& name) {
    const QImage image = widget->grab().toImage();
    image.save(ScreenPath(name));
    return image;
}

bool SaveRootScreen(const QString& name) {
    // The call to import blocks this process until the shot is taken, so pending events are served
    // first.
    Settle();
    return QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                         ScreenPath(name)}) == 0;
}

}  // namespace testsupport
