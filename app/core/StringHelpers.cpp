/*
 * Converts text between wide, GBK, UTF-8 and Qt strings and renders digests and GUIDs as hex. The
 * wide and UTF-8 converters cut their input at the first zero before the platform codec sees it,
 * while the Qt ones pass the full length. Both MD5 functions end in HexUpper and report failure as
 * an empty string. Nothing is shared between calls.
 */
#include "app/core/StringHelpers.h"

#include <openssl/evp.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "platform/folders/KnownFolders.h"
#include "platform/guid/Guid.h"
#include "platform/text/GbkCodec.h"

namespace {

template <typename S>
S UpToFirstZero(S text) {
    const auto zero = text.find(typename S::value_type(0));
    if (zero != S::npos) text.resize(zero);
    return text;
}

std::string HexUpper(const unsigned char* bytes, size_t count) {
    std::string out;
    out.reserve(count * 2);
    // Two digits and the terminating zero that snprintf writes.
    char digits[3];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
        out += digits;
    }
    return out;
}

struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

std::string WideToAnsi(std::wstring text) {
    return plat::WideToGbk(UpToFirstZero(std::move(text)), plat::BadInput::kStop);
}

std::wstring AnsiToWide(std::string text) {
    return plat::GbkToWide(UpToFirstZero(std::move(text)), plat::BadInput::kStop);
}

std::string AnsiToUtf8(std::string text) {
    return plat::Utf16ToUtf8(plat::GbkToUtf16(UpToFirstZero(std::move(text))));
}

std::string Utf8ToAnsi(std::string text) {
    return plat::Utf16ToGbk(plat::Utf8ToUtf16(UpToFirstZero(std::move(text))));
}

std::string Md5HexUpper(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1) return std::string();
    // MD5 sets length to 16, which gives 32 digits; the buffer is larger because it is sized for
    // the longest digest.
    return HexUpper(digest, length);
}

std::string Md5FileHexUpper(const std::string& path) {
    if (!plat::FileExists(path)) return std::string();
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::string();
    // Owned by the pointer, so the early returns below free it too.
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) return std::string();
    char block[1024];
    for (;;) {
        file.read(block, sizeof block);
        // The last read usually comes up short and puts the stream in a failed state, yet its
        // bytes count. They are hashed before the state is tested: 2500 bytes arrive as 1024, 1024
        // and 452.
        const std::streamsize got = file.gcount();
        if (got > 0 && EVP_DigestUpdate(ctx.get(), block, static_cast<size_t>(got)) != 1) return std::string();
        if (!file) break;
    }
    // A read error (as opposed to the end of the file) gives no digest.
    if (file.bad()) return std::string();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return std::string();
    return HexUpper(digest, length);
}

bool NewGuidHex(std::string* out) {
    plat::Guid guid;
    if (!plat::NewGuid(&guid)) return false;
    *out = plat::GuidToHexLower(guid);
    return true;
}

std::string QStringToAnsi(const QString& text) {
    // The length is passed explicitly, so an embedded zero does not end the text here.
    return plat::Utf16ToGbk(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                                static_cast<size_t>(text.size())));
}

QString AnsiToQString(const std::string& ansi) {
    const std::u16string utf16 = plat::GbkToUtf16(ansi);
    return QString::fromUtf16(utf16.data(), static_cast<int>(utf16.size()));
}

bool EqualsIgnoringAsciiCase(const std::string& a, const std::string& b) {
    // Keeps b[i] in range below and stops a mere prefix from matching, such as "cam1" against
    // "cam10".
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}
