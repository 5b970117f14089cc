#include "app/core/TextCoding.h"

#include "platform/nbase/ThreadManager.h"
#include "platform/text/GbkCodec.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';
constexpr unsigned char kNotInAlphabet = 255;

unsigned char AlphabetValue(char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 26);
    if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0' + 52);
    if (c == '+') return 62;
    if (c == '/') return 63;
    return kNotInAlphabet;
}

// -1 for a character that is no hex digit.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsAsciiAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsAsciiSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void AppendPercent(std::string* out, unsigned char c) {
    static const char kHex[] = "0123456789ABCDEF";
    out->push_back('%');
    out->push_back(kHex[c >> 4]);
    out->push_back(kHex[c & 0x0F]);
}

std::string EncodeStandard(const std::string& input) {
    std::string out;
    out.reserve(Base64EncodedSize(input.size()));
    size_t i = 0;
    for (; i + 3 <= input.size(); i += 3) {
        const unsigned b0 = static_cast<unsigned char>(input[i]);
        const unsigned b1 = static_cast<unsigned char>(input[i + 1]);
        const unsigned b2 = static_cast<unsigned char>(input[i + 2]);
        out.push_back(kAlphabet[b0 >> 2]);
        out.push_back(kAlphabet[((b0 & 0x03) << 4) | (b1 >> 4)]);
        out.push_back(kAlphabet[((b1 & 0x0F) << 2) | (b2 >> 6)]);
        out.push_back(kAlphabet[b2 & 0x3F]);
    }
    const size_t rest = input.size() - i;
    if (rest > 0) {
        const unsigned b0 = static_cast<unsigned char>(input[i]);
        const unsigned b1 = rest > 1 ? static_cast<unsigned char>(input[i + 1]) : 0;
        out.push_back(kAlphabet[b0 >> 2]);
        out.push_back(kAlphabet[((b0 & 0x03) << 4) | (b1 >> 4)]);
        out.push_back(rest > 1 ? kAlphabet[(b1 & 0x0F) << 2] : kPad);
        out.push_back(kPad);
    }
    return out;
}

}  // namespace

bool HttpBase64Encode(const std::string& input, std::string* output) {
    std::string encoded = EncodeStandard(input);
    output->swap(encoded);
    return true;
}

bool HttpBase64Decode(const std::string& input, std::string* output) {
    if (input.empty()) {
        output->clear();
        return true;
    }
    if (input.size() < 4 || input.size() % 4 != 0) return false;
    size_t length = input.size();
    for (int pads = 0; pads < 2 && input[length - 1] == kPad; ++pads) --length;

    std::string decoded;
    decoded.reserve(input.size() / 4 * 3 + 2);
    unsigned accum = 0;
    int bits = 0;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char v = AlphabetValue(input[i]);
        if (v == kNotInAlphabet) return false;
        accum = (accum << 6) | v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            decoded.push_back(static_cast<char>((accum >> bits) & 0xFF));
        }
    }
    output->swap(decoded);
    return true;
}

std::string HttpUrlEncode(const std::string& input) {
    std::string out;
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
            out.push_back(static_cast<char>(HexValue(input[i + 1]) * 16 + HexValue(input[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

size_t Base64EncodedSize(size_t inputLength) {
    return (inputLength + 2 - ((inputLength + 2) % 3)) / 3 * 4;
}

size_t Base64DecodedSize(const std::string& input) {
    size_t pads = 0;
    for (size_t i = input.size(); i > 0 && input[i - 1] == kPad; --i) ++pads;
    const size_t size = input.size() * 6 / 8;
    return size > pads ? size - pads : 0;
}

bool Base64Encode(const std::string& input, std::string* output) {
    *output = EncodeStandard(input);
    return output->size() == Base64EncodedSize(input.size());
}

bool Base64Decode(const std::string& input, std::string* output) {
    const size_t predicted = Base64DecodedSize(input);
    output->assign(predicted, '\0');
    size_t written = 0;
    unsigned char group[4];
    int count = 0;
    bool full = false;

    // Writes the bytes of a group of 2..4 characters; false when they do not fit.
    auto flush = [&](int chars) {
        const size_t bytes = static_cast<size_t>(chars - 1);
        if (written + bytes > predicted) return false;
        unsigned char b[3];
        b[0] = static_cast<unsigned char>((group[0] << 2) | (group[1] >> 4));
        b[1] = static_cast<unsigned char>((group[1] << 4) | (chars > 2 ? group[2] >> 2 : 0));
        b[2] = static_cast<unsigned char>((chars > 2 ? group[2] << 6 : 0) | (chars > 3 ? group[3] : 0));
        for (size_t k = 0; k < bytes; ++k) (*output)[written++] = static_cast<char>(b[k]);
        return true;
    };

    for (char c : input) {
        if (c == kPad) break;
        group[count++] = AlphabetValue(c);
        if (count == 4) {
            count = 0;
            if (!flush(4)) {
                full = true;
                break;
            }
        }
    }
    if (!full && count >= 2) flush(count);
    return written == predicted;
}

std::string CUrlCodec::UrlEncode(const std::string& input) {
    std::string out;
    out.reserve(input.size() * 3);
    for (char ch : input) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (IsAsciiAlnum(c)) {
            out.push_back(ch);
        } else if (IsAsciiSpace(c)) {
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
    return UrlEncode(AnsiToUtf8Bytes(ansi));
}

std::string CUrlCodec::UrlDecodeUtf8(const std::string& input) {
    return Utf8ToAnsiBytes(UrlDecode(input));
}

bool PostToMiscThread(const nbase::StdClosure& task) {
    return nbase::ThreadManager::PostTask(kMiscThreadId, task);
}

bool PostToThread1(const nbase::StdClosure& task) {
    return nbase::ThreadManager::PostTask(kThreadId1, task);
}

bool PostToCurlThread(const nbase::StdClosure& task) {
    return nbase::ThreadManager::PostTask(kCurlThreadId, task);
}
