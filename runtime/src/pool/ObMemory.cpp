#include "runtime/include/ObMemory.h"
#include "platform/sys/SysInfo.h"

#include "runtime/src/log/LogFolder.h"
#include "runtime/src/pool/MemChunk.h"
#include "runtime/src/pool/PoolMgr.h"

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <system_error>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define TESSEL_POOL_ASAN 1
#endif

namespace tessel_pool {
namespace {

// Freed blocks of one class kept by one thread, linked through their first
// eight bytes.
struct BlockCache {
    void* head = nullptr;
    uint32_t count = 0;
    ClassPool* pool = nullptr;
};

struct ThreadCaches {
    std::map<uint32_t, BlockCache> byKind[2];
};

// Trivially destructible, so it stays readable while the thread's other
// thread-local objects are destroyed. Once the thread has ended, blocks go
// straight between the heap and the callers.
struct ThreadState {
    ThreadCaches* caches;
    bool ended;
};
thread_local ThreadState t_state = {nullptr, false};

void ReleaseCaches(ThreadCaches* caches);

// Gives a thread's cached blocks back to the heap when the thread ends, so a
// finished thread holds no memory.
struct ThreadEnd {
    bool armed = false;
    ~ThreadEnd() {
        t_state.ended = true;
        ThreadCaches* caches = t_state.caches;
        t_state.caches = nullptr;
        if (caches) ReleaseCaches(caches);
    }
};
thread_local ThreadEnd t_end;

std::atomic<TickSource> g_tickSource{nullptr};

void HeapRelease(PoolKind kind, void* block) {
    std::free(kind == kSizePools ? block : static_cast<uint8_t*>(block) - kTagSize);
}

void ReleaseCaches(ThreadCaches* caches) {
    for (int kind = 0; kind < 2; ++kind) {
        for (auto& entry : caches->byKind[kind]) {
            BlockCache& cache = entry.second;
            while (cache.head) {
                void* block = cache.head;
                std::memcpy(&cache.head, block, sizeof cache.head);
                HeapRelease(static_cast<PoolKind>(kind), block);
                cache.pool->outstanding.fetch_sub(1, std::memory_order_relaxed);
            }
            cache.count = 0;
        }
    }
    delete caches;
}

// The calling thread's cache of a class, made on first use; null when it
// can't be made or the thread is ending.
BlockCache* ThreadCache(PoolKind kind, ClassPool* pool) {
    if (t_state.ended) return nullptr;
    try {
        if (!t_state.caches) {
            t_state.caches = new ThreadCaches;
            t_end.armed = true;
        }
        auto& caches = t_state.caches->byKind[kind];
        auto it = caches.find(pool->classSize);
        if (it == caches.end()) {
            BlockCache fresh;
            fresh.pool = pool;
            it = caches.emplace(pool->classSize, fresh).first;
        }
        return &it->second;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* PopBlock(BlockCache* cache) {
    void* block = cache->head;
    std::memcpy(&cache->head, block, sizeof cache->head);
    --cache->count;
    return block;
}

// A block of the class for the caller: from the thread's cache when it holds
// one, else fresh, zeroed and tagged from the heap.
void* TakeBlock(PoolKind kind, uint32_t classSize) {
    ClassPool* pool = PoolMgr::Instance().FindPool(kind, classSize, true);
    if (!pool) return nullptr;
    BlockCache* cache = ThreadCache(kind, pool);
    if (!cache && !t_state.ended) return nullptr;
    if (cache && cache->head) return PopBlock(cache);

    void* raw = std::malloc(classSize);
    if (!raw) return nullptr;
    std::memset(raw, 0, classSize);
    void* block = raw;
    if (kind == kSizePools) {
        // The trailer closes the run-time's block, where pool_free looks for it.
        uint32_t trailer[2] = {classSize, kPoolMagic};
        std::memcpy(static_cast<uint8_t*>(raw) + RuntimeBlockSize(raw) - kTagSize, trailer,
                    kTagSize);
    } else {
        uint32_t header[2] = {kObMagic, classSize};
        std::memcpy(raw, header, kTagSize);
        block = static_cast<uint8_t*>(raw) + kTagSize;
    }
    pool->outstanding.fetch_add(1, std::memory_order_relaxed);
    return block;
}

// Keeps a freed block in the thread's cache while it has room, else gives it
// back to the heap.
void GiveBlock(PoolKind kind, ClassPool* pool, void* block) {
    BlockCache* cache = ThreadCache(kind, pool);
    if (cache && cache->count < pool->cacheLimit) {
        std::memcpy(block, &cache->head, sizeof cache->head);
        cache->head = block;
        ++cache->count;
        return;
    }
    HeapRelease(kind, block);
    pool->outstanding.fetch_sub(1, std::memory_order_relaxed);
}

bool IsClassSize(uint32_t size) {
    return size >= kClassStep && size % kClassStep == 0;
}

// Class size of a block that carries a pool_malloc trailer, else 0.
uint32_t TrailerClass(void* block) {
    size_t runtimeSize = RuntimeBlockSize(block);
    if (runtimeSize < kTagSize) return 0;
    uint32_t trailer[2];
    std::memcpy(trailer, static_cast<uint8_t*>(block) + runtimeSize - kTagSize, kTagSize);
    if (trailer[1] != kPoolMagic || !IsClassSize(trailer[0]) || trailer[0] > runtimeSize) return 0;
    return trailer[0];
}

// Class size of a block that carries an ob_malloc header, else 0.
uint32_t HeaderClass(void* block) {
    uint8_t* header = static_cast<uint8_t*>(block) - kTagSize;
#ifdef TESSEL_POOL_ASAN
    // In front of a foreign heap block lies the allocator's guard zone.
    if (__asan_region_is_poisoned(header, kTagSize)) return 0;
#endif
    uint32_t tag[2];
    std::memcpy(tag, header, kTagSize);
    if (tag[0] != kObMagic || !IsClassSize(tag[1])) return 0;
    return tag[1];
}

// Kept for the life of the process: frees during exit may still write a file.
const std::string& StatsBase() {
    static const std::string* const base = new std::string(tracelog::ProgramLogBase());
    return *base;
}

// The manager exists from the library's load on.
struct PoolMgrOnLoad {
    PoolMgrOnLoad() { PoolMgr::Instance(); }
} g_poolMgrOnLoad;

}  // namespace

bool ClassOf(size_t size, uint32_t* classSize) {
    if (size > std::numeric_limits<uint32_t>::max() - 2 * kClassStep) return false;
    *classSize = static_cast<uint32_t>((size + kTagSize) / kClassStep + 1) * kClassStep;
    return true;
}

PoolMgr& PoolMgr::Instance() {
    static PoolMgr* const mgr = new PoolMgr;
    return *mgr;
}

ClassPool* PoolMgr::FindPool(PoolKind kind, uint32_t classSize, bool create) {
    Kind& pools = m_kinds[kind];
    CAutoCritSec lock(&pools.lock);
    uint64_t now = TickMs();
    if (!pools.clockStarted) {
        pools.clockStarted = true;
        pools.lastStatsMs = now;
    } else if (now - pools.lastStatsMs > kStatsIntervalMs) {
        WriteStats(kind, pools);
        pools.lastStatsMs = now;
    }
    auto it = pools.pools.find(classSize);
    if (it != pools.pools.end()) return it->second.get();
    if (!create) return nullptr;
    try {
        uint32_t limit = classSize < kCachedClassLimit ? kCacheLimit : 0;
        auto made = pools.pools.emplace(classSize, std::make_unique<ClassPool>(classSize, limit));
        return made.first->second.get();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

ClassPool* PoolMgr::PeekPool(PoolKind kind, uint32_t classSize) {
    Kind& pools = m_kinds[kind];
    CAutoCritSec lock(&pools.lock);
    auto it = pools.pools.find(classSize);
    return it == pools.pools.end() ? nullptr : it->second.get();
}

std::string PoolMgr::StatsFilePath(PoolKind kind) {
    return StatsBase() + (kind == kSizePools ? "_pool.log" : "_pool_ob.log");
}

void PoolMgr::WriteStats(PoolKind kind, Kind& pools) {
    const int fd = tracelog::OpenFixedLogFile(StatsFilePath(kind), true);
    if (fd < 0) return;
    std::FILE* file = ::fdopen(fd, "ab");
    if (!file) {
        ::close(fd);
        return;
    }
    if (kind == kSizePools) {
        int chunks = g_nChunkCount.load(std::memory_order_relaxed);
        std::fprintf(file, "ChunkCount:%d(%d MB)\r\n", chunks, chunks * 2);
    }
    uint64_t total = 0;
    for (const auto& entry : pools.pools) {
        int32_t count = entry.second->outstanding.load(std::memory_order_relaxed);
        if (count <= 0) continue;
        uint64_t bytes = static_cast<uint64_t>(entry.first) * static_cast<uint64_t>(count);
        total += bytes;
        std::fprintf(file, "pool size:%d use_count:%d mem:%d MB Total:%d MB\r\n",
                     static_cast<int>(entry.first), count, static_cast<int>(bytes >> 20),
                     static_cast<int>(total >> 20));
    }
    std::fclose(file);
}

void SetTickSource(TickSource source) {
    g_tickSource.store(source);
}

uint64_t TickMs() {
    TickSource source = g_tickSource.load(std::memory_order_relaxed);
    if (source) return source();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

size_t RuntimeBlockSize(void* block) {
    return malloc_usable_size(block);
}

uint32_t ThreadCacheCount(PoolKind kind, uint32_t classSize) {
    if (!t_state.caches) return 0;
    const auto& caches = t_state.caches->byKind[kind];
    auto it = caches.find(classSize);
    return it == caches.end() ? 0 : it->second.count;
}

int32_t OutstandingCount(PoolKind kind, uint32_t classSize) {
    ClassPool* pool = PoolMgr::Instance().PeekPool(kind, classSize);
    return pool ? pool->outstanding.load() : -1;
}

}  // namespace tessel_pool

using namespace tessel_pool;

void* pool_malloc(size_t size) {
    uint32_t classSize;
    if (!ClassOf(size, &classSize)) return nullptr;
    return TakeBlock(kSizePools, classSize);
}

int pool_free(void* block) {
    if (!block) return 0;
    uint32_t classSize = TrailerClass(block);
    ClassPool* pool = classSize ? PoolMgr::Instance().FindPool(kSizePools, classSize, false) : nullptr;
    if (pool)
        GiveBlock(kSizePools, pool, block);
    else
        std::free(block);
    return 1;
}

void* ob_malloc(size_t size) {
    uint32_t classSize;
    if (!ClassOf(size, &classSize)) return nullptr;
    return TakeBlock(kHeapPools, classSize);
}

int ob_free(void* block) {
    if (!block) return 0;
    uint32_t classSize = HeaderClass(block);
    ClassPool* pool = classSize ? PoolMgr::Instance().FindPool(kHeapPools, classSize, false) : nullptr;
    if (pool)
        GiveBlock(kHeapPools, pool, block);
    else
        std::free(block);
    return 1;
}
