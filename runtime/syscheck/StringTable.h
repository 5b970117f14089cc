#pragma once

// The checker's texts by number (101 to 259, no 172), in English and
// Simplified Chinese. LoadResString picks the language of the user
// interface (Chinese for zh_* locales) and gives the text in GBK; an unknown
// number gives the empty text.

#include <string>

enum class ResLanguage { kEnglish, kChinese };

// The language of LC_ALL, LC_MESSAGES or LANG, the first one set.
ResLanguage UiLanguage();
// The UTF-8 text of a number, or null when there is none.
const char* ResStringUtf8(int id, ResLanguage language);
std::string LoadResString(int id);
// The text of a number as a format for this C library: the 64-bit
// conversions "%I64d" and "%I64u" become "%lld" and "%llu".
std::string LoadResFormat(int id);
