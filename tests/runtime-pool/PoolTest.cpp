// The size-class allocators and the chunk allocator, compiled into this test
// so their counts, caches, clock and log lines can be inspected.
#include "runtime/include/ObMemory.h"
#include "runtime/src/pool/MemChunk.h"
#include "runtime/src/pool/PoolMgr.h"
#include "tests/runtime-pool/PoolTestLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace tessel_pool;

namespace {

// ClassOf refusing the size records a test failure but does not stop the test, so the caller then
// works with 0 unless ClassOf set something.
uint32_t ClassFor(size_t size) {
    uint32_t classSize = 0;
    EXPECT_TRUE(ClassOf(size, &classSize));
    return classSize;
}

// The two size-class allocators, for tests that hold for both.
struct Allocator {
    const char* name;
    PoolKind kind;
    void* (*alloc)(size_t);
    int (*release)(void*);
};
const Allocator kAllocators[] = {
    {"pool_malloc", kSizePools, pool_malloc, pool_free},
    {"ob_malloc", kHeapPools, ob_malloc, ob_free},
};

// OutstandingCount gives -1 for a class that has no pool yet. Clamping to 0 lets a base taken
// before the first allocation be used in sums: base + 1 is then right whether or not the pool
// existed.
int32_t Outstanding(PoolKind kind, uint32_t classSize) {
    int32_t count = OutstandingCount(kind, classSize);
    return count < 0 ? 0 : count;
}

// Joins before returning, so the body may capture locals by reference and the thread's caches and
// current chunk are already given up when the caller goes on checking. An ASSERT inside the body
// leaves only the body, not the test around it.
template <typename F>
void RunInThread(F body) {
    std::thread thread(body);
    thread.join();
}

// Copies bytes instead of casting the pointer, so the tag may lie at any alignment. The two words
// differ by allocator: class size then 9527 for pool_malloc, 7852 then class size for ob_malloc.
void ReadTag(const void* at, uint32_t tag[2]) {
    std::memcpy(tag, at, 2 * sizeof(uint32_t));
}

// The marker text for a file that cannot be opened makes a failed comparison tell a missing file
// from an empty one.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool FileExists(const std::string& path) {
    return static_cast<bool>(std::ifstream(path));
}

}  // namespace

// The class is the next multiple of 256 strictly above size + 8. For 247 the sum is 255, giving
// 256; for 248 it is exactly 256, which moves up to 512; for 100000 it is 100008, giving 391 * 256
// = 100096.
TEST(PoolClassTest, RequestTakesSmallestMultipleOf256AboveSizePlusTag) {
    struct Case {
        size_t size;
        uint32_t classSize;
    };
    const Case cases[] = {{0, 256},      {1, 256},      {247, 256},    {248, 512},
                          {503, 512},    {504, 768},    {4087, 4096},  {4088, 4352},
                          {65528, 65792}, {100000, 100096}};
    for (const Allocator& a : kAllocators) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(a.name) + " size " + std::to_string(c.size));
            EXPECT_EQ(ClassFor(c.size), c.classSize);
            // A fresh thread has an empty cache, so the block comes from the heap.
            RunInThread([&] {
            int32_t before = Outstanding(a.kind, c.classSize);
            uint8_t* block = static_cast<uint8_t*>(a.alloc(c.size));
            ASSERT_NE(block, nullptr);
            // Uses the raw count, not the clamped one: after the first allocation the pool must
            // exist, so -1 would fail here.
            EXPECT_EQ(OutstandingCount(a.kind, c.classSize), before + 1);
            uint32_t tag[2];
            if (a.kind == kSizePools) {
                // This allocator keeps its tag in the last 8 bytes of the run-time block. That
                // block may be larger than the class, so the place is worked out from
                // RuntimeBlockSize and not from classSize.
                size_t runtimeSize = RuntimeBlockSize(block);
                ASSERT_GE(runtimeSize, c.classSize);
                ReadTag(block + runtimeSize - 8, tag);
                EXPECT_EQ(tag[0], c.classSize);
                EXPECT_EQ(tag[1], 9527u);
            } else {
                // Here the tag is a header directly in front of the pointer the caller gets, so no
                // block size is needed to find it.
                ReadTag(block - 8, tag);
                EXPECT_EQ(tag[0], 7852u);
                EXPECT_EQ(tag[1], c.classSize);
            }
            // Since size + 8 is below the class size, filling the request cannot reach the
            // trailer, and the release that follows still finds its tag.
            std::memset(block, 0x5A, c.size);  // the whole request is usable
            a.release(block);
            });
        }
    }
}

