#include "platform/guid/Guid.h"

#include <errno.h>
#include <sys/random.h>

#include <cstdio>

namespace plat {

namespace {

bool RandomBytes(unsigned char* p, size_t n) {
    while (n > 0) {
        ssize_t got = getrandom(p, n, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

}  // namespace

bool NewGuid(Guid* out) {
    unsigned char b[16];
    if (!out || !RandomBytes(b, sizeof b)) {
        return false;
    }
    Guid g;
    g.data1 = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    g.data2 = static_cast<uint16_t>((b[4] << 8) | b[5]);
    // Version 4 in the top nibble of data3, variant 10xx in data4[0].
    g.data3 = static_cast<uint16_t>((((b[6] & 0x0F) | 0x40) << 8) | b[7]);
    g.data4[0] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
    for (int i = 1; i < 8; ++i) {
        g.data4[i] = b[8 + i];
    }
    *out = g;
    return true;
}

std::string GuidToBraced(const Guid& g) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.data1,
                  g.data2, g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4],
                  g.data4[5], g.data4[6], g.data4[7]);
    return buf;
}

std::string GuidToHexUpper(const Guid& g) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08X%04X%04X%02X%02X%02X%02X%02X%02X%02X%02X", g.data1,
                  g.data2, g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4],
                  g.data4[5], g.data4[6], g.data4[7]);
    return buf;
}

std::string GuidToHexLower(const Guid& g) {
    unsigned char b[16] = {
        static_cast<unsigned char>(g.data1), static_cast<unsigned char>(g.data1 >> 8),
        static_cast<unsigned char>(g.data1 >> 16), static_cast<unsigned char>(g.data1 >> 24),
        static_cast<unsigned char>(g.data2), static_cast<unsigned char>(g.data2 >> 8),
        static_cast<unsigned char>(g.data3), static_cast<unsigned char>(g.data3 >> 8),
    };
    for (int i = 0; i < 8; ++i) {
        b[8 + i] = g.data4[i];
    }
    std::string out;
    out.reserve(32);
    static const char kHex[] = "0123456789abcdef";
    for (unsigned char c : b) {
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
    return out;
}

std::string NewGuidBraced() {
    Guid g;
    return NewGuid(&g) ? GuidToBraced(g) : std::string();
}

std::string NewGuidHexUpper() {
    Guid g;
    return NewGuid(&g) ? GuidToHexUpper(g) : std::string();
}

std::string NewGuidHexLower() {
    Guid g;
    return NewGuid(&g) ? GuidToHexLower(g) : std::string();
}

}  // namespace plat
