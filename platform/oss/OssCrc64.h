#pragma once

// CRC-64 as the object store computes it (ECMA-182 polynomial, reflected,
// initial value and final xor all ones; "123456789" gives 0x995DC9BBDF1939FA).
// Computed by liblzma (lzma_crc64); pure functions, any thread.

#include <cstddef>
#include <cstdint>

namespace oss {

// Continues crc (0 to start) over len bytes: Crc64(Crc64(0, a), b) equals the
// CRC of a followed by b.
uint64_t Crc64(uint64_t crc, const void* data, size_t len);

// The CRC of a followed by b from crcA = CRC(a), crcB = CRC(b) and b's length,
// without the bytes: how a completed multipart object's CRC follows from the
// CRCs of its parts.
uint64_t Crc64Combine(uint64_t crcA, uint64_t crcB, uint64_t lenB);

// Joins the CRCs of consecutive pieces into the CRC of the whole, as
// Crc64Combine does piece by piece; the operator that moves a CRC past a
// piece is kept for the next piece of the same length, so that the many
// equal parts of an upload cost 64 steps each.
class Crc64Joiner {
public:
    void Append(uint64_t crc, uint64_t len);
    uint64_t Value() const { return m_crc; }

private:
    uint64_t m_crc = 0;
    uint64_t m_opLen = 0;  // 0: no operator kept
    uint64_t m_op[64] = {};
};

}  // namespace oss