// Each size would turn into a small class if the arithmetic wrapped. SIZE_MAX + 8 wraps to 7 with
// a 64-bit size_t, and UINT32_MAX + 8 needs class 2^32 + 256, which cut to 32 bits is 256. Null is
// the only right answer, as a 256-byte block would be far too short.
TEST(PoolClassTest, RequestBeyond32BitClassesGivesNull) {
    EXPECT_EQ(pool_malloc(SIZE_MAX), nullptr);
    EXPECT_EQ(ob_malloc(SIZE_MAX - 4), nullptr);
    EXPECT_EQ(ob_malloc(size_t(UINT32_MAX)), nullptr);
}

TEST(PoolBlockTest, FreshBlocksAreZeroedCachedOnesKeepTheirBytes) {
    for (const Allocator& a : kAllocators) {
        SCOPED_TRACE(a.name);
        RunInThread([&] {
            // 2000 + 8 falls into class 2048, which is small enough to be cached, so the release
            // below keeps the block in this thread.
            const size_t size = 2000;
            uint8_t* first = static_cast<uint8_t*>(a.alloc(size));
            ASSERT_NE(first, nullptr);
            std::vector<uint8_t> zeros(size, 0);
            EXPECT_EQ(std::memcmp(first, zeros.data(), size), 0);
            std::memset(first, 0xAB, size);
            a.release(first);
            uint8_t* again = static_cast<uint8_t*>(a.alloc(size));
            EXPECT_EQ(again, first);  // straight out of this thread's cache
            EXPECT_EQ(again[100], 0xAB);
            EXPECT_EQ(again[size - 1], 0xAB);
            // The only cached block was just handed out again, so this one has to come from the
            // heap, and it is zeroed although its neighbour in the same class was not.
            uint8_t* fresh = static_cast<uint8_t*>(a.alloc(size));
            EXPECT_EQ(std::memcmp(fresh, zeros.data(), size), 0);
            a.release(again);
            a.release(fresh);
        });
    }
}

// Cached blocks still count as outstanding, because the count falls only when a block reaches the
// heap. Hence 256 releases leave it at base + 257, and just the 257th lowers it.
TEST(PoolCacheTest, ThreadKeeps256FreedBlocksPerClassAnd257thGoesToHeap) {
    for (const Allocator& a : kAllocators) {
        SCOPED_TRACE(a.name);
        const size_t size = 600;
        const uint32_t classSize = ClassFor(size);  // 768
        const int32_t base = Outstanding(a.kind, classSize);
        RunInThread([&] {
            std::vector<void*> blocks;
            // All 257 are taken before any is released. Releasing in between would let the cache
            // serve later requests, and the count would never reach base + 257.
            for (int i = 0; i < 257; ++i) blocks.push_back(a.alloc(size));
            EXPECT_EQ(OutstandingCount(a.kind, classSize), base + 257);
            for (int i = 0; i < 256; ++i) a.release(blocks[i]);
            EXPECT_EQ(ThreadCacheCount(a.kind, classSize), 256u);
            EXPECT_EQ(OutstandingCount(a.kind, classSize), base + 257);
            a.release(blocks[256]);
            EXPECT_EQ(ThreadCacheCount(a.kind, classSize), 256u);
            EXPECT_EQ(OutstandingCount(a.kind, classSize), base + 256);
        });
        // The ended thread gave its cached blocks back to the heap.
        EXPECT_EQ(OutstandingCount(a.kind, classSize), base);
    }
}

