/*
 * Keeps up to ten named byte items, each one's name, buffer, length and capacity at the same index
 * of four arrays, and counts references to the whole record. The item calls find their slot
 * through FindItem and take no lock. Dropping the last reference empties the record and marks it
 * not in use, so that a pool can hand it out again.
 */
#include "runtime/src/container/DataContainer.h"

#include <cstring>
#include <new>

CDataContainer::CDataContainer(bool pooled) : m_bPooled(pooled) {}

CDataContainer::~CDataContainer() {
    for (uint8_t* item : m_pItem) delete[] item;
}

int32_t CDataContainer::AddRef() {
    m_bInUse.store(true, std::memory_order_release);
    return m_nRef.fetch_add(1, std::memory_order_acq_rel) + 1;
}

// The loop never takes the count below zero and leaves in count the value before the decrement:
// from 2 it stores 1 and returns, from 1 it goes on to Clear. Clearing comes before the in-use
// flag drops, because from then on a pool may take the record.
void CDataContainer::Release() {
    if (!m_bInUse.load(std::memory_order_acquire)) return;
    int32_t count = m_nRef.load(std::memory_order_acquire);
    while (count > 0 &&
           !m_nRef.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel))
        ;
    if (count > 1) return;
    if (count == 1) {
        Clear();
        if (m_bDelete.load(std::memory_order_acquire) && !m_bPooled) {
            delete this;
            return;
        }
    }
    // Last reference gone (or none was held): the pool may hand it out again.
    m_bInUse.store(false, std::memory_order_release);
}

bool CDataContainer::IsInUse() {
    return m_bInUse.load(std::memory_order_acquire);
}

// The extra reference makes Release run its last-reference path even when nobody holds the record;
// otherwise deletion waits for the remaining holders.
void CDataContainer::Destroy() {
    AddRef();
    m_bDelete.store(true, std::memory_order_release);
    Release();
}

void CDataContainer::SetTag(int tag) {
    m_nTag = tag;
}

int CDataContainer::GetTag() {
    return m_nTag;
}

int CDataContainer::FindItem(const char* name) const {
    if (!name || !*name) return -1;
    for (int i = 0; i < kItemCount; ++i)
        if (m_strName[i] == name) return i;
    return -1;
}

int CDataContainer::SetItem(const char* name, const void* data, uint32_t length) {
    if (!name || !*name || (length && !data)) return -1;
    int index = FindItem(name);
    bool fresh = false;
    if (index < 0) {
        for (int i = 0; i < kItemCount; ++i) {
            if (m_strName[i].empty() && m_nLength[i] == 0) {
                index = i;
                break;
            }
        }
        if (index < 0) return -1;
        m_strName[index] = name;
        fresh = true;
    }
    // The new buffer exists before the old one goes, so a failed allocation leaves an existing
    // item intact. After an item of 10 bytes, 6 bytes reuse the buffer and 12 replace it.
    if (m_nCapacity[index] < length) {
        uint32_t capacity = length < 4 ? 4 : length;
        uint8_t* buffer = new (std::nothrow) uint8_t[capacity];
        if (!buffer) {
            if (fresh) m_strName[index].clear();
            return -1;
        }
        delete[] m_pItem[index];
        m_pItem[index] = buffer;
        m_nCapacity[index] = capacity;
    }
    if (length) std::memcpy(m_pItem[index], data, length);
    m_nLength[index] = length;
    return index;
}

const void* CDataContainer::GetItem(const char* name) {
    int index = FindItem(name);
    return index < 0 || m_nLength[index] == 0 ? nullptr : m_pItem[index];
}

uint32_t CDataContainer::GetItemLength(const char* name) {
    int index = FindItem(name);
    return index < 0 ? 0 : m_nLength[index];
}

int CDataContainer::CopyItem(const char* name, void* buffer, uint32_t bufferLength) {
    int index = FindItem(name);
    if (index < 0 || m_nLength[index] == 0 || !buffer || bufferLength < m_nLength[index]) return 0;
    std::memcpy(buffer, m_pItem[index], m_nLength[index]);
    return 1;
}

int CDataContainer::HasItem(const char* name) {
    int index = FindItem(name);
    return index >= 0 && m_nLength[index] > 0 ? 1 : 0;
}

void CDataContainer::Clear() {
    for (int i = 0; i < kItemCount; ++i) {
        m_nLength[i] = 0;
        m_strName[i].clear();
    }
}
