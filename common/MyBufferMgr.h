#pragma once

#include "common/WCritSec.h"

#include <cstddef>
#include <cstdint>
#include <deque>

// Aligned block allocation: the block start is 16-byte aligned; the raw
// allocation and the length sit just below it. Null when the heap is exhausted
// or len is negative.
void* AlignedMalloc16(int32_t len);
void AlignedFree16(void* block);

// Pool of 16-byte-aligned byte buffers for the capture, codec and encoder code.
// Each buffer is the tail of a block whose 16-byte header records its usable
// size. Returned buffers are reused oldest first; at most maxFree stay pooled.
// All operations are thread-safe.
class CMyBufferMgr {
public:
    CMyBufferMgr();
    virtual ~CMyBufferMgr();
    CMyBufferMgr(const CMyBufferMgr&) = delete;
    CMyBufferMgr& operator=(const CMyBufferMgr&) = delete;

    // At least len usable bytes, 16-byte aligned; null on failure (logged).
    uint8_t* GetBuffer(int32_t len);
    // Gives back a buffer of this pool's GetBuffer; null is logged and ignored.
    void ReleaseBuffer(uint8_t* buffer);
    void FreeAll();
    void SetMaxFreeCount(int32_t count);

    // Recorded usable size of a buffer handed out by GetBuffer.
    static int32_t BufferSize(const uint8_t* buffer);
    size_t FreeCount();

private:
    static constexpr int32_t kHeaderBytes = 16;
    static uint8_t* NewBlock(int32_t len);

    int32_t m_maxFree;
    WCritSec* m_lock;
    std::deque<uint8_t*> m_freeList;  // block starts
};
