#include "platform/oss/OssCrc64.h"

#include <array>

namespace oss {

namespace {

// ECMA-182 polynomial 0x42F0E1EBA9EA3693, bit-reversed for the reflected form.
constexpr uint64_t kPolyReflected = 0xC96C5795D7870F42ULL;

std::array<uint64_t, 256> MakeTable() {
    std::array<uint64_t, 256> table{};
    for (uint64_t i = 0; i < 256; ++i) {
        uint64_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPolyReflected : c >> 1;
        table[i] = c;
    }
    return table;
}

const std::array<uint64_t, 256>& Table() {
    static const std::array<uint64_t, 256> table = MakeTable();
    return table;
}

// GF(2) 64x64 matrix times vector; the matrix is 64 column vectors.
uint64_t MatrixTimes(const uint64_t* mat, uint64_t vec) {
    uint64_t sum = 0;
    for (int i = 0; vec != 0; ++i, vec >>= 1) {
        if (vec & 1) sum ^= mat[i];
    }
    return sum;
}

void MatrixSquare(uint64_t* square, const uint64_t* mat) {
    for (int n = 0; n < 64; ++n) square[n] = MatrixTimes(mat, mat[n]);
}

}  // namespace

uint64_t Crc64(uint64_t crc, const void* data, size_t len) {
    const auto& table = Table();
    const auto* p = static_cast<const unsigned char*>(data);
    crc = ~crc;
    for (size_t i = 0; i < len; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint64_t Crc64Combine(uint64_t crcA, uint64_t crcB, uint64_t lenB) {
    if (lenB == 0) return crcA;
    // Operators that append one zero bit, then two, four, ... zero bytes to
    // a CRC; applying them for each set bit of lenB shifts crcA past b.
    uint64_t even[64];
    uint64_t odd[64];
    odd[0] = kPolyReflected;
    uint64_t row = 1;
    for (int n = 1; n < 64; ++n) {
        odd[n] = row;
        row <<= 1;
    }
    MatrixSquare(even, odd);  // two zero bits
    MatrixSquare(odd, even);  // four zero bits
    do {
        MatrixSquare(even, odd);  // first pass: one zero byte
        if (lenB & 1) crcA = MatrixTimes(even, crcA);
        lenB >>= 1;
        if (lenB == 0) break;
        MatrixSquare(odd, even);
        if (lenB & 1) crcA = MatrixTimes(odd, crcA);
        lenB >>= 1;
    } while (lenB != 0);
    return crcA ^ crcB;
}

}  // namespace oss