TEST(PoolCacheTest, ClassesFrom4352BytesAreNeverCached) {
    for (const Allocator& a : kAllocators) {
        SCOPED_TRACE(a.name);
        RunInThread([&] {
            // 4087 + 8 = 4095 still fits class 4096, while 4088 + 8 = 4096 moves up to 4352, so
            // this size and the first one in the loop lie on either side of the caching limit.
            const uint32_t cached = ClassFor(4087);  // 4096: the largest cached class
            a.release(a.alloc(4087));
            EXPECT_EQ(ThreadCacheCount(a.kind, cached), 1u);
            for (size_t size : {size_t(4088), size_t(9000), size_t(1 << 20)}) {
                const uint32_t classSize = ClassFor(size);
                const int32_t base = Outstanding(a.kind, classSize);
                void* blocks[3] = {a.alloc(size), a.alloc(size), a.alloc(size)};
                EXPECT_EQ(OutstandingCount(a.kind, classSize), base + 3);
                for (void* block : blocks) a.release(block);
                EXPECT_EQ(ThreadCacheCount(a.kind, classSize), 0u);
                // Checked while the thread is still running: a block held in a cache would remain
                // outstanding until the thread ends, so a return to base here shows that the
                // release went straight to the heap.
                EXPECT_EQ(OutstandingCount(a.kind, classSize), base);
            }
        });
    }
}

// The two threads take turns through step: the owner allocates and sets 1, the other thread frees,
// checks and sets 2, then the owner looks at its own cache. Block is a plain pointer, and the
// write to it is visible to the other thread because it comes before the atomic store that thread
// waits for.
TEST(PoolCacheTest, BlockFreedOnAnotherThreadJoinsThatThreadsCache) {
    for (const Allocator& a : kAllocators) {
        SCOPED_TRACE(a.name);
        const size_t size = 1100;
        const uint32_t classSize = ClassFor(size);
        void* block = nullptr;
        // 99 cannot pass the final check, so the 0 expected there must have been read by the owner
        // thread.
        uint32_t ownerCache = 99;
        std::atomic<int> step{0};
        std::thread owner([&] {
            block = a.alloc(size);
            step = 1;
            while (step != 2) std::this_thread::yield();
            ownerCache = ThreadCacheCount(a.kind, classSize);
        });
        RunInThread([&] {
            while (step != 1) std::this_thread::yield();
            a.release(block);
            EXPECT_EQ(ThreadCacheCount(a.kind, classSize), 1u);
            // The block now serves requests of the thread that freed it, so its memory changes
            // hands without passing through the heap.
            EXPECT_EQ(a.alloc(size), block);
            a.release(block);
            step = 2;
        });
        // The join has to come before ownerCache is read, since the owner may still be writing it
        // after step became 2.
        owner.join();
        EXPECT_EQ(ownerCache, 0u);
    }
}

// Null gives 0 and does nothing else, while a block without a valid tag gives 1 and is passed on
// to free().
TEST(PoolTagTest, FreeWithoutTagGoesToTheRuntimeHeap) {
    EXPECT_EQ(pool_free(nullptr), 0);
    EXPECT_EQ(ob_free(nullptr), 0);
    for (size_t size : {size_t(16), size_t(256), size_t(4096), size_t(300000)}) {
        // A wrong path would hand glibc (or the sanitizer) a bad pointer.
        EXPECT_EQ(pool_free(std::malloc(size)), 1);
        EXPECT_EQ(ob_free(std::malloc(size)), 1);
        EXPECT_EQ(pool_free(std::calloc(1, size)), 1);
    }
}

