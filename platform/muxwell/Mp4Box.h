#pragma once

// Box building and file helpers shared by the writer and the optimiser.

#include <stdint.h>

#include <string>
#include <vector>

namespace muxwell {

// Big-endian byte buffer with nested boxes whose sizes are patched on close.
class BoxBuffer {
public:
    void U8(uint8_t v) { m_bytes.push_back(v); }
    void U16(uint16_t v) {
        U8(static_cast<uint8_t>(v >> 8));
        U8(static_cast<uint8_t>(v));
    }
    void U24(uint32_t v) {
        U8(static_cast<uint8_t>(v >> 16));
        U16(static_cast<uint16_t>(v));
    }
    void U32(uint32_t v) {
        U16(static_cast<uint16_t>(v >> 16));
        U16(static_cast<uint16_t>(v));
    }
    void U64(uint64_t v) {
        U32(static_cast<uint32_t>(v >> 32));
        U32(static_cast<uint32_t>(v));
    }
    void FourCc(const char* type) { Bytes(type, 4); }
    void Bytes(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        m_bytes.insert(m_bytes.end(), b, b + n);
    }
    void Zeros(size_t n) { m_bytes.insert(m_bytes.end(), n, 0); }

    // Opens a box; its 32-bit size is written by End.
    void Begin(const char* type) {
        m_open.push_back(m_bytes.size());
        U32(0);
        FourCc(type);
    }
    // Opens a full box (version and 24-bit flags follow the type).
    void BeginFull(const char* type, uint8_t version, uint32_t flags) {
        Begin(type);
        U8(version);
        U24(flags);
    }
    void End() {
        size_t start = m_open.back();
        m_open.pop_back();
        Patch32(start, static_cast<uint32_t>(m_bytes.size() - start));
    }

    void Patch32(size_t at, uint32_t v) {
        m_bytes[at] = static_cast<uint8_t>(v >> 24);
        m_bytes[at + 1] = static_cast<uint8_t>(v >> 16);
        m_bytes[at + 2] = static_cast<uint8_t>(v >> 8);
        m_bytes[at + 3] = static_cast<uint8_t>(v);
    }

    const std::vector<uint8_t>& Data() const { return m_bytes; }
    size_t Size() const { return m_bytes.size(); }

private:
    std::vector<uint8_t> m_bytes;
    std::vector<size_t> m_open;
};

inline uint32_t ReadU32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint64_t ReadU64(const uint8_t* p) { return (uint64_t(ReadU32(p)) << 32) | ReadU32(p + 4); }

// Largest value written in a 32-bit offset or box size field.
uint64_t OffsetLimit();

// The OS file name for a name in the program's 8-bit code page; false when the
// name is not valid GBK.
bool LocalNameToOs(const char* localName, std::string* osName);

// Full writes and reads at an offset, retried on EINTR and short transfers.
bool WriteAt(int fd, const void* data, size_t len, uint64_t offset);
// The pieces one after the other, in as few calls as the system allows.
struct WritePiece {
    const void* data;
    size_t len;
};
bool WritePiecesAt(int fd, std::vector<WritePiece> pieces, uint64_t offset);
bool ReadAt(int fd, void* data, size_t len, uint64_t offset);

}  // namespace muxwell
