#pragma once

#include <QStringList>

// The fonts of text watermarks, indexed by a scheme's fontType 0 to 3:
// g_fontNameList holds the names shown to the user ("黑体", "宋体", "微软雅黑",
// "楷体"), g_fontFamilyList the families drawn ("SimHei", "SimSun",
// "Microsoft YaHei", "KaiTi").
extern const QStringList g_fontNameList;
extern const QStringList g_fontFamilyList;

// fontType when it indexes the tables, else 0.
int MarkFontType(int fontType);

// The family of fontType; the first one for an index outside the tables.
QString MarkFontFamily(int fontType);
