/*
 * Builds the data folder path for both rules on top of the local app data folder; they differ only
 * in the base they give MakerFolderBelow().
 */
#include "app/core/DataFolder.h"

#include <QCoreApplication>

#include "platform/folders/KnownFolders.h"
#include "platform/sys/SysInfo.h"

namespace {

// Before a QCoreApplication exists, the executable's file name stands in for the application name.
QString ApplicationName() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationName();
    return QString::fromStdString(plat::ExeFileName());
}

QString MakerFolderBelow(const QString& base) {
    const QString maker = base + QStringLiteral("/Zentro");
    if (!plat::DirExists(maker.toStdString()) && !plat::MakeDirs(maker.toStdString())) return QString();
    const QString program = maker + QStringLiteral("/Lumora");
    if (!plat::DirExists(program.toStdString())) plat::MakeDirs(program.toStdString());
    return program;
}

}  // namespace

QString GetDataDirRuleA() {
    return MakerFolderBelow(QString::fromStdString(plat::LocalAppDataDir()));
}

QString GetDataDirRuleB() {
    QString base = QString::fromStdString(plat::LocalAppDataDir());
    const QString name = ApplicationName();
    // An application named "Demo" gets <local app data>/Demo/Zentro/Lumora.
    if (!name.isEmpty() && name != QStringLiteral("Lumora")) base += QLatin1Char('/') + name;
    return MakerFolderBelow(base);
}
