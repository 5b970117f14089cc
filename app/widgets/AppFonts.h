#pragma once

// Maps the font families the windows and the watermarks name to installed
// faces with Chinese glyph forms:
//   "微软雅黑"/"Microsoft YaHei", "黑体"/"SimHei" -> Noto Sans CJK SC
//   "宋体"/"SimSun"                            -> Noto Serif CJK SC
//   "楷体"/"KaiTi"                             -> AR PL UKai CN
// A face that is not installed falls back to the first of the list that is
// (WenQuanYi Micro Hei last). GUI thread, after the QApplication exists.
void InstallFontSubstitutions();
