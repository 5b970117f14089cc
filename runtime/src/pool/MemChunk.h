#pragma once

#include <atomic>
#include <cstdint>

namespace tessel_pool {

// Live chunks of the process.
extern std::atomic<int> g_nChunkCount;

constexpr int kOverlapSpaceSize = 2400;
constexpr int kOverlapChunkSize = 2097152;
constexpr uint32_t kOverlapMagic = 9527;
constexpr int kSlotHeaderSize = 12;  // slot offset in the chunk, space size, magic

// One piece of memory cut into fixed slots, each a 12-byte header and a block
// of the space size. The first 16 bytes of the memory point back at the chunk,
// so a block's header needs only its offset. Slots are cut in order by one
// thread and never reused; the chunk goes back to the system when every slot
// was cut (or given up) and freed.
class CMemChunk {
public:
    CMemChunk(int spaceSize, int chunkSize);
    ~CMemChunk();
    CMemChunk(const CMemChunk&) = delete;
    CMemChunk& operator=(const CMemChunk&) = delete;

    bool HasMemory() const { return m_pMem != nullptr; }
    bool IsFull() const { return m_nCut >= m_nCapacity; }
    int Capacity() const { return m_nCapacity; }

    // The next slot's block (not zeroed); null when full. Owner thread only.
    void* Cut();
    // The owner cuts no more; true when the chunk is now due to be released.
    bool Retire();
    // One cut block came back; true when the chunk is now due to be released.
    bool FreeSlot();

    // The chunk a block was cut from; null when its header does not match.
    static CMemChunk* FromBlock(void* block);

private:
    static constexpr int kPrefix = 16;

    int m_nSpaceSize;
    int m_nChunkSize;
    int m_nSlotSize;
    int m_nCapacity;
    int m_nCut = 0;
    std::atomic<int> m_nToFree;
    uint64_t m_dwCreateTick;
    uint8_t* m_pMem = nullptr;
};

}  // namespace tessel_pool
