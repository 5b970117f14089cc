#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "runtime/src/store/AutoCritSec.h"

// Internals of the size-class allocators (pool_malloc and ob_malloc).
namespace tessel_pool {

constexpr uint32_t kPoolMagic = 9527;        // trailer magic of pool_malloc blocks
constexpr uint32_t kObMagic = 7852;          // header magic of ob_malloc blocks
constexpr uint32_t kTagSize = 8;             // trailer or header bytes of a block
constexpr uint32_t kClassStep = 256;
constexpr uint32_t kCachedClassLimit = 4352; // classes from this size on are never cached
constexpr uint32_t kCacheLimit = 256;        // freed blocks a thread keeps per class
constexpr uint64_t kStatsIntervalMs = 15000;

// Which allocator a pool serves: pool_malloc's size pools or ob_malloc's heap pools.
enum PoolKind { kSizePools = 0, kHeapPools = 1 };

// Class size for a request: the smallest multiple of 256 greater than size + 8.
// False when the class would not fit in 32 bits.
bool ClassOf(size_t size, uint32_t* classSize);

// The blocks of one size class. The outstanding count holds every block
// taken from the heap and not yet given back to it, cached ones included.
struct ClassPool {
    ClassPool(uint32_t size, uint32_t limit) : classSize(size), cacheLimit(limit) {}
    const uint32_t classSize;
    const uint32_t cacheLimit;
    std::atomic<int32_t> outstanding{0};
};

// One per process, made on library load or by the first allocation, never
// destroyed. Each kind has its own lock, pool map and statistics clock.
class PoolMgr {
public:
    static PoolMgr& Instance();

    // Under the kind's lock: rewrites the kind's statistics file when more than
    // 15000 ms have passed since the last one (the clock starts at the kind's
    // first call), then looks the class up, making its pool when create is set.
    // Null when the pool is missing (or can't be made).
    ClassPool* FindPool(PoolKind kind, uint32_t classSize, bool create);

    // The class's pool without the statistics check; null when missing.
    ClassPool* PeekPool(PoolKind kind, uint32_t classSize);

    // "<executable>_pool.log" or "<executable>_pool_ob.log", in the program's
    // log folder (beside the executable when it may be written).
    static std::string StatsFilePath(PoolKind kind);

private:
    struct Kind {
        CCritSec lock;
        std::map<uint32_t, std::unique_ptr<ClassPool>> pools;
        bool clockStarted = false;
        uint64_t lastStatsMs = 0;
    };

    PoolMgr() = default;
    void WriteStats(PoolKind kind, Kind& pools);

    Kind m_kinds[2];
};

// Millisecond clock of the statistics files; tests replace it (null restores
// the monotonic clock).
using TickSource = uint64_t (*)();
void SetTickSource(TickSource source);
uint64_t TickMs();

// The C run-time's size of a heap block (at least what was asked for).
size_t RuntimeBlockSize(void* block);

// Blocks of a class in the calling thread's cache (0 without a cache).
uint32_t ThreadCacheCount(PoolKind kind, uint32_t classSize);

// Outstanding blocks of a class; -1 when the class has no pool yet.
int32_t OutstandingCount(PoolKind kind, uint32_t classSize);

}  // namespace tessel_pool
