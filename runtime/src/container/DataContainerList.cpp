/*
 * Gives each thread its own pool of containers, found by thread id in a process-wide map.
 * AllocContainer moves a container from the free list to the used list and returns it with one
 * reference. Releasing it only clears its in-use flag; a later AllocContainer brings it back
 * through Reclaim when free containers run low. Allocation takes its lock only once SetShared has
 * been called.
 */
#include "runtime/src/container/DataContainerList.h"

#include "runtime/src/container/DataContainer.h"

#include <map>
#include <new>

namespace {

// Pools by owning thread. Never destroyed: pools live as long as the process.
struct PoolMap {
    WCritSec lock;
    std::map<std::thread::id, CDataContainerList*> lists;
};

PoolMap& Pools() {
    static PoolMap* const pools = new PoolMap;
    return *pools;
}

}  // namespace

bool CDataContainerList::Init() {
    AutoSyncLock lock(&m_csSetup);
    m_owner = std::this_thread::get_id();
    return Grow(kGrowBy);
}

bool CDataContainerList::Grow(size_t count) {
    for (size_t i = 0; i < count; ++i) {
        CDataContainer* container = new (std::nothrow) CDataContainer(true);
        if (!container) return false;
        try {
            m_free.push_back(container);
        } catch (const std::bad_alloc&) {
            container->Free();
            return false;
        }
    }
    return true;
}

void CDataContainerList::Reclaim() {
    for (auto it = m_used.begin(); it != m_used.end();) {
        // The next position is taken first, since erase invalidates the current one and splice
        // carries it into the other list.
        auto next = std::next(it);
        CDataContainer* container = *it;
        if (!container->IsInUse()) {
            if (container->IsMarkedForDeletion()) {
                container->Free();
                m_used.erase(it);
            } else {
                // Splicing relinks the node without allocating, so it cannot fail for lack of
                // memory.
                m_free.splice(m_free.end(), m_used, it);
            }
        }
        it = next;
    }
}

IDataContainer* CDataContainerList::AllocContainer() {
    // Setting this flag before reading m_bShared pairs with SetShared, which sets m_bShared before
    // reading this flag: either this call sees the pool as shared and locks, or SetShared sees the
    // allocation and waits.
    m_bAllocating.store(true);
    bool shared = m_bShared.load();
    if (shared) m_csAlloc.Lock(0xFFFFFFFFu);

    if (m_free.size() < kReclaimBelow) {
        Reclaim();
        // With 90 free after reclaiming, 180 used containers cause no growth but 181 do.
        if (2 * m_free.size() < m_used.size()) Grow(kGrowBy);
    }
    // Containers destroyed while free are dropped here.
    while (!m_free.empty() && m_free.front()->IsMarkedForDeletion() &&
           !m_free.front()->IsInUse()) {
        m_free.front()->Free();
        m_free.pop_front();
    }
    if (m_free.empty()) Grow(kGrowBy);

    CDataContainer* container = nullptr;
    if (!m_free.empty()) {
        m_used.splice(m_used.end(), m_free, m_free.begin());
        container = m_used.back();
        container->AddRef();
    }

    m_bAllocating.store(false);
    if (shared) m_csAlloc.Unlock();
    return container;
}

void CDataContainerList::SetShared() {
    if (m_bShared.exchange(true)) return;
    while (m_bAllocating.load()) std::this_thread::yield();
}

IDataContainerList* GetDataContainerList(bool shared) {
    PoolMap& pools = Pools();
    CDataContainerList* list = nullptr;
    {
        AutoSyncLock lock(&pools.lock);
        auto it = pools.lists.find(std::this_thread::get_id());
        if (it != pools.lists.end()) {
            list = it->second;
        } else {
            list = new (std::nothrow) CDataContainerList;
            if (!list) return nullptr;
            // A pool that could not make all 500 still serves; it grows later.
            list->Init();
            try {
                pools.lists.emplace(std::this_thread::get_id(), list);
            } catch (const std::bad_alloc&) {
                return nullptr;
            }
        }
    }
    if (shared) list->SetShared();
    return list;
}
