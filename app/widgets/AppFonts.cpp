/*
 * Registers Qt font substitutions, so that text asking for one of these Chinese families is drawn
 * with a face found on this machine. A table row ties two names of one family to its faces in
 * order of preference, and the first installed one serves both names.
 */
#include "app/widgets/AppFonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QString>
#include <QStringList>

namespace {

struct Substitution {
    const char* names[2];
    const char* faces[3];
};

const Substitution kSubstitutions[] = {
    {{"微软雅黑", "Microsoft YaHei"}, {"Noto Sans CJK SC", "WenQuanYi Micro Hei", nullptr}},
    {{"黑体", "SimHei"}, {"Noto Sans CJK SC", "WenQuanYi Micro Hei", nullptr}},
    {{"宋体", "SimSun"}, {"Noto Serif CJK SC", "Noto Sans CJK SC", "WenQuanYi Micro Hei"}},
    {{"楷体", "KaiTi"}, {"AR PL UKai CN", "Noto Serif CJK SC", "Noto Sans CJK SC"}},
};

}  // namespace

void InstallFontSubstitutions() {
    const QStringList installed = QFontDatabase().families();
    for (const Substitution& entry : kSubstitutions) {
        QString target;
        for (const char* face : entry.faces) {
            // A row with fewer than three faces is filled up with nullptr, which is skipped before
            // a string is made of it.
            if (face && installed.contains(QString::fromUtf8(face))) {
                target = QString::fromUtf8(face);
                break;
            }
        }
        if (target.isEmpty()) continue;
        for (const char* name : entry.names) QFont::insertSubstitution(QString::fromUtf8(name), target);
    }
}
