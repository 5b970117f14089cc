/*
 * Replaces the "%%x" codes of drawing text by characters, byte by byte into a caller's buffer or,
 * for MTEXT, into a QString. Both take the meaning of a code from CodeByte.
 */
#include "app/cad/CadTextCodes.h"

#include <cstring>
#include <string>

namespace {

// Result of one "%%x" code: the byte it gives, or -1 for nothing.
int CodeByte(char c) {
    switch (c) {
    case '%': return '%';
    case 'c':
    case 'C': return 0xD8;
    case 'd':
    case 'D':
    case 'p':
    case 'P': return '?';
    case 'o':
    case 'O':
    case 'u':
    case 'U': return -1;
    default: return static_cast<unsigned char>(c);
    }
}

}  // namespace

// The output is never longer than the input, so strlen(text) + 1 bytes are enough for out. "%%c20"
// gives the bytes 0xD8, '2', '0' and returns 3; a "%%" with nothing after it is copied as it is.
int CadDecodeSpecialCodes(const char* text, char* out) {
    if (!text || !out) return 0;
    const size_t n = std::strlen(text);
    int written = 0;
    for (size_t i = 0; i < n; ++i) {
        if (text[i] == '%' && i + 2 < n && text[i + 1] == '%') {
            const int b = CodeByte(text[i + 2]);
            if (b >= 0) out[written++] = char(b);
            i += 2;
            continue;
        }
        out[written++] = text[i];
    }
    out[written] = 0;
    return written;
}

// Shows what follows the first ';', without the last byte: "x;AB%%c}" gives AB and the diameter
// sign.
QString CadMTextString(const char* text, size_t length) {
    const char* end = text + length;
    const char* semicolon = static_cast<const char*>(std::memchr(text, ';', length));
    if (!semicolon) return QString();
    const char* begin = semicolon + 1;
    if (end - begin < 1) return QString();
    --end;  // the last byte is not shown
    QString result;
    std::string run;
    // Bytes are gathered so that multi-byte UTF-8 characters convert whole; 0xD8 alone is not
    // valid UTF-8 and is therefore added as a QChar.
    auto flush = [&] {
        result += QString::fromUtf8(run.data(), int(run.size()));
        run.clear();
    };
    for (const char* p = begin; p < end; ++p) {
        if (*p == ';') continue;
        if (*p == '%' && end - p >= 3 && p[1] == '%') {
            const int b = CodeByte(p[2]);
            if (b == 0xD8) {
                flush();
                result += QChar(0xD8);
            } else if (b >= 0) {
                run += char(b);
            }
            p += 2;
            continue;
        }
        run += *p;
    }
    flush();
    return result;
}
