#pragma once

#include "runtime/include/IDataContainer.h"

#include <atomic>
#include <cstdint>
#include <string>

// A record of up to ten named items. Item buffers are allocated on demand and
// kept when the container is cleared, so steady use allocates nothing.
class CDataContainer final : public IDataContainer {
public:
    static constexpr int kItemCount = 10;

    // pooled: a pool holds the container, and frees it itself once it is
    // marked for deletion and no longer in use.
    explicit CDataContainer(bool pooled);
    CDataContainer(const CDataContainer&) = delete;
    CDataContainer& operator=(const CDataContainer&) = delete;

    int32_t AddRef() override;
    void Release() override;
    bool IsInUse() override;
    void Destroy() override;
    void SetTag(int tag) override;
    int GetTag() override;
    int SetItem(const char* name, const void* data, uint32_t length) override;
    const void* GetItem(const char* name) override;
    uint32_t GetItemLength(const char* name) override;
    int CopyItem(const char* name, void* buffer, uint32_t bufferLength) override;
    int HasItem(const char* name) override;

    bool IsMarkedForDeletion() const { return m_bDelete.load(std::memory_order_acquire); }
    int32_t RefCount() const { return m_nRef.load(std::memory_order_acquire); }
    uint32_t ItemCapacity(int index) const { return m_nCapacity[index]; }

    // Frees a container that is not in use.
    void Free() { delete this; }

private:
    ~CDataContainer();
    int FindItem(const char* name) const;
    void Clear();

    std::atomic<int32_t> m_nRef{0};
    std::atomic<bool> m_bInUse{false};
    std::atomic<bool> m_bDelete{false};
    int m_nTag = 0;
    uint8_t* m_pItem[kItemCount] = {};
    uint32_t m_nCapacity[kItemCount] = {};
    uint32_t m_nLength[kItemCount] = {};
    std::string m_strName[kItemCount];
    const bool m_bPooled;
};