TEST(PoolTagTest, DamagedTrailerMakesTheBlockForeign) {
    RunInThread([] {
        // 5000 falls into class 5120, which is above the caching limit, so a recognised block
        // would lower the count at once and the check at the end would notice it.
        const size_t size = 5000;
        const uint32_t classSize = ClassFor(size);
        const int32_t base = Outstanding(kSizePools, classSize);
        struct Damage {
            const char* what;
            size_t fromEnd;  // byte counted from the end of the run-time block
        };
        for (Damage d : {Damage{"magic", 1}, Damage{"class size", 8}}) {
            SCOPED_TRACE(d.what);
            uint8_t* block = static_cast<uint8_t*>(pool_malloc(size));
            // On a little-endian machine, 1 from the end is the top byte of the 9527 word, and 8
            // from the end is the low byte of the class size, turning 5120 into 5184, which is no
            // multiple of 256.
            block[RuntimeBlockSize(block) - d.fromEnd] ^= 0x40;
            pool_free(block);
        }
        // Both went to free() uncounted: the pool still counts them.
        EXPECT_EQ(OutstandingCount(kSizePools, classSize), base + 2);
    });
}

TEST(PoolTagTest, TrailerOfAClassWithoutPoolGoesToTheRuntimeHeap) {
    // No other test may use this class, 198912: the test depends on the pool not existing, which
    // the -1 below confirms before anything is freed.
    const uint32_t classSize = 256 * 777;
    ASSERT_EQ(OutstandingCount(kSizePools, classSize), -1);
    uint8_t* block = static_cast<uint8_t*>(std::malloc(classSize));
    uint32_t trailer[2] = {classSize, 9527};
    // The trailer is well formed and placed where pool_free looks for it, so only the missing pool
    // tells this block from one of its own.
    std::memcpy(block + RuntimeBlockSize(block) - 8, trailer, 8);
    EXPECT_EQ(pool_free(block), 1);
    // A free may not create the pool it failed to find; otherwise the count would now be 0 or less
    // than 0 for a block that was never handed out.
    EXPECT_EQ(OutstandingCount(kSizePools, classSize), -1);
}

namespace {
// The tick source is a plain function without a context argument, so the time it reports has to
// live in a global. It is atomic because a look-up on any thread may read it.
std::atomic<uint64_t> g_fakeNow{0};
uint64_t FakeTick() {
    return g_fakeNow.load();
}

// "pool size:%d use_count:%d mem:%d MB Total:%d MB\r\n" lines: ascending
// classes, each with its MB share, the running total consistent.
void CheckPoolLines(const std::string& text, size_t from,
                    const std::vector<std::pair<uint32_t, int>>& expected) {
    // Skips the first from characters, which lets the caller step over the ChunkCount line that
    // stands before the pool lines in one of the files.
    std::istringstream lines(text.substr(from));
    std::string line;
    uint64_t total = 0;
    uint32_t lastClass = 0;
    size_t found = 0;
    while (std::getline(lines, line)) {
        ASSERT_FALSE(line.empty());
        // getline removes only the '\n', so the '\r' of the line ending must still be there.
        ASSERT_EQ(line.back(), '\r') << line;
        unsigned classSize = 0;
        int count = 0, mem = 0, sum = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "pool size:%u use_count:%d mem:%d MB Total:%d MB", &classSize,
                              &count, &mem, &sum),
                  4)
            << line;
        // Starting from 0 and demanding a strict increase rules out class 0 and a class listed
        // twice, so found cannot count one expected class two times.
        EXPECT_GT(classSize, lastClass);
        EXPECT_GT(count, 0);
        lastClass = classSize;
        uint64_t bytes = uint64_t(classSize) * count;
        // The total is summed in bytes and shifted afterwards, so it can exceed the sum of the
        // rounded shares: two pools of 600000 bytes each show 0 MB, but the total after the second
        // is 1 MB.
        total += bytes;
        EXPECT_EQ(mem, int(bytes >> 20)) << line;
        EXPECT_EQ(sum, int(total >> 20)) << line;
        for (const auto& e : expected)
            if (e.first == classSize) {
                EXPECT_EQ(count, e.second) << line;
                ++found;
            }
    }
    EXPECT_EQ(found, expected.size()) << text;
}
}  // namespace

