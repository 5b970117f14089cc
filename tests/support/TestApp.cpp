/*
 * Builds the one QApplication of a test process, after moving its user folders into the scratch
 * folder. The static in TestApp makes the first call do the work and later calls return the same
 * pointer.
 */
#include "tests/support/TestApp.h"

#include <QDir>
#include <QFile>
#include <QFont>

#include <cerrno>

#include "app/widgets/AppFonts.h"
#include "tests/support/Scratch.h"

namespace testsupport {

QString TestTmpDir() { return QString::fromLocal8Bit(ScratchRoot().c_str()); }

QApplication* TestApp() {
    static QApplication* app = [] {
        const QString tmp = TestTmpDir();
        // Set before the QApplication exists, so that it starts with the test's folders and not
        // the user's own.
        qputenv("XDG_DATA_HOME", (tmp + QStringLiteral("/data")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (tmp + QStringLiteral("/config")).toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", (tmp + QStringLiteral("/run")).toLocal8Bit());
        QDir().mkpath(tmp + QStringLiteral("/run"));
        // As a login's own runtime folder is: Qt warns of any other.
        QFile::setPermissions(tmp + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // QApplication keeps references to argc and argv, so both must outlive this lambda.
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
