/*
 * Checks the pooled data containers: how a pool grows and takes containers back, how references
 * and Destroy decide a container's life, and how named items are stored. The pool counts hold just
 * for a pool nobody has used, so those tests run their bodies through g_threads, which gives each
 * a new thread and with it a new pool of 500. The item tests use a single container outside any
 * pool. Released containers stay in the used count until their pool reclaims them, which explains
 * most of the numbers.
 */
#include "runtime/include/IDataContainer.h"
#include "runtime/src/container/DataContainer.h"
#include "runtime/src/container/DataContainerList.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs bodies on threads that stay alive until the test program ends, so no
// later thread inherits their id and with it their pool.
class ParkedThreads {
public:
    ~ParkedThreads() {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Set under the lock, so a thread that has just tested m_end cannot miss the wake-up
            // and leave the join hanging.
            m_end = true;
        }
        m_wake.notify_all();
        for (std::thread& thread : m_threads) thread.join();
    }
    // Returns after body has finished, so bodies may capture the caller's locals by reference. A
    // failed ASSERT inside a body leaves the body, not the test around it.
    void Run(std::function<void()> body) {
        bool done = false;
        std::unique_lock<std::mutex> lock(m_lock);
        m_threads.emplace_back([this, body, &done] {
            body();
            std::unique_lock<std::mutex> parked(m_lock);
            // The thread needs m_lock for this, and Run gives it up in its wait. Afterwards the
            // thread does not touch done again, which disappears when Run returns.
            done = true;
            // All must be woken: parked threads wait on the same condition, and a single wake-up
            // could go to one of them instead of Run.
            m_wake.notify_all();
            m_wake.wait(parked, [this] { return m_end; });
        });
        m_wake.wait(lock, [&] { return done; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_end = false;
    std::vector<std::thread> m_threads;
};
ParkedThreads g_threads;

// Gives the calling thread's own, unshared pool, so the result depends on where it is called.
CDataContainerList* ThreadPool() {
    return static_cast<CDataContainerList*>(GetDataContainerList(false));
}

// The container comes with one reference, which the caller has to release.
CDataContainer* Alloc(CDataContainerList* pool) {
    return static_cast<CDataContainer*>(pool->AllocContainer());
}

}  // namespace

TEST(ContainerPoolTest, FirstCallMakes500AndThe402ndAllocationGrowsBy500) {
    g_threads.Run([] {
        CDataContainerList* pool = ThreadPool();
        EXPECT_EQ(pool->Owner(), std::this_thread::get_id());
        EXPECT_EQ(pool->FreeCount(), 500u);
        EXPECT_EQ(pool->UsedCount(), 0u);
        EXPECT_EQ(GetDataContainerList(false), pool);
        std::vector<CDataContainer*> held;
        for (int i = 0; i < 401; ++i) held.push_back(Alloc(pool));
        EXPECT_EQ(pool->FreeCount(), 99u);
        EXPECT_EQ(pool->UsedCount(), 401u);
        // 99 free is below 100 and all 401 others are still held, so nothing can be reclaimed. The
        // pool adds 500 and hands one out: 99 + 500 - 1 = 598.
        held.push_back(Alloc(pool));
        EXPECT_EQ(pool->FreeCount(), 598u);
        EXPECT_EQ(pool->UsedCount(), 402u);
        for (CDataContainer* c : held) {
            EXPECT_TRUE(c->IsInUse());
            EXPECT_EQ(c->RefCount(), 1);
            c->Release();
        }
    });
}

TEST(ContainerPoolTest, ReleasedContainersAreReclaimedOnlyWhenFewerThan100AreFree) {
    g_threads.Run([] {
        CDataContainerList* pool = ThreadPool();
        CDataContainer* first = Alloc(pool);
        first->SetItem("name", "value", 6);
        first->Release();
        EXPECT_FALSE(first->IsInUse());
        // The items go at the release itself, long before the pool reclaims the container.
        EXPECT_EQ(first->HasItem("name"), 0);
        // With the first one that makes 401 taken. The last of them still found 100 free, so no
        // reclaim has happened yet.
        for (int i = 0; i < 400; ++i) Alloc(pool)->Release();
        EXPECT_EQ(pool->FreeCount(), 99u);
        EXPECT_EQ(pool->UsedCount(), 401u);
        // Reclaims all 401; 2 x 500 free is not below 1 used: no growth.
        Alloc(pool)->Release();
        EXPECT_EQ(pool->FreeCount() + pool->UsedCount(), 500u);
        EXPECT_EQ(pool->UsedCount(), 1u);
        // The first container comes round again with its buffer kept.
        bool seen = false;
        // 500 rounds are enough to see each container of the pool.
        for (int i = 0; i < 500 && !seen; ++i) {
            CDataContainer* c = Alloc(pool);
            seen = c == first;
            c->Release();
        }
        EXPECT_TRUE(seen);
        // The 6 bytes are "value" with its terminator, stored at the start of the test.
        EXPECT_EQ(first->ItemCapacity(0), 6u);
    });
}

TEST(ContainerPoolTest, PoolsBelongToThreads) {
    IDataContainerList* a = nullptr;
    IDataContainerList* b = nullptr;
    g_threads.Run([&] { a = GetDataContainerList(false); });
    // The flag of a thread's first call decides the kind of pool it gets.
    g_threads.Run([&] { b = GetDataContainerList(true); });
    EXPECT_NE(a, b);
    EXPECT_FALSE(static_cast<CDataContainerList*>(a)->IsShared());
    EXPECT_TRUE(static_cast<CDataContainerList*>(b)->IsShared());
}

TEST(ContainerPoolTest, ContainerReleasedOnAnotherThreadReturnsToItsPool) {
    CDataContainerList* pool = nullptr;
    CDataContainer* c = nullptr;
    g_threads.Run([&] {
        pool = ThreadPool();
        c = Alloc(pool);
        c->SetItem("k", "v", 2);
        c->AddRef();
    });
    // A plain thread will do, as it does not ask for a pool of its own.
    std::thread other([&] {
        c->Release();
        EXPECT_TRUE(c->IsInUse());
        c->Release();
        EXPECT_FALSE(c->IsInUse());
        EXPECT_EQ(c->HasItem("k"), 0);
    });
    other.join();
    EXPECT_EQ(pool->UsedCount(), 1u);  // reclaimed by its own pool later
}

TEST(ContainerPoolTest, DestroyedContainerIsDroppedByItsPool) {
    g_threads.Run([] {
        CDataContainerList* pool = ThreadPool();
        CDataContainer* held = Alloc(pool);
        held->Destroy();  // still held: lives on
        EXPECT_TRUE(held->IsInUse());
        EXPECT_EQ(held->RefCount(), 1);
        held->Release();
        CDataContainer* released = Alloc(pool);
        released->Release();
        released->Destroy();  // no holder left
        EXPECT_FALSE(released->IsInUse());
        // 2 + 398 containers taken leave exactly 100 free, the last count at which nothing is
        // reclaimed.
        for (int i = 0; i < 398; ++i) Alloc(pool)->Release();
        ASSERT_EQ(pool->FreeCount(), 100u);
        Alloc(pool)->Release();  // free drops to 99
        Alloc(pool)->Release();  // reclaims, freeing the two destroyed ones
        // The reclaim brings back 399 of the 401 used ones: 99 + 399 = 498, one of which is handed
        // out again.
        EXPECT_EQ(pool->FreeCount() + pool->UsedCount(), 498u);
    });
}

TEST(ContainerTest, DestroyOutsideAPoolFreesAtTheLastRelease) {
    // ASan reports a container freed early or never.
    CDataContainer* c = new CDataContainer(false);
    c->AddRef();
    c->SetItem("a", "x", 1);
    // One reference is left, so Destroy just marks the container; the items stay readable until
    // the release below frees it.
    c->Destroy();
    EXPECT_EQ(c->RefCount(), 1);
    EXPECT_EQ(c->HasItem("a"), 1);
    c->Release();

    CDataContainer* unused = new CDataContainer(false);
    // Without a reference Destroy frees at once.
    unused->Destroy();
}

TEST(ContainerTest, ReferenceCountAndInUseFlag) {
    g_threads.Run([] {
        CDataContainer* c = Alloc(ThreadPool());
        EXPECT_EQ(c->RefCount(), 1);
        EXPECT_EQ(c->AddRef(), 2);
        c->SetTag(42);
        c->Release();
        EXPECT_TRUE(c->IsInUse());
        c->Release();
        EXPECT_FALSE(c->IsInUse());
        c->Release();  // not in use: nothing happens
        EXPECT_EQ(c->RefCount(), 0);
        EXPECT_EQ(c->GetTag(), 42);  // the tag is the user's
    });
}

namespace {
// A container made directly has no reference, so the Destroy in TearDown frees it. A test that
// adds references must release them again.
class ItemTest : public ::testing::Test {
protected:
    void TearDown() override { c->Destroy(); }
    CDataContainer* c = new CDataContainer(false);
};
}  // namespace

// SetItem returns the item's slot, here 0 for x and 1 for y. A buffer grows to the size needed, 8
// to 30 bytes, and does not shrink; the item's length is kept apart from it.
TEST_F(ItemTest, ValueGrowsTheBufferAndShorterOnesKeepIt) {
    const char longer[] = "a value longer than the first";
    EXPECT_EQ(c->SetItem("x", "12345678", 8), 0);
    EXPECT_EQ(c->ItemCapacity(0), 8u);
    EXPECT_EQ(c->SetItem("x", longer, sizeof longer), 0);
    EXPECT_EQ(c->ItemCapacity(0), sizeof longer);
    EXPECT_EQ(std::memcmp(c->GetItem("x"), longer, sizeof longer), 0);
    EXPECT_EQ(c->SetItem("x", "ab", 2), 0);
    EXPECT_EQ(c->ItemCapacity(0), sizeof longer);
    EXPECT_EQ(c->GetItemLength("x"), 2u);
    EXPECT_EQ(std::memcmp(c->GetItem("x"), "ab", 2), 0);
    EXPECT_EQ(c->SetItem("y", "z", 1), 1);
    EXPECT_EQ(c->ItemCapacity(1), 4u);  // at least 4 bytes
}

// There are ten slots. A new name beyond them gives -1, while a known name is overwritten in its
// own slot.
TEST_F(ItemTest, EleventhNameIsRefusedExistingOnesStillChange) {
    for (int i = 0; i < 10; ++i) {
        std::string name = "item" + std::to_string(i);
        EXPECT_EQ(c->SetItem(name.c_str(), &i, sizeof i), i);
    }
    int value = 99;
    EXPECT_EQ(c->SetItem("item10", &value, sizeof value), -1);
    EXPECT_EQ(c->HasItem("item10"), 0);
    EXPECT_EQ(c->SetItem("item7", &value, sizeof value), 7);
    int read = 0;
    EXPECT_EQ(c->CopyItem("item7", &read, sizeof read), 1);
    EXPECT_EQ(read, 99);
    EXPECT_EQ(c->SetItem("Item7", &value, sizeof value), -1);  // names compare exactly
}

TEST_F(ItemTest, LookUps) {
    c->SetItem("data", "abcdef", 6);
    c->SetItem("empty", "", 0);
    char buffer[8];
    struct Case {
        const char* name;
        void* buffer;
        uint32_t bufferLength;
        int copied;
    };
    // The value is 6 bytes long, so buffers of 6 and 8 take it. One of 5 is refused outright, not
    // filled with a part.
    const Case cases[] = {
        {"data", buffer, 6, 1},        {"data", buffer, 8, 1},  {"data", buffer, 5, 0},
        {"data", nullptr, 8, 0},       {"missing", buffer, 8, 0}, {"empty", buffer, 8, 0},
        {nullptr, buffer, 8, 0},       {"", buffer, 8, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.name ? k.name : "(null)") + " " + std::to_string(k.bufferLength));
        // The filler shows whether a refused copy left the buffer alone.
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(c->CopyItem(k.name, k.buffer, k.bufferLength), k.copied);
        if (k.copied)
            EXPECT_EQ(std::memcmp(buffer, "abcdef", 6), 0);
        else
            EXPECT_EQ(buffer[0], '#');
    }
    EXPECT_EQ(c->HasItem("data"), 1);
    // An item stored with length 0 counts as absent.
    EXPECT_EQ(c->HasItem("empty"), 0);
    EXPECT_EQ(c->HasItem("missing"), 0);
    EXPECT_EQ(c->GetItem("empty"), nullptr);
    EXPECT_EQ(c->GetItem("missing"), nullptr);
    EXPECT_EQ(c->GetItemLength("data"), 6u);
    EXPECT_EQ(c->GetItemLength("missing"), 0u);
    EXPECT_EQ(c->SetItem(nullptr, "x", 1), -1);
    EXPECT_EQ(c->SetItem("", "x", 1), -1);
}