TEST(PoolStatsTest, FilesAreRewrittenOnlyAfterMoreThan15Seconds) {
    const std::string sizeFile = PoolMgr::StatsFilePath(kSizePools);
    const std::string heapFile = PoolMgr::StatsFilePath(kHeapPools);
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    ASSERT_EQ(sizeFile, exe + "_pool.log");
    ASSERT_EQ(heapFile, exe + "_pool_ob.log");

    // 100 s ahead of the current tick is well beyond the 15 s interval, so the next look-up of
    // each kind finds its file due.
    g_fakeNow = TickMs() + 100000;
    SetTickSource(FakeTick);
    // Due by now: both kinds write once and restart their clocks.
    pool_free(pool_malloc(1));
    ob_free(ob_malloc(1));
    // With the files removed, their mere existence later proves that a write took place.
    std::remove(sizeFile.c_str());
    std::remove(heapFile.c_str());

    // 3145728 + 8 is just past a multiple of 256, so the class is 12289 * 256 = 3145984. It is too
    // large to be cached, which keeps its count equal to the blocks held here.
    const size_t big = 3 << 20;  // class 3145984
    const uint32_t bigClass = ClassFor(big);
    std::vector<void*> sizeBlocks, heapBlocks;
    for (int i = 0; i < 3; ++i) sizeBlocks.push_back(pool_malloc(big));
    for (int i = 0; i < 2; ++i) heapBlocks.push_back(ob_malloc(big));
    void* chunkBlock = nullptr;
    // The chunk outlives its thread because chunkBlock is still in use, so the ChunkCount line has
    // at least one chunk to report.
    std::thread chunkThread([&] { chunkBlock = overlap_malloc(); });
    chunkThread.join();
    const int chunks = g_nChunkCount.load();

    // The comparison is strict: a gap equal to the interval writes nothing, and the single
    // millisecond added below makes the difference.
    g_fakeNow += kStatsIntervalMs;  // exactly 15 s: not yet
    pool_free(pool_malloc(1));
    ob_free(ob_malloc(1));
    EXPECT_FALSE(FileExists(sizeFile));
    EXPECT_FALSE(FileExists(heapFile));

    g_fakeNow += 1;
    pool_free(pool_malloc(1));
    ob_free(ob_malloc(1));
    std::string sizeText = ReadFile(sizeFile);
    std::string heapText = ReadFile(heapFile);
    char chunkLine[64];
    // A chunk is 2097152 bytes, so the size in MB is twice the number of chunks.
    std::snprintf(chunkLine, sizeof chunkLine, "ChunkCount:%d(%d MB)\r\n", chunks, chunks * 2);
    ASSERT_EQ(sizeText.compare(0, std::strlen(chunkLine), chunkLine), 0) << sizeText;
    CheckPoolLines(sizeText, std::strlen(chunkLine),
                   {{bigClass, Outstanding(kSizePools, bigClass)}});
    EXPECT_EQ(heapText.find("ChunkCount"), std::string::npos) << heapText;
    CheckPoolLines(heapText, 0, {{bigClass, Outstanding(kHeapPools, bigClass)}});
    // 3 * 3145984 = 9437952 bytes, a little over 9 MB and cut to 9; two blocks in the other file
    // are cut to 6 in the same way.
    EXPECT_NE(sizeText.find("pool size:3145984 use_count:3 mem:9 MB"), std::string::npos) << sizeText;
    EXPECT_NE(heapText.find("pool size:3145984 use_count:2 mem:6 MB"), std::string::npos) << heapText;

    // Freeing is a pool look-up too; within 15 s nothing is rewritten.
    std::remove(sizeFile.c_str());
    g_fakeNow += 5000;
    for (void* block : sizeBlocks) pool_free(block);
    for (void* block : heapBlocks) ob_free(block);
    EXPECT_FALSE(FileExists(sizeFile));

    // A pool with nothing outstanding is left out.
    g_fakeNow += kStatsIntervalMs + 1;
    // The big blocks were never cached, so their count fell to 0 when they were freed and the
    // rewritten file must not list their class.
    ob_free(ob_malloc(1));
    heapText = ReadFile(heapFile);
    EXPECT_EQ(heapText.find("pool size:3145984 "), std::string::npos) << heapText;

    SetTickSource(nullptr);
    overlap_free(chunkBlock);
    std::remove(sizeFile.c_str());
    std::remove(heapFile.c_str());
}

