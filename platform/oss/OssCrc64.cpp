#include "platform/oss/OssCrc64.h"

#include <lzma.h>

#include <algorithm>

namespace oss {

namespace {

// ECMA-182 polynomial 0x42F0E1EBA9EA3693, bit-reversed for the reflected form.
constexpr uint64_t kPolyReflected = 0xC96C5795D7870F42ULL;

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

// out = outer after inner (out may not alias either).
void MatrixCompose(uint64_t* out, const uint64_t* outer, const uint64_t* inner) {
    for (int n = 0; n < 64; ++n) out[n] = MatrixTimes(outer, inner[n]);
}

// The operator that moves a CRC past len zero bytes.
void ShiftOperator(uint64_t len, uint64_t* op) {
    uint64_t step[64];  // one zero bit, then squared to 2, 4, 8 bits: one byte
    step[0] = kPolyReflected;
    for (int n = 1; n < 64; ++n) step[n] = uint64_t{1} << (n - 1);
    uint64_t next[64];
    for (int i = 0; i < 3; ++i) {
        MatrixSquare(next, step);
        std::copy(next, next + 64, step);
    }
    for (int n = 0; n < 64; ++n) op[n] = uint64_t{1} << n;  // identity
    while (len != 0) {
        if (len & 1) {
            MatrixCompose(next, step, op);
            std::copy(next, next + 64, op);
        }
        len >>= 1;
        if (len != 0) {
            MatrixSquare(next, step);
            std::copy(next, next + 64, step);
        }
    }
}

}  // namespace

uint64_t Crc64(uint64_t crc, const void* data, size_t len) {
    // liblzma's CRC-64 is this one, and continues a previous value the same way.
    return lzma_crc64(static_cast<const uint8_t*>(data), len, crc);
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

void Crc64Joiner::Append(uint64_t crc, uint64_t len) {
    if (len == 0) return;
    if (len != m_opLen) {
        ShiftOperator(len, m_op);
        m_opLen = len;
    }
    m_crc = MatrixTimes(m_op, m_crc) ^ crc;
}

}  // namespace oss
