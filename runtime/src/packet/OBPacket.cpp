/*
 * Keeps a message's bytes in one pool buffer as a window from m_nBegin to m_nEnd. Create places an
 * empty window behind the headroom, so Append grows it at the end and Prepend at the front without
 * moving bytes already stored. Begin never passes end and end never passes the capacity; a method
 * that returns bool refuses a call that would break this and changes nothing. The last Release
 * frees buffer and object together.
 */
#include "runtime/src/packet/OBPacket.h"

#include "runtime/include/ObMemory.h"

#include <cstring>
#include <new>

namespace {
std::atomic<int32_t> g_nPacketCount{0};
}

COBPacket* COBPacket::Create(uint32_t bodySize, uint32_t headRoom) {
    // Summed in 64 bits, so a total above the 32-bit range is refused here instead of wrapping in
    // the constructor.
    uint64_t capacity = static_cast<uint64_t>(bodySize) + headRoom;
    if (capacity > UINT32_MAX) return nullptr;
    void* place = ob_malloc(sizeof(COBPacket));
    if (!place) return nullptr;
    auto* buffer = static_cast<uint8_t*>(ob_malloc(static_cast<size_t>(capacity)));
    if (!buffer) {
        ob_free(place);
        return nullptr;
    }
    g_nPacketCount.fetch_add(1, std::memory_order_relaxed);
    return new (place) COBPacket(buffer, bodySize, headRoom);
}

COBPacket::COBPacket(uint8_t* buffer, uint32_t bodySize, uint32_t headRoom)
    : m_pBuffer(buffer),
      m_nEnd(headRoom),
      m_nBegin(headRoom),
      m_nCapacity(bodySize + headRoom),
      m_nRef(0),
      m_nBodySize(bodySize),
      m_nHeadRoom(headRoom) {}

int32_t COBPacket::AddRef() {
    return m_nRef.fetch_add(1, std::memory_order_relaxed) + 1;
}

int32_t COBPacket::Release() {
    int32_t count = m_nRef.fetch_sub(1, std::memory_order_acq_rel) - 1;
    // The count starts at 0 with the creator as an uncounted owner: after one AddRef, the first
    // Release returns 0 and the second reaches -1.
    if (count == -1) {
        // Saved first, because members must not be read once the destructor has run.
        uint8_t* buffer = m_pBuffer;
        this->~COBPacket();
        ob_free(buffer);
        ob_free(this);
        g_nPacketCount.fetch_sub(1, std::memory_order_relaxed);
    }
    return count;
}

bool COBPacket::Append(const void* data, uint32_t length) {
    if (static_cast<uint64_t>(m_nEnd) + length > m_nCapacity) return false;
    if (length) std::memcpy(m_pBuffer + m_nEnd, data, length);
    m_nEnd += length;
    return true;
}

// With 16 bytes in front of the data, a 20-byte call copies nothing; only an unchanged GetLength
// shows it.
void COBPacket::Prepend(const void* data, uint32_t length) {
    if (m_nBegin < length) return;
    if (length) std::memcpy(m_pBuffer + m_nBegin - length, data, length);
    m_nBegin -= length;
}

uint8_t* COBPacket::GetData() {
    return m_pBuffer + m_nBegin;
}

uint32_t COBPacket::GetLength() {
    return m_nEnd - m_nBegin;
}

bool COBPacket::SetLength(uint32_t length) {
    if (static_cast<uint64_t>(m_nBegin) + length > m_nCapacity) return false;
    m_nEnd = m_nBegin + length;
    return true;
}

bool COBPacket::SetBegin(uint32_t offset) {
    if (offset > m_nCapacity) return false;
    m_nBegin = offset;
    if (m_nEnd < offset) m_nEnd = offset;
    return true;
}

bool COBPacket::Skip(uint32_t length) {
    if (static_cast<uint64_t>(m_nBegin) + length > m_nEnd) return false;
    m_nBegin += length;
    return true;
}

// A window from 16 to 40 becomes 0 to 24. The headroom is used up by this, so a later Prepend
// finds no space until SetBegin or Reset.
void COBPacket::Compact() {
    uint32_t length = m_nEnd - m_nBegin;
    if (m_nBegin && length) std::memmove(m_pBuffer, m_pBuffer + m_nBegin, length);
    m_nBegin = 0;
    m_nEnd = length;
}

void COBPacket::CompactAgain() {
    Compact();
}

// Puts the count back to its starting value too, so the caller must be the sole owner.
void COBPacket::Reset() {
    m_nRef.store(0, std::memory_order_relaxed);
    m_nCapacity = m_nHeadRoom + m_nBodySize;
    m_nBegin = m_nEnd = m_nHeadRoom;
}

int32_t COBPacket::LiveCount() {
    return g_nPacketCount.load(std::memory_order_relaxed);
}

IPacket* CreatePacket(uint32_t bodySize, uint32_t headRoom) {
    return COBPacket::Create(bodySize, headRoom);
}