TEST_F(ItemTest, ReleaseClearsItemsButKeepsBuffers) {
    // Release does nothing on a container that is not in use, so the test takes a reference first.
    c->AddRef();
    c->SetItem("a", "0123456789", 10);
    c->SetItem("b", "xy", 2);
    c->Release();
    EXPECT_EQ(c->HasItem("a"), 0);
    EXPECT_EQ(c->HasItem("b"), 0);
    EXPECT_EQ(c->GetItem("a"), nullptr);
    EXPECT_EQ(c->ItemCapacity(0), 10u);
    // Names are gone, so the slots are free again.
    c->AddRef();
    EXPECT_EQ(c->SetItem("c", "q", 1), 0);
    // One byte now sits in the 10-byte buffer that the former item left in slot 0.
    EXPECT_EQ(c->ItemCapacity(0), 10u);
    c->Release();
}

TEST(ContainerSharedTest, SharedPoolServesManyThreads) {
    IDataContainerList* shared = nullptr;
    g_threads.Run([&] { shared = GetDataContainerList(true); });
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([shared, t] {
            for (int i = 0; i < 2000; ++i) {
                IDataContainer* c = shared->AllocContainer();
                ASSERT_NE(c, nullptr);
                // Distinct for each thread and round, such as 300005 for thread 3, round 5. If two
                // threads got the same container, the value read back could differ.
                int value = t * 100000 + i;
                ASSERT_EQ(c->SetItem("v", &value, sizeof value), 0);
                int read = 0;
                ASSERT_EQ(c->CopyItem("v", &read, sizeof read), 1);
                ASSERT_EQ(read, value);
                c->Release();
            }
        });
    }
    for (std::thread& w : workers) w.join();
    auto* pool = static_cast<CDataContainerList*>(shared);
    // At most four containers are held at a time, so each reclaim finds enough and the pool has no
    // need to grow.
    EXPECT_EQ(pool->FreeCount() + pool->UsedCount(), 500u);  // all came back, none made
}
