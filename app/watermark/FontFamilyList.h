#pragma once

#include <QStringList>

// The font families of text watermarks, indexed by a scheme's fontType:
// "SimHei", "SimSun", "Microsoft YaHei", "KaiTi".
extern const QStringList g_fontFamilyList;

// The family of fontType; the first one for an index outside the list.
QString MarkFontFamily(int fontType);
