/*
 * Converts text between CP936, UTF-8, UTF-16 and UTF-32 through iconv, and tells UTF-8 apart from
 * GBK. The public converters are thin wrappers that pass raw bytes and two encodings to one shared
 * loop, which takes its descriptor from a per-thread cache. When iconv refuses a character, the
 * caller's BadInput value decides whether the loop stops there or writes a question mark and goes
 * on. The UTF-8 checks do not use iconv: they walk the bytes themselves, and the mixed-text
 * converter uses them to choose an encoding for each run of non-ASCII bytes.
 */
#include "platform/text/GbkCodec.h"

#include <errno.h>
#include <iconv.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <utility>

namespace plat {

namespace {

enum class Enc { kGbk, kUtf8, kUtf16, kUtf32 };

// The UTF-16 and UTF-32 names state the host's byte order, so the bytes match char16_t and wchar_t
// in memory and iconv writes no byte order mark, as a bare "UTF-16" target may.
const char* IconvName(Enc e) {
    switch (e) {
    case Enc::kGbk:
        return "CP936";
    case Enc::kUtf8:
        return "UTF-8";
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    case Enc::kUtf16:
        return "UTF-16BE";
    case Enc::kUtf32:
        return "UTF-32BE";
#else
    case Enc::kUtf16:
        return "UTF-16LE";
    case Enc::kUtf32:
        return "UTF-32LE";
#endif
    }
    return "UTF-8";
}

size_t UnitSize(Enc e) {
    return e == Enc::kUtf16 ? 2 : e == Enc::kUtf32 ? 4 : 1;
}

// iconv descriptors are not thread-safe; each thread keeps its own, opened on
// first use and closed when the thread ends.
class ConverterCache {
public:
    ~ConverterCache() {
        for (auto& kv : m_cds) {
            iconv_close(kv.second);
        }
    }
    iconv_t Get(Enc from, Enc to) {
        auto key = std::make_pair(from, to);
        auto it = m_cds.find(key);
        if (it != m_cds.end()) {
            return it->second;
        }
        iconv_t cd = iconv_open(IconvName(to), IconvName(from));
        // A failed open is not stored, so the next call tries again and the destructor closes only
        // valid descriptors.
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            return cd;
        }
        m_cds.emplace(key, cd);
        return cd;
    }

private:
    std::map<std::pair<Enc, Enc>, iconv_t> m_cds;
};

// Bytes of the input character at p that iconv refused, so that one bad
// character gives one replacement.
size_t BadCharLength(Enc from, const unsigned char* p, size_t left) {
    switch (from) {
    case Enc::kUtf8: {
        // The lead byte gives the expected length, for example 3 for 0xE4. A sequence that is cut
        // short or broken counts as one byte, so in E4 41 the letter 'A' survives.
        size_t n = p[0] >= 0xF0 && p[0] <= 0xF4 ? 4 : p[0] >= 0xE0 ? 3 : p[0] >= 0xC2 ? 2 : 1;
        if (p[0] >= 0xF5 || n > left) {
            return 1;
        }
        for (size_t i = 1; i < n; ++i) {
            if ((p[i] & 0xC0) != 0x80) {
                return 1;
            }
        }
        return n;
    }
    case Enc::kGbk:
        // Without a valid trail byte only the lead is skipped: 81 20 loses the 81 and keeps the
        // space.
        if (left >= 2 && p[0] >= 0x81 && p[0] <= 0xFE && p[1] >= 0x40 && p[1] <= 0xFE &&
            p[1] != 0x7F) {
            return 2;
        }
        return 1;
    case Enc::kUtf16: {
        if (left < 4) {
            return 2;
        }
        uint16_t u = 0;
        std::memcpy(&u, p, 2);
        // A high surrogate takes the next unit with it, so a character such as D83D DE00, which
        // CP936 lacks, yields one question mark instead of two.
        return u >= 0xD800 && u <= 0xDBFF ? 4 : 2;
    }
    case Enc::kUtf32:
        return 4;
    }
    return 1;
}

// The length of the well-formed UTF-8 character at p (left bytes), 0 when
// the bytes there are not one.
size_t Utf8CharLength(const unsigned char* p, size_t left) {
    const unsigned char c = p[0];
    if (c < 0x80) return 1;
    size_t len;
    uint32_t value;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2, value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3, value = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4, value = c & 0x07;
    } else {
        return 0;
    }
    if (len > left) return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        value = (value << 6) | (p[i] & 0x3F);
    }
    // Rejects overlong forms and values past Unicode's end: E0 80 AF decodes to 0x2F, below 0x800,
    // and F4 90 80 80 to 0x110000. Overlong two-byte forms are already excluded because leads
    // start at 0xC2.
    if ((len == 3 && value < 0x800) || (len == 4 && (value < 0x10000 || value > 0x10FFFF))) return 0;
    // Surrogates are not characters in UTF-8; ED A0 80 would decode to 0xD800.
    if (value >= 0xD800 && value <= 0xDFFF) return 0;
    return len;
}

