/*
 * Exercises a 16-byte aligned allocator and a pool that keeps released buffers for later requests.
 * The pool is judged from outside: by the addresses it returns, the size recorded for a buffer and
 * the count of free ones. Each test has its own pool and gives its buffers back before the pool is
 * destroyed. The last test lets eight threads share one pool.
 */
#include "common/MyBufferMgr.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>

namespace {
bool Aligned16(const void* p) { return reinterpret_cast<uintptr_t>(p) % 16 == 0; }
}

TEST(AlignedMalloc16, StartIsAlignedForManyLengths) {
    // The lengths lie on and around 8 and 16, where a rounding mistake would show, and include
    // zero, which must still give a real block.
    for (int32_t len : {0, 1, 7, 8, 15, 16, 17, 100, 4095, 1 << 20}) {
        void* p = AlignedMalloc16(len);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(Aligned16(p)) << len;
        std::memset(p, 0xAB, static_cast<size_t>(len));  // ASan catches a short block
        AlignedFree16(p);
    }
    AlignedFree16(nullptr);
    EXPECT_EQ(AlignedMalloc16(-1), nullptr);
}

TEST(CMyBufferMgr, ZeroBytesGivesAlignedBufferOfSizeZero) {
    CMyBufferMgr pool;
    uint8_t* p = pool.GetBuffer(0);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(Aligned16(p));
    EXPECT_EQ(CMyBufferMgr::BufferSize(p), 0);
    pool.ReleaseBuffer(p);
}

TEST(CMyBufferMgr, ReusesFittingBufferAndReplacesSmallOne) {
    CMyBufferMgr pool;
    uint8_t* a = pool.GetBuffer(100);
    std::memset(a, 1, 100);
    pool.ReleaseBuffer(a);
    uint8_t* b = pool.GetBuffer(50);
    EXPECT_EQ(b, a) << "a pooled block at least as large is reused";
    EXPECT_EQ(CMyBufferMgr::BufferSize(b), 100) << "and keeps its recorded size";
    pool.ReleaseBuffer(b);

    // The only free block holds 100 bytes, too few for 200, so it is dropped and a new one made.
    // That is why the free count below is 0 and not 1.
    uint8_t* c = pool.GetBuffer(200);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(CMyBufferMgr::BufferSize(c), 200);
    EXPECT_TRUE(Aligned16(c));
    std::memset(c, 2, 200);
    EXPECT_EQ(pool.FreeCount(), 0u);
    pool.ReleaseBuffer(c);
}

TEST(CMyBufferMgr, KeepsAtMostTenFreeBuffers) {
    CMyBufferMgr pool;
    std::vector<uint8_t*> bufs;
    for (int i = 0; i < 11; ++i) bufs.push_back(pool.GetBuffer(64));
    // All eleven buffers are held at the same time, so a repeated address would make the set
    // smaller than eleven.
    std::set<uint8_t*> distinct(bufs.begin(), bufs.end());
    EXPECT_EQ(distinct.size(), 11u);
    for (auto* b : bufs) pool.ReleaseBuffer(b);
    EXPECT_EQ(pool.FreeCount(), 10u);  // the eleventh was freed (ASan reports a leak otherwise)
}

TEST(CMyBufferMgr, HandsOutInReturnOrder) {
    CMyBufferMgr pool;
    uint8_t* a = pool.GetBuffer(32);
    uint8_t* b = pool.GetBuffer(32);
    pool.ReleaseBuffer(a);
    pool.ReleaseBuffer(b);
    // Both free blocks fit, so the address shows the order: the first one released comes out
    // first, as in a queue.
    EXPECT_EQ(pool.GetBuffer(32), a);
    EXPECT_EQ(pool.GetBuffer(32), b);
    pool.ReleaseBuffer(a);
    pool.ReleaseBuffer(b);
}

TEST(CMyBufferMgr, NullReleaseLogsOneAssertion) {
    LogCapture capture;
    CMyBufferMgr pool;
    pool.ReleaseBuffer(nullptr);
    auto lines = LogCapture::Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("16:Assert failed: file="), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("expr=pBuffer"), std::string::npos) << lines[0];
    EXPECT_EQ(pool.FreeCount(), 0u);
}

TEST(CMyBufferMgr, NegativeLengthFailsWithAssertion) {
    LogCapture capture;
    CMyBufferMgr pool;
    EXPECT_EQ(pool.GetBuffer(-1), nullptr);
    EXPECT_EQ(LogCapture::Take().size(), 1u);
}

TEST(CMyBufferMgr, ConcurrentUseKeepsBuffersExclusive) {
    CMyBufferMgr pool;
    std::vector<std::thread> threads;
    std::atomic<int> overlaps{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // Lengths run from 16 to 527 and differ between threads; i = 1 with t = 2 gives 16
                // + 9 = 25.
                int32_t len = 16 + (i * 7 + t) % 512;
                uint8_t* p = pool.GetBuffer(len);
                std::memset(p, t, static_cast<size_t>(len));
                // The buffer was filled with the thread's own number, so a different byte means
                // another thread wrote to the same memory meanwhile.
                for (int32_t k = 0; k < len; k += 61)
                    if (p[k] != t) ++overlaps;
                pool.ReleaseBuffer(p);
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_LE(pool.FreeCount(), 10u);
}
