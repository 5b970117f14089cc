#pragma once

#include "runtime/include/IDataContainer.h"

#include "common/WCritSec.h"

#include <atomic>
#include <cstddef>
#include <list>
#include <thread>

class CDataContainer;

// One thread's pool of containers. Handed-out containers sit in the used list;
// those released since are moved back to the free list only when fewer than
// 100 are free. The pool grows by 500 and never shrinks.
class CDataContainerList final : public IDataContainerList {
public:
    static constexpr size_t kGrowBy = 500;
    static constexpr size_t kReclaimBelow = 100;

    CDataContainerList() = default;
    CDataContainerList(const CDataContainerList&) = delete;
    CDataContainerList& operator=(const CDataContainerList&) = delete;

    // Records the calling thread as owner and makes the first 500 containers.
    // False when memory runs out.
    bool Init();

    IDataContainer* AllocContainer() override;

    // From now on allocations take the allocation lock; waits (yielding)
    // until an allocation under way without it has finished.
    void SetShared();

    size_t FreeCount() const { return m_free.size(); }
    size_t UsedCount() const { return m_used.size(); }
    bool IsShared() const { return m_bShared.load(); }
    std::thread::id Owner() const { return m_owner; }

private:
    ~CDataContainerList() = default;
    bool Grow(size_t count);
    void Reclaim();

    std::list<CDataContainer*> m_free;
    std::list<CDataContainer*> m_used;
    std::thread::id m_owner;
    std::atomic<bool> m_bShared{false};
    std::atomic<bool> m_bAllocating{false};
    WCritSec m_csSetup;
    WCritSec m_csAlloc;
};