TEST(PoolStatsTest, StatsAreNeverWrittenThroughALinkAtTheirName) {
    namespace fs = std::filesystem;
    const std::string heapFile = PoolMgr::StatsFilePath(kHeapPools);
    const std::string victim = heapFile + ".victim";
    g_fakeNow = TickMs() + 100000;
    SetTickSource(FakeTick);
    ob_free(ob_malloc(1));  // due by now: written once, clock restarted

    for (bool symbolic : {true, false}) {
        SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
        // The name has to be free first, because creating either kind of link throws when
        // something already stands there.
        std::remove(heapFile.c_str());
        {
            std::ofstream out(victim, std::ios::binary | std::ios::trunc);
            out << "someone else's file";
        }
        if (symbolic) {
            fs::create_symlink(victim, heapFile);
        } else {
            fs::create_hard_link(victim, heapFile);
        }
        g_fakeNow += kStatsIntervalMs + 1;
        ob_free(ob_malloc(1));
        EXPECT_EQ(ReadFile(victim), "someone else's file");
        // Each kind of link has its own telling check. is_regular_file follows symbolic links, so
        // only is_symlink shows that one was replaced; a hard link is a regular file from the
        // start, so there the link count dropping from 2 to 1 shows it.
        EXPECT_FALSE(fs::is_symlink(heapFile));
        EXPECT_TRUE(fs::is_regular_file(heapFile));
        EXPECT_EQ(fs::hard_link_count(heapFile), 1u);
    }
    SetTickSource(nullptr);
    std::remove(heapFile.c_str());
    std::remove(victim.c_str());
}

