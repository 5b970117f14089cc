#pragma once

#include <cstdint>

// Lock interface of the recording pipeline and the media libraries.
class ISyncObject {
public:
    virtual ~ISyncObject() = default;
    // Returns 1 once the lock is held. Implementations may ignore the time-out.
    virtual int32_t Lock(uint32_t timeoutMs) = 0;
    virtual int32_t Unlock() = 0;
};

// Holds an ISyncObject for a scope; a null object makes both steps do nothing.
class AutoSyncLock {
public:
    explicit AutoSyncLock(ISyncObject* sync) : m_sync(sync) {
        if (m_sync) m_sync->Lock(0xFFFFFFFFu);
    }
    ~AutoSyncLock() {
        if (m_sync) m_sync->Unlock();
    }
    AutoSyncLock(const AutoSyncLock&) = delete;
    AutoSyncLock& operator=(const AutoSyncLock&) = delete;

private:
    ISyncObject* m_sync;
};
