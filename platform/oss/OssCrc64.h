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

}  // namespace oss