// A slot is a 12-byte header plus 2400 usable bytes, 2412 in all. 869 slots take 2096028 of the
// chunk's 2097152 bytes, and the 1124 left are too few for another, so the 870th request opens a
// second chunk.
TEST(OverlapTest, ChunkHolds869BlocksAndIsReleasedWhenAllAreFreed) {
    RunInThread([] {
        ClearPoolLogLines();
        // A new thread has no current chunk, so its first request must create one, whatever chunks
        // other threads still hold.
        const int base = g_nChunkCount.load();
        std::vector<uint8_t*> blocks;
        for (int i = 0; i < 869; ++i) blocks.push_back(static_cast<uint8_t*>(overlap_malloc()));
        EXPECT_EQ(g_nChunkCount.load(), base + 1);
        for (int i = 1; i < 869; ++i) ASSERT_EQ(blocks[i] - blocks[i - 1], 2412) << i;
        std::vector<uint8_t> zeros(2400, 0);
        EXPECT_EQ(std::memcmp(blocks[0], zeros.data(), 2400), 0);
        EXPECT_EQ(std::memcmp(blocks[868], zeros.data(), 2400), 0);
        std::memset(blocks[868], 0xEE, 2400);  // the last slot ends inside the chunk

        uint8_t* second = static_cast<uint8_t*>(overlap_malloc());  // the 870th
        EXPECT_EQ(g_nChunkCount.load(), base + 2);
        EXPECT_NE(second - blocks[868], 2412);

        // One block still in use keeps the whole chunk alive. The last free releases it at once,
        // because the thread's current chunk is by then the second one.
        for (int i = 0; i < 868; ++i) overlap_free(blocks[i]);
        EXPECT_EQ(g_nChunkCount.load(), base + 2);
        overlap_free(blocks[868]);
        EXPECT_EQ(g_nChunkCount.load(), base + 1);

        std::vector<std::string> lines = PoolLogLines();
        ASSERT_EQ(lines.size(), 3u);
        void* chunk = nullptr;
        ASSERT_EQ(std::sscanf(lines[0].c_str(), "4 tessel - CMemChunk::CMemChunk() this=%p", &chunk), 1);
        // The constructor logs the count before adding itself and the destructor before taking
        // itself off, so the three lines show base, base + 1 and base + 2.
        EXPECT_NE(lines[0].find(" m_nSpaceSize=2400 m_nChunkSize=2097152 g_nChunkCount=" +
                                std::to_string(base)),
                  std::string::npos)
            << lines[0];
        EXPECT_NE(lines[1].find("g_nChunkCount=" + std::to_string(base + 1)), std::string::npos)
            << lines[1];
        char thisText[40];
        // The space after the address makes the match cover the whole pointer, so the line must
        // belong to the first chunk and not to one whose address merely begins alike.
        std::snprintf(thisText, sizeof thisText, "this=%p ", chunk);
        EXPECT_EQ(lines[2].rfind("4 tessel - CMemChunk::~CMemChunk() " + std::string(thisText) +
                                     "m_nSpaceSize=2400 m_nChunkSize=2097152 dwLifeTime=",
                                 0),
                  0u)
            << lines[2];
        EXPECT_NE(lines[2].find(" g_nChunkCount=" + std::to_string(base + 2)), std::string::npos)
            << lines[2];

        overlap_free(second);
        // Still the thread's current chunk: it lives on.
        EXPECT_EQ(g_nChunkCount.load(), base + 1);
    });
}

TEST(OverlapTest, EndedThreadsChunkIsReleasedOnceItsBlocksAreFreed) {
    const int base = g_nChunkCount.load();
    void* kept = nullptr;
    RunInThread([&] {
        // Freeing the only block leaves the chunk in place while it is the thread's current one,
        // so after the thread ends only kept holds it.
        overlap_free(overlap_malloc());
        kept = overlap_malloc();
    });
    EXPECT_EQ(g_nChunkCount.load(), base + 1);
    overlap_free(kept);
    EXPECT_EQ(g_nChunkCount.load(), base);

    // With no block left in use, the end of the thread itself releases the chunk.
    RunInThread([] { overlap_free(overlap_malloc()); });
    EXPECT_EQ(g_nChunkCount.load(), base);
}

TEST(OverlapTest, DamagedHeaderLeavesTheChunkAlive) {
    const int base = g_nChunkCount.load();
    RunInThread([&] {
        uint8_t* block = static_cast<uint8_t*>(overlap_malloc());
        overlap_free(nullptr);
        // The header in front of a block holds three 32-bit words: an offset at 0, the space size
        // at 4 and the magic at 8. Flipping one bit makes the size 2401 or the magic wrong, and
        // the free must then be ignored. Each word is restored, because the last free needs an
        // intact header.
        for (int field : {4, 8}) {  // space size, magic
            block[-12 + field] ^= 0x01;
            overlap_free(block);
            block[-12 + field] ^= 0x01;
        }
        uint32_t offset;
        std::memcpy(&offset, block - 12, 4);
        uint32_t wrong = offset + 4;
        std::memcpy(block - 12, &wrong, 4);
        overlap_free(block);
        std::memcpy(block - 12, &offset, 4);
        overlap_free(block);  // the one real free
    });
    // The ended thread's chunk went once its single block was really freed.
    EXPECT_EQ(g_nChunkCount.load(), base);
}
