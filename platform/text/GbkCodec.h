#pragma once

// The program's 8-bit code page: GBK (Windows code page 936), converted with
// iconv. Thread-safe: each thread keeps its own converters.
//
// Invalid or unconvertible input never fails the call. With
// BadInput::kReplace (the default) each bad character or byte becomes '?' (or
// U+003F in wide results) and conversion goes on; with BadInput::kStop the
// result ends just before the first bad character, as the C runtime's
// multibyte conversions do. Embedded zero bytes are converted like any other.
//
// Wide strings: std::wstring holds UTF-32 on Linux; std::u16string holds UTF-16
// (surrogate pairs for characters beyond the BMP).

#include <string>
#include <string_view>

#include "platform/PlatformApi.h"

namespace plat {

enum class BadInput { kReplace, kStop };

PLAT_API std::string Utf8ToGbk(std::string_view utf8, BadInput bad = BadInput::kReplace);
PLAT_API std::string GbkToUtf8(std::string_view gbk, BadInput bad = BadInput::kReplace);

PLAT_API std::string WideToGbk(std::wstring_view wide, BadInput bad = BadInput::kReplace);
PLAT_API std::wstring GbkToWide(std::string_view gbk, BadInput bad = BadInput::kReplace);

PLAT_API std::string WideToUtf8(std::wstring_view wide, BadInput bad = BadInput::kReplace);
PLAT_API std::wstring Utf8ToWide(std::string_view utf8, BadInput bad = BadInput::kReplace);

PLAT_API std::string Utf16ToGbk(std::u16string_view utf16, BadInput bad = BadInput::kReplace);
PLAT_API std::u16string GbkToUtf16(std::string_view gbk, BadInput bad = BadInput::kReplace);

// Well-formed UTF-8 (no overlong form, no surrogate, at most U+10FFFF).
PLAT_API bool IsUtf8(std::string_view text);
// Text of no known code page as UTF-8: each run of non-ASCII bytes that reads
// as UTF-8 stays as it is, any other run is GBK and converted (kReplace).
// Inside the library only (the trace log).
std::string Utf8OrGbkToUtf8(std::string_view text);

PLAT_API std::string Utf16ToUtf8(std::u16string_view utf16, BadInput bad = BadInput::kReplace);
PLAT_API std::u16string Utf8ToUtf16(std::string_view utf8, BadInput bad = BadInput::kReplace);

}  // namespace plat
