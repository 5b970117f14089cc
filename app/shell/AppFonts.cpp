#include "app/shell/AppFonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QString>
#include <QStringList>

void InstallFontSubstitutions() {
    // Noto Sans CJK SC has the Chinese forms; WenQuanYi is the small fallback.
    const QStringList installed = QFontDatabase().families();
    QString target;
    for (const char* family : {"Noto Sans CJK SC", "WenQuanYi Micro Hei"}) {
        if (installed.contains(QString::fromUtf8(family))) {
            target = QString::fromUtf8(family);
            break;
        }
    }
    if (target.isEmpty()) return;
    for (const char* name : {"微软雅黑", "Microsoft YaHei", "宋体", "SimSun"}) {
        QFont::insertSubstitution(QString::fromUtf8(name), target);
    }
}
