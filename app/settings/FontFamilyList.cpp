/*
 * Turns a font index into a family name; an index outside the table, such as -1 or 4, becomes 0
 * and gives SimHei.
 */
#include "app/settings/FontFamilyList.h"

const QStringList g_fontNameList = {QString::fromUtf8("黑体"), QString::fromUtf8("宋体"),
                                    QString::fromUtf8("微软雅黑"), QString::fromUtf8("楷体")};

// Same order and length as g_fontNameList; MarkFontType takes its range from this list alone.
const QStringList g_fontFamilyList = {QStringLiteral("SimHei"), QStringLiteral("SimSun"),
                                      QStringLiteral("Microsoft YaHei"), QStringLiteral("KaiTi")};

int MarkFontType(int fontType) {
    return fontType >= 0 && fontType < g_fontFamilyList.size() ? fontType : 0;
}

QString MarkFontFamily(int fontType) { return g_fontFamilyList.at(MarkFontType(fontType)); }
