// Eight threads allocate, hand on and free pool blocks, chunk blocks, packets
// and containers through libTessel.so; each thread frees much of what its
// neighbour made. Run under the sanitizers, it shows the pools race-free and
// leak-free; here it checks that no block is handed out twice or damaged.
#include "runtime/include/IDataContainer.h"
#include "runtime/include/IPacket.h"
#include "runtime/include/ObMemory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 20000;

// Make picks a kind with rng() % 5, so a kind added here is never drawn until that number grows
// too.
enum Kind { kPool, kOb, kOverlap, kPacket, kContainer };

struct Item {
    Kind kind;
    void* ptr;
    uint32_t size;
    // Written into the contents and compared on release, so a block that was also given to someone
    // else shows a foreign stamp.
    uint32_t stamp;
};

// Hand-over queue of one thread: filled by its left neighbour.
struct Mailbox {
    std::mutex lock;
    std::deque<Item> items;
};

// Marks every 64th byte position and the last four bytes: for size 100 at 0, 64 and 96. The size
// modulo 64 must be 0, 4 or at least 8. With 1 to 3 the loop writes past the end, and with 5 to 7
// the last write spoils the one before it.
void Fill(uint8_t* bytes, uint32_t size, uint32_t stamp) {
    for (uint32_t i = 0; i < size; i += 64) std::memcpy(bytes + i, &stamp, 4);
    std::memcpy(bytes + size - 4, &stamp, 4);
}

bool Intact(const uint8_t* bytes, uint32_t size, uint32_t stamp) {
    uint32_t value;
    for (uint32_t i = 0; i < size; i += 64) {
        std::memcpy(&value, bytes + i, 4);
        if (value != stamp) return false;
    }
    std::memcpy(&value, bytes + size - 4, 4);
    return value == stamp;
}

struct Stress {
    Mailbox boxes[kThreads];
    IDataContainerList* shared = nullptr;
    // Counted by all threads and judged after the joins.
    std::atomic<int> damaged{0};
    std::atomic<int> failed{0};

    Item Make(std::mt19937& rng, uint32_t stamp, IDataContainerList* own) {
        Item item{static_cast<Kind>(rng() % 5), nullptr, 0, stamp};
        static const uint32_t sizes[] = {4, 100, 247, 248, 1000, 4087, 4088, 20000};
        switch (item.kind) {
        case kPool:
        case kOb:
            item.size = sizes[rng() % 8];
            item.ptr = item.kind == kPool ? pool_malloc(item.size) : ob_malloc(item.size);
            if (item.ptr) Fill(static_cast<uint8_t*>(item.ptr), item.size, stamp);
            break;
        case kOverlap:
            item.size = 2400;
            item.ptr = overlap_malloc();
            if (item.ptr) Fill(static_cast<uint8_t*>(item.ptr), item.size, stamp);
            break;
        case kPacket: {
            IPacket* packet = CreatePacket(200, 16);
            if (packet) {
                // Appending and prepending the stamp gives 8 bytes, the same value twice, which
                // the last holder checks.
                packet->Append(&stamp, 4);
                packet->Prepend(&stamp, 4);
                packet->AddRef();  // one reference for each side
            }
            item.ptr = packet;
            break;
        }
        case kContainer: {
            // Containers come from a list common to all threads or from the thread's own, and in
            // both cases the neighbour drops the last reference.
            IDataContainer* c = (rng() % 2 ? shared : own)->AllocContainer();
            if (c) {
                c->SetItem("stamp", &stamp, 4);
                c->AddRef();
            }
            item.ptr = c;
            break;
        }
        }
        if (!item.ptr) failed++;
        return item;
    }

