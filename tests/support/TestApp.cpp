#include "tests/support/TestApp.h"

#include <QDir>
#include <QFont>

#include <cerrno>
#include <cstdlib>

#include "app/widgets/AppFonts.h"

namespace testsupport {

QString TestTmpDir() {
    const char* tmp = std::getenv("LUMORA_TEST_TMP");
    const QString dir = tmp && *tmp ? QString::fromLocal8Bit(tmp)
                                    : QDir::tempPath() + QLatin1Char('/') +
                                          QString::fromLocal8Bit(program_invocation_short_name);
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
        static int argc = 1;
        static char* argv[] = {program_invocation_short_name, nullptr};
        auto* created = new QApplication(argc, argv);
        InstallFontSubstitutions();
        QApplication::setFont(QFont(QString::fromUtf8("微软雅黑"), 10));
        return created;
    }();
    return app;
}

}  // namespace testsupport
