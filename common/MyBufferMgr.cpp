/*
 * Hands out aligned byte buffers and keeps returned ones in a queue for reuse. Two layers of
 * bookkeeping sit below the caller's pointer: the pool's 16-byte header with the usable size, and
 * below that the raw heap pointer that AlignedFree16 needs. The queue holds block starts while
 * callers hold block start plus kHeaderBytes, so each crossing adds or subtracts the header.
 */
#include "common/MyBufferMgr.h"

#include "common/CommonLog.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Below the block start: [raw pointer: 8 bytes at -8][length: 4 bytes at -12].
constexpr size_t kBelowStart = 16;
constexpr size_t kAlign = 16;

}  // namespace

void* AlignedMalloc16(int32_t len) {
    if (len < 0) return nullptr;
    const size_t total = static_cast<size_t>(len) + kBelowStart + kAlign - 1;
    void* raw = std::malloc(total);
    if (!raw) return nullptr;
    // Leaves 16 to 31 bytes below the start: raw 0x1008 plus 31 is 0x1027, rounded down to 0x1020,
    // 24 bytes above raw.
    uintptr_t start = (reinterpret_cast<uintptr_t>(raw) + kBelowStart + kAlign - 1) & ~(kAlign - 1);
    auto* block = reinterpret_cast<uint8_t*>(start);
    std::memcpy(block - 8, &raw, sizeof raw);
    std::memcpy(block - 12, &len, sizeof len);
    return block;
}

void AlignedFree16(void* block) {
    if (!block) return;
    void* raw = nullptr;
    std::memcpy(&raw, static_cast<uint8_t*>(block) - 8, sizeof raw);
    std::free(raw);
}

CMyBufferMgr::CMyBufferMgr() : m_maxFree(10), m_lock(new WCritSec) {}

CMyBufferMgr::~CMyBufferMgr() {
    // FreeAll takes m_lock, so the lock must be deleted after it.
    FreeAll();
    delete m_lock;
}

uint8_t* CMyBufferMgr::NewBlock(int32_t len) {
    // Keeps the sum below from overflowing int32_t. A negative len is not caught here: -5 would
    // become 11, so GetBuffer rejects it first.
    if (len > std::numeric_limits<int32_t>::max() - kHeaderBytes) return nullptr;
    auto* block = static_cast<uint8_t*>(AlignedMalloc16(len + kHeaderBytes));
    if (block) std::memcpy(block, &len, sizeof len);
    return block;
}

uint8_t* CMyBufferMgr::GetBuffer(int32_t len) {
    AutoSyncLock guard(m_lock);
    if (len < 0) {
        COMMON_ASSERT_FAILED("pBuffer");
        return nullptr;
    }
    if (m_freeList.empty()) {
        uint8_t* block = NewBlock(len);
        if (!block) {
            COMMON_ASSERT_FAILED("pBuffer");
            return nullptr;
        }
        return block + kHeaderBytes;
    }
    uint8_t* block = m_freeList.front();
    if (!block) {
        COMMON_ASSERT_FAILED("pBuffer");
        return nullptr;
    }
    m_freeList.pop_front();
    int32_t size = 0;
    std::memcpy(&size, block, sizeof size);
    // Only the oldest block is tried. If it is too small it is replaced by one of exactly len
    // bytes, even when a later one would fit; a larger one keeps its recorded size, so BufferSize
    // may exceed len.
    if (len > size) {
        AlignedFree16(block);
        block = NewBlock(len);
        if (!block) {
            COMMON_ASSERT_FAILED("pBuffer");
            return nullptr;
        }
    }
    return block + kHeaderBytes;
}

void CMyBufferMgr::ReleaseBuffer(uint8_t* buffer) {
    if (!buffer) {
        COMMON_ASSERT_FAILED("pBuffer");
        return;
    }
    AutoSyncLock guard(m_lock);
    uint8_t* block = buffer - kHeaderBytes;
    // Compared as signed, so a zero or negative limit pools nothing.
    if (static_cast<int32_t>(m_freeList.size()) < m_maxFree) {
        m_freeList.push_back(block);
    } else {
        AlignedFree16(block);
    }
}

void CMyBufferMgr::FreeAll() {
    AutoSyncLock guard(m_lock);
    while (!m_freeList.empty()) {
        AlignedFree16(m_freeList.front());
        m_freeList.pop_front();
    }
}

// Lowering the limit frees nothing by itself; the surplus goes as GetBuffer takes blocks or
// through FreeAll.
void CMyBufferMgr::SetMaxFreeCount(int32_t count) {
    AutoSyncLock guard(m_lock);
    m_maxFree = count;
}

int32_t CMyBufferMgr::BufferSize(const uint8_t* buffer) {
    int32_t size = 0;
    std::memcpy(&size, buffer - kHeaderBytes, sizeof size);
    return size;
}

size_t CMyBufferMgr::FreeCount() {
    AutoSyncLock guard(m_lock);
    return m_freeList.size();
}