    // Checks the item's contents and drops one holder's share of it.
    void Drop(const Item& item, bool lastHolder) {
        switch (item.kind) {
        case kPool:
        case kOb:
        case kOverlap:
            // The check has to come before the free, after which another thread may already be
            // writing to the block.
            if (!Intact(static_cast<uint8_t*>(item.ptr), item.size, item.stamp)) damaged++;
            if (item.kind == kPool) pool_free(item.ptr);
            if (item.kind == kOb) ob_free(item.ptr);
            if (item.kind == kOverlap) overlap_free(item.ptr);
            break;
        case kPacket: {
            IPacket* packet = static_cast<IPacket*>(item.ptr);
            uint32_t got[2];
            // The maker's early drop skips the check; the contents are compared once, by whoever
            // holds the last reference.
            if (lastHolder) {
                if (packet->GetLength() != 8) damaged++;
                std::memcpy(got, packet->GetData(), 8);
                if (got[0] != item.stamp || got[1] != item.stamp) damaged++;
            }
            packet->Release();
            break;
        }
        case kContainer: {
            IDataContainer* c = static_cast<IDataContainer*>(item.ptr);
            if (lastHolder) {
                uint32_t got = 0;
                if (c->CopyItem("stamp", &got, 4) != 1 || got != item.stamp) damaged++;
            }
            c->Release();
            break;
        }
        }
    }

    void Run(int index) {
        // A fixed seed for each thread repeats its sequence of random numbers in every run, though
        // not the way the threads interleave.
        std::mt19937 rng(1234u + index);
        IDataContainerList* own = GetDataContainerList(false);
        std::vector<Item> mine;
        Mailbox& next = boxes[(index + 1) % kThreads];
        Mailbox& inbox = boxes[index];
        for (int round = 0; round < kRounds; ++round) {
            // The thread goes in the top 8 bits and the round below, so thread 3 in round 5 gives
            // 0x03000005. Stamps stay unique as long as kRounds fits in 24 bits.
            uint32_t stamp = static_cast<uint32_t>(index) << 24 | static_cast<uint32_t>(round);
            Item item = Make(rng, stamp, own);
            if (!item.ptr) continue;
            bool shareable = item.kind == kPacket || item.kind == kContainer;
            // This must come before the push: once the item is queued, the neighbour may release
            // its reference at any moment.
            if (shareable) Drop(item, false);  // the maker lets go at once
            if (shareable || rng() % 2) {
                std::lock_guard<std::mutex> lock(next.lock);
                next.items.push_back(item);
            } else {
                mine.push_back(item);
            }
            if (mine.size() > 64) {
                // A random pick frees blocks out of the order they were made in. The last item
                // fills the gap, so nothing has to be shifted.
                size_t pick = rng() % mine.size();
                Drop(mine[pick], true);
                mine[pick] = mine.back();
                mine.pop_back();
            }
            std::deque<Item> arrived;
            {
                std::lock_guard<std::mutex> lock(inbox.lock);
                // Takes the whole queue in one swap once it holds more than 32 items. They are
                // checked and freed after the lock is released, so the left neighbour is not kept
                // waiting.
                if (inbox.items.size() > 32) arrived.swap(inbox.items);
            }
            for (const Item& got : arrived) Drop(got, true);
        }
        // Only the thread's own items are dropped here, as the left neighbour may still be filling
        // the inbox.
        for (const Item& item : mine) Drop(item, true);
    }
};

}  // namespace

TEST(PoolStressTest, EightThreadsShareBlocksPacketsAndContainers) {
    Stress stress;
    stress.shared = GetDataContainerList(true);
    ASSERT_NE(stress.shared, nullptr);
    std::vector<std::thread> threads;
    // i is captured by value, because the loop changes it while the threads start.
    for (int i = 0; i < kThreads; ++i) threads.emplace_back([&stress, i] { stress.Run(i); });
    for (std::thread& thread : threads) thread.join();
    // What is still in the mailboxes arrived after its receiver stopped.
    for (Mailbox& box : stress.boxes)
        for (const Item& item : box.items) stress.Drop(item, true);
    EXPECT_EQ(stress.failed.load(), 0);
    EXPECT_EQ(stress.damaged.load(), 0);
}
