/*
 * Serves overlap_malloc and overlap_free by cutting fixed blocks from large chunks. Each thread
 * cuts from its own current chunk without a lock, while a block may be freed on another thread
 * through the chunk's atomic count. That count starts at the full capacity and falls by one per
 * freed block and by the uncut rest on Retire; whichever call brings it to zero has the chunk
 * deleted.
 */
#include "runtime/src/pool/MemChunk.h"

#include "runtime/include/ObMemory.h"
#include "runtime/src/pool/PoolLog.h"
#include "runtime/src/pool/PoolMgr.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace tessel_pool {

std::atomic<int> g_nChunkCount{0};

namespace {

struct ChunkState {
    CMemChunk* current;
    bool ended;
};
thread_local ChunkState t_chunk = {nullptr, false};

void ReleaseChunk(CMemChunk* chunk) {
    delete chunk;
}

// A thread that ends gives up the uncut slots of its current chunk, so the
// chunk is released once the blocks it did cut are freed.
struct ChunkThreadEnd {
    bool armed = false;
    ~ChunkThreadEnd() {
        t_chunk.ended = true;
        CMemChunk* chunk = t_chunk.current;
        t_chunk.current = nullptr;
        if (chunk && chunk->Retire()) ReleaseChunk(chunk);
    }
};
thread_local ChunkThreadEnd t_chunkEnd;

}  // namespace

// With the overlap sizes a chunk holds (2097152 - 16) / 2412 = 869 slots, and the last 1108 bytes
// stay unused.
CMemChunk::CMemChunk(int spaceSize, int chunkSize)
    : m_nSpaceSize(spaceSize),
      m_nChunkSize(chunkSize),
      m_nSlotSize(spaceSize + kSlotHeaderSize),
      m_nCapacity((chunkSize - kPrefix) / (spaceSize + kSlotHeaderSize)),
      m_nToFree(m_nCapacity),
      m_dwCreateTick(TickMs()) {
    PoolLog(kLogInfo,
            "tessel - CMemChunk::CMemChunk() this=%p m_nSpaceSize=%d m_nChunkSize=%d "
            "g_nChunkCount=%d",
            static_cast<void*>(this), m_nSpaceSize, m_nChunkSize, g_nChunkCount.load());
    m_pMem = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(chunkSize)));
    if (!m_pMem) return;
    CMemChunk* self = this;
    std::memcpy(m_pMem, &self, sizeof self);
    g_nChunkCount.fetch_add(1);
}

CMemChunk::~CMemChunk() {
    // A chunk whose malloc failed was never counted, so nothing is subtracted for it.
    if (!m_pMem) return;
    PoolLog(kLogInfo,
            "tessel - CMemChunk::~CMemChunk() this=%p m_nSpaceSize=%d m_nChunkSize=%d "
            "dwLifeTime=%d g_nChunkCount=%d",
            static_cast<void*>(this), m_nSpaceSize, m_nChunkSize,
            static_cast<int>(TickMs() - m_dwCreateTick), g_nChunkCount.load());
    std::free(m_pMem);
    g_nChunkCount.fetch_sub(1);
}

void* CMemChunk::Cut() {
    if (IsFull()) return nullptr;
    // With the overlap sizes, slot 0 has its header at 16 and its block at 28; slot 1 has its
    // header at 2428.
    uint32_t offset = static_cast<uint32_t>(kPrefix + m_nCut * m_nSlotSize);
    uint8_t* header = m_pMem + offset;
    uint32_t tag[3] = {offset, static_cast<uint32_t>(m_nSpaceSize), kOverlapMagic};
    std::memcpy(header, tag, sizeof tag);
    ++m_nCut;
    return header + kSlotHeaderSize;
}

// With 869 slots, 10 cut and 4 freed, the count drops from 865 to 6 and the last FreeSlot reports
// the release. Had all 10 been freed, it would drop from 859 to 0 and this gives true. A full
// chunk gives false, as its last FreeSlot reports instead.
bool CMemChunk::Retire() {
    int uncut = m_nCapacity - m_nCut;
    m_nCut = m_nCapacity;
    return uncut > 0 && m_nToFree.fetch_sub(uncut) == uncut;
}

bool CMemChunk::FreeSlot() {
    return m_nToFree.fetch_sub(1) == 1;
}

CMemChunk* CMemChunk::FromBlock(void* block) {
    uint8_t* header = static_cast<uint8_t*>(block) - kSlotHeaderSize;
    uint32_t tag[3];
    std::memcpy(tag, header, sizeof tag);
    if (tag[1] != static_cast<uint32_t>(kOverlapSpaceSize) || tag[2] != kOverlapMagic) return nullptr;
    uint32_t offset = tag[0];
    uint32_t slotSize = kOverlapSpaceSize + kSlotHeaderSize;
    if (offset < kPrefix || offset >= static_cast<uint32_t>(kOverlapChunkSize) ||
        (offset - kPrefix) % slotSize != 0)
        return nullptr;
    // The offset leads back to the start of the memory, where the chunk pointer lies; that chunk
    // must name the same memory as its own.
    uint8_t* base = header - offset;
    CMemChunk* chunk;
    std::memcpy(&chunk, base, sizeof chunk);
    if (!chunk || chunk->m_pMem != base || chunk->m_nSpaceSize != kOverlapSpaceSize) return nullptr;
    return chunk;
}

}  // namespace tessel_pool

using namespace tessel_pool;

void* overlap_malloc() {
    CMemChunk* chunk = t_chunk.current;
    if (!chunk) {
        chunk = new (std::nothrow) CMemChunk(kOverlapSpaceSize, kOverlapChunkSize);
        if (!chunk) return nullptr;
        if (!chunk->HasMemory()) {
            delete chunk;
            return nullptr;
        }
        if (!t_chunk.ended) {
            t_chunk.current = chunk;
            // Touching t_chunkEnd constructs it for this thread, which registers the destructor
            // that retires the chunk at thread end.
            t_chunkEnd.armed = true;
        }
    }
    void* block = chunk->Cut();
    if (chunk->IsFull()) {
        if (t_chunk.current == chunk) t_chunk.current = nullptr;
    } else if (t_chunk.ended) {
        // A thread past its end keeps no current chunk.
        if (chunk->Retire()) ReleaseChunk(chunk);
    }
    // The chunk still exists even after Retire, since the block just cut keeps its count above
    // zero.
    std::memset(block, 0, kOverlapSpaceSize);
    return block;
}

void overlap_free(void* block) {
    if (!block) return;
    CMemChunk* chunk = CMemChunk::FromBlock(block);
    if (chunk && chunk->FreeSlot()) ReleaseChunk(chunk);
}
