#pragma once

// Reads bits, most significant first, and Exp-Golomb codes (H.264 ue(v)) from
// a byte buffer: the parameter sets and the AudioSpecificConfig. Each read
// fails, leaving *out as it was, when it would run past the end (or, for a
// code, when it has more than 31 leading zeros). The caller removes emulation
// prevention bytes where the part read may hold them.

#include <cstddef>
#include <cstdint>

class BitReader {
public:
    BitReader(const uint8_t* data, size_t len) : m_data(data), m_len(len) {}
    bool Bits(int n, uint32_t* out) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            if (m_bit >= m_len * 8) return false;
            v = (v << 1) | ((m_data[m_bit / 8] >> (7 - m_bit % 8)) & 1);
            ++m_bit;
        }
        *out = v;
        return true;
    }
    bool Ue(uint32_t* out) {
        int zeros = 0;
        uint32_t b = 0;
        for (;;) {
            if (!Bits(1, &b)) return false;
            if (b) break;
            if (++zeros > 31) return false;
        }
        uint32_t rest = 0;
        if (zeros > 0 && !Bits(zeros, &rest)) return false;
        *out = static_cast<uint32_t>((1ull << zeros) - 1 + rest);
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_len;
    size_t m_bit = 0;
};
