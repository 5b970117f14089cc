/*
 * Holds two sets of Base64 and URL coders for byte strings, and helpers that post closures to
 * fixed threads. Both Base64 sets run through EncodeStandard and DecodeStrict and differ in the
 * checks around them. The URL coders share the small byte helpers but differ in which characters
 * they keep and how they treat a broken escape. The CUrlCodec variants for UTF-8 add a character
 * set conversion before encoding or after decoding.
 */
#include "app/core/TextCoding.h"

#include <algorithm>
#include <optional>

#include <QByteArray>

#include "platform/nbase/ThreadManager.h"
#include "platform/text/GbkCodec.h"

namespace {

constexpr char kPad = '=';

// -1 for a character that is no hex digit.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Plain ranges instead of isalnum, so the locale has no say and bytes from 0x80 up are escaped.
bool IsAsciiAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsAsciiSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void AppendPercent(std::string* out, unsigned char c) {
    static const char kHex[] = "0123456789ABCDEF";
    out->push_back('%');
    // High half first: 0xE4 gives digits 14 and 4, hence "%E4". The parameter is unsigned, which
    // keeps both indexes within 0 to 15.
    out->push_back(kHex[c >> 4]);
    out->push_back(kHex[c & 0x0F]);
}

std::string EncodeStandard(const std::string& input) {
    // fromRawData does not copy, so input must outlive the array; toBase64 builds a new one before
    // the statement ends. The length has to fit an int.
    const QByteArray encoded = QByteArray::fromRawData(input.data(), static_cast<int>(input.size())).toBase64();
    return std::string(encoded.constData(), static_cast<size_t>(encoded.size()));
}

// Qt's strict decoding: nothing outside the alphabet, one or two pads at the
// very end only; nullopt otherwise.
std::optional<std::string> DecodeStrict(const char* data, size_t size) {
    const QByteArray::FromBase64Result result = QByteArray::fromBase64Encoding(
        QByteArray::fromRawData(data, static_cast<int>(size)), QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return std::nullopt;
    return std::string(result.decoded.constData(), static_cast<size_t>(result.decoded.size()));
}

}  // namespace

bool HttpBase64Encode(const std::string& input, std::string* output) {
    std::string encoded = EncodeStandard(input);
    // The swap comes after input has been read, so both arguments may be the same string.
    output->swap(encoded);
    return true;
}

bool HttpBase64Decode(const std::string& input, std::string* output) {
    // DecodeStrict also serves Base64Decode, which passes text without pads, so the full length is
    // demanded here.
    if (input.size() % 4 != 0) return false;
    std::optional<std::string> decoded = DecodeStrict(input.data(), input.size());
    if (!decoded) return false;
    output->swap(*decoded);
    return true;
}

std::string HttpUrlEncode(const std::string& input) {
    std::string out;
    // Room for the worst case, every byte becoming three characters.
    out.reserve(input.size() * 3);
    for (char ch : input) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (IsAsciiAlnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(ch);
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            AppendPercent(&out, c);
        }
    }
    return out;
}

