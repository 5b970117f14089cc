#pragma once

// Text conversions between wide text (UTF-32 std::wstring), the ANSI code page
// (GBK) and UTF-8, MD5 digests as hex text and GUID text. Any thread.

#include <QString>

#include <string>

// Wide to ANSI; the result ends before the first character GBK cannot hold
// and at an embedded zero.
std::string WideToAnsi(std::wstring text);

// ANSI to wide; the result ends before the first invalid byte sequence and at
// an embedded zero.
std::wstring AnsiToWide(std::string text);

// ANSI to UTF-8 and back through UTF-16; bytes or characters without a
// counterpart become '?'. An embedded zero ends the result.
std::string AnsiToUtf8(std::string text);
std::string Utf8ToAnsi(std::string text);

// MD5 of the text's bytes as 32 upper-case hex digits, first byte first.
std::string Md5HexUpper(const std::string& text);

// MD5 of a file's bytes (path in UTF-8, as handed to the system) as 32
// upper-case hex digits; empty when the file cannot be opened or read.
std::string Md5FileHexUpper(const std::string& path);

// A fresh GUID as 32 lower-case hex digits of its bytes in memory order; false
// when none can be made (*out untouched).
bool NewGuidHex(std::string* out);

// Qt text to ANSI and back ('?' for what GBK cannot hold).
std::string QStringToAnsi(const QString& text);
QString AnsiToQString(const std::string& ansi);

// Byte-wise equality with ASCII letters compared without regard to case.
bool EqualsIgnoringAsciiCase(const std::string& a, const std::string& b);