void AppendQuestionMark(Enc to, std::string* out) {
    switch (to) {
    case Enc::kUtf16: {
        char16_t c = u'?';
        out->append(reinterpret_cast<const char*>(&c), sizeof c);
        break;
    }
    case Enc::kUtf32: {
        char32_t c = U'?';
        out->append(reinterpret_cast<const char*>(&c), sizeof c);
        break;
    }
    default:
        out->push_back('?');
    }
}

// Converts raw bytes; the result is raw bytes of the target encoding.
std::string Convert(Enc from, Enc to, const char* data, size_t size, BadInput bad) {
    std::string out;
    if (size == 0) {
        return out;
    }
    thread_local ConverterCache cache;
    iconv_t cd = cache.Get(from, to);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return out;
    }
    // The descriptor is reused between calls, so it is put back into its initial state first.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);

    char* in = const_cast<char*>(data);
    // Only whole units are converted; 5 bytes of UTF-16 are cut to 4. The skip lengths below rely
    // on this to stay within inLeft.
    size_t inLeft = size - size % UnitSize(from);
    char buf[4096];
    while (inLeft > 0) {
        char* o = buf;
        size_t oLeft = sizeof buf;
        size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        // iconv may have produced output before it failed, so the buffer is saved before the
        // result is examined.
        out.append(buf, sizeof buf - oLeft);
        if (r != static_cast<size_t>(-1)) {
            continue;
        }
        // The buffer was full. Its content is already in out, and iconv has advanced in and
        // inLeft, so the next round resumes there with an empty buffer.
        if (errno == E2BIG) {
            continue;
        }
        // EILSEQ: invalid or unrepresentable character; EINVAL: cut off at the end.
        if (bad == BadInput::kStop) {
            break;
        }
        AppendQuestionMark(to, &out);
        // A character cut off by the end of the input gets one replacement, and nothing after it
        // remains to convert.
        if (errno == EINVAL) {
            break;
        }
        size_t skip = BadCharLength(from, reinterpret_cast<unsigned char*>(in), inLeft);
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Flush any shift state (none of these encodings has one, but be complete).
    char* o = buf;
    size_t oLeft = sizeof buf;
    iconv(cd, nullptr, nullptr, &o, &oLeft);
    out.append(buf, sizeof buf - oLeft);
    return out;
}

// Copies the bytes into properly typed storage instead of casting the pointer, since a byte string
// need not be aligned for CharT.
template <typename CharT>
std::basic_string<CharT> ToWideString(const std::string& bytes) {
    std::basic_string<CharT> s(bytes.size() / sizeof(CharT), CharT());
    if (!s.empty()) {
        std::memcpy(&s[0], bytes.data(), s.size() * sizeof(CharT));
    }
    return s;
}

static_assert(sizeof(wchar_t) == 4, "wide strings are UTF-32 on this platform");

}  // namespace