std::string HttpUrlDecode(const std::string& input) {
    std::string out;
    out.reserve(input.size());
    for (size_t i = 0; i < input.size(); ++i) {
        const char c = input[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < input.size() && HexValue(input[i + 1]) >= 0 &&
                   HexValue(input[i + 2]) >= 0) {
            // "%4a" gives 4 * 16 + 10 = 74, the letter J. The loop's own step passes the '%', the
            // line below the two digits.
            out.push_back(static_cast<char>(HexValue(input[i + 1]) * 16 + HexValue(input[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

size_t Base64EncodedSize(size_t inputLength) {
    // Rounds up to whole groups: 4 bytes give (6 - 0) / 3 * 4 = 8 characters, 3 bytes give (5 - 2)
    // / 3 * 4 = 4, none gives 0.
    return (inputLength + 2 - ((inputLength + 2) % 3)) / 3 * 4;
}

size_t Base64DecodedSize(const std::string& input) {
    size_t pads = 0;
    for (size_t i = input.size(); i > 0 && input[i - 1] == kPad; --i) ++pads;
    // Works with and without pads: "TWE=" gives 3 less one pad, "TWE" gives 18 / 8 = 2, both 2
    // bytes.
    const size_t size = input.size() * 6 / 8;
    // Guards the unsigned subtraction: "==" gives 12 / 8 = 1 with two pads.
    return size > pads ? size - pads : 0;
}

bool Base64Encode(const std::string& input, std::string* output) {
    *output = EncodeStandard(input);
    // Reads input after *output has been written, so the two must be different strings.
    return output->size() == Base64EncodedSize(input.size());
}

bool Base64Decode(const std::string& input, std::string* output) {
    const size_t predicted = Base64DecodedSize(input);
    // Overwrites *output before input is decoded, so the two must be different strings. After a
    // failed decoding it keeps this size, filled with zeros.
    output->assign(predicted, '\0');
    // Up to the first pad: whole groups while their three bytes fit, then a
    // tail of two or three characters if its bytes fit too.
    const size_t length = std::min(input.find(kPad), input.size());
    // For "TWFuTWE=" predicted is 5 and length is 7, so one whole group is taken and a tail of
    // three characters remains.
    const size_t groups = std::min(length / 4, predicted / 3);
    size_t chars = groups * 4;
    const size_t tail = length % 4;
    // A tail of two characters yields one byte and one of three yields two, hence tail - 1. In the
    // example 3 + 3 - 1 = 5 fits and all 7 characters are decoded. A single left-over character
    // holds only six bits and is ignored.
    if (groups == length / 4 && tail >= 2 && groups * 3 + tail - 1 <= predicted) chars += tail;
    const std::optional<std::string> decoded = DecodeStrict(input.data(), chars);
    if (!decoded) return false;
    // The limits above keep the decoded size within predicted, so the copy stays inside *output.
    std::copy(decoded->begin(), decoded->end(), output->begin());
    // False when data follows a pad: "TQ==TWFu" predicts 6 bytes but only one is decoded, and five
    // zeros stay behind it.
    return decoded->size() == predicted;
}

std::string CUrlCodec::UrlEncode(const std::string& input) {
    std::string out;
    out.reserve(input.size() * 3);
    for (char ch : input) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (IsAsciiAlnum(c)) {
            out.push_back(ch);
        } else if (IsAsciiSpace(c)) {
            // Not reversible for tabs and line breaks: UrlDecode turns "+" into a blank.
            out.push_back('+');
        } else {
            AppendPercent(&out, c);
        }
    }
    return out;
}

std::string CUrlCodec::UrlDecode(const std::string& input) {
    std::string out;
    out.reserve(input.size());
    for (size_t i = 0; i < input.size(); ++i) {
        const char c = input[i];
        if (c == '%' && i + 2 < input.size()) {
            const int hi = HexValue(input[i + 1]);
            const int lo = HexValue(input[i + 2]);
            // A character that is no hex digit counts as 15, so "%G1" gives 0xF1. The three
            // characters are used up either way, unlike in HttpUrlDecode.
            out.push_back(static_cast<char>(((hi < 0 ? 0x0F : hi) << 4) | (lo < 0 ? 0x0F : lo)));
            i += 2;
        } else if (c == '+') {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string CUrlCodec::AnsiToUtf8Bytes(const std::string& ansi) {
    return plat::GbkToUtf8(ansi);
}

std::string CUrlCodec::Utf8ToAnsiBytes(const std::string& utf8) {
    return plat::Utf8ToGbk(utf8);
}

std::string CUrlCodec::UrlEncodeUtf8(const std::string& ansi) {
    // Converted first, so that the escapes stand for UTF-8 bytes.
    return UrlEncode(AnsiToUtf8Bytes(ansi));
}

std::string CUrlCodec::UrlDecodeUtf8(const std::string& input) {
    // Unescaped first: a character spread over several escapes can only be converted once its
    // bytes are together.
    return Utf8ToAnsiBytes(UrlDecode(input));
}

bool PostToMiscThread(const nbase::StdClosure& task) {
    // The result speaks of the posting only; nothing here waits for the task to run.
    return nbase::ThreadManager::PostTask(kMiscThreadId, task);
}

bool PostToThread1(const nbase::StdClosure& task) {
    return nbase::ThreadManager::PostTask(kThreadId1, task);
}

bool PostToCurlThread(const nbase::StdClosure& task) {
    return nbase::ThreadManager::PostTask(kCurlThreadId, task);
}
