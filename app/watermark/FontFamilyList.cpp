/*
 * Picks a watermark font by position; a negative or too large fontType falls back to index 0,
 * SimHei.
 */
#include "app/watermark/FontFamilyList.h"

const QStringList g_fontFamilyList = {QStringLiteral("SimHei"), QStringLiteral("SimSun"),
                                      QStringLiteral("Microsoft YaHei"), QStringLiteral("KaiTi")};

QString MarkFontFamily(int fontType) {
    return g_fontFamilyList.at(fontType >= 0 && fontType < g_fontFamilyList.size() ? fontType : 0);
}