std::string Utf8ToGbk(std::string_view utf8, BadInput bad) {
    return Convert(Enc::kUtf8, Enc::kGbk, utf8.data(), utf8.size(), bad);
}

std::string GbkToUtf8(std::string_view gbk, BadInput bad) {
    return Convert(Enc::kGbk, Enc::kUtf8, gbk.data(), gbk.size(), bad);
}

// Empty and pure ASCII text count as UTF-8. Only the byte form is checked, so GBK text whose bytes
// happen to be well-formed passes as well.
bool IsUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        const size_t len = Utf8CharLength(p + i, text.size() - i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

// Decides per run of non-ASCII bytes, so one text may mix both encodings. C4 E3 fails as UTF-8,
// because E3 is no continuation byte, and is converted from GBK; E4 BD A0 is well-formed and
// copied unchanged.
std::string Utf8OrGbkToUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    std::string out;
    out.reserve(size);
    for (size_t i = 0; i < size;) {
        if (p[i] < 0x80) {
            out.push_back(text[i++]);
            continue;
        }
        size_t end = i;
        bool utf8 = true;
        while (utf8 && end < size && p[end] >= 0x80) {
            const size_t len = Utf8CharLength(p + end, size - end);
            utf8 = len > 0;
            end += len;
        }
        // One malformed character makes the whole run GBK, including characters before it that
        // passed, so the scan restarts at i. In 81 40 the ASCII-range 40 is taken as a trail byte,
        // which moves the end of the run.
        if (!utf8) {
            // GBK characters from i on; a trail byte may lie in the ASCII range.
            end = i;
            while (end < size && p[end] >= 0x80) end += BadCharLength(Enc::kGbk, p + end, size - end);
            out += GbkToUtf8(text.substr(i, end - i));
        } else {
            out.append(text.substr(i, end - i));
        }
        i = end;
    }
    return out;
}

std::string WideToGbk(std::wstring_view wide, BadInput bad) {
    // Convert counts bytes, so the character count is multiplied by the unit size.
    return Convert(Enc::kUtf32, Enc::kGbk, reinterpret_cast<const char*>(wide.data()),
                   wide.size() * sizeof(wchar_t), bad);
}

std::wstring GbkToWide(std::string_view gbk, BadInput bad) {
    return ToWideString<wchar_t>(Convert(Enc::kGbk, Enc::kUtf32, gbk.data(), gbk.size(), bad));
}

std::string WideToUtf8(std::wstring_view wide, BadInput bad) {
    return Convert(Enc::kUtf32, Enc::kUtf8, reinterpret_cast<const char*>(wide.data()),
                   wide.size() * sizeof(wchar_t), bad);
}

std::wstring Utf8ToWide(std::string_view utf8, BadInput bad) {
    return ToWideString<wchar_t>(Convert(Enc::kUtf8, Enc::kUtf32, utf8.data(), utf8.size(), bad));
}

std::string Utf16ToGbk(std::u16string_view utf16, BadInput bad) {
    return Convert(Enc::kUtf16, Enc::kGbk, reinterpret_cast<const char*>(utf16.data()),
                   utf16.size() * sizeof(char16_t), bad);
}

std::u16string GbkToUtf16(std::string_view gbk, BadInput bad) {
    return ToWideString<char16_t>(Convert(Enc::kGbk, Enc::kUtf16, gbk.data(), gbk.size(), bad));
}

std::string Utf16ToUtf8(std::u16string_view utf16, BadInput bad) {
    return Convert(Enc::kUtf16, Enc::kUtf8, reinterpret_cast<const char*>(utf16.data()),
                   utf16.size() * sizeof(char16_t), bad);
}

std::u16string Utf8ToUtf16(std::string_view utf8, BadInput bad) {
    return ToWideString<char16_t>(Convert(Enc::kUtf8, Enc::kUtf16, utf8.data(), utf8.size(), bad));
}

}  // namespace plat
