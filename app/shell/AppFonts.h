#pragma once

// Maps the font families the windows name ("微软雅黑", "宋体" and their Latin
// names) to the installed CJK font with Chinese glyph forms. GUI thread, after
// the QApplication exists.
void InstallFontSubstitutions();
