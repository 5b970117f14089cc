#pragma once

#include "TesselApi.h"

#include <cstdint>

// A small reference-counted record of up to ten named binary items. It comes
// from a thread's container pool with one reference; when the last reference
// is released it is cleared (item buffers are kept for reuse) and its pool
// hands it out again. Reference counts are atomic, so a container may be
// released on another thread; its items are not locked.
class IDataContainer {
public:
    // Marks the container in use and adds a reference; gives the new count.
    virtual int32_t AddRef() = 0;
    // Drops a reference; the last one clears every item.
    virtual void Release() = 0;
    virtual bool IsInUse() = 0;
    // Frees the container at its last release.
    virtual void Destroy() = 0;
    virtual void SetTag(int tag) = 0;
    virtual int GetTag() = 0;
    // Stores a copy of the bytes under the name; gives the item's index (0 to
    // 9), or -1 when the name is new and all ten slots are taken.
    virtual int SetItem(const char* name, const void* data, uint32_t length) = 0;
    // The item's bytes, or null when it is unknown or empty.
    virtual const void* GetItem(const char* name) = 0;
    // The item's length, 0 when unknown.
    virtual uint32_t GetItemLength(const char* name) = 0;
    // 1 after copying the item into the buffer; 0 when the item is unknown or
    // the buffer is null or shorter than the item (nothing is copied).
    virtual int CopyItem(const char* name, void* buffer, uint32_t bufferLength) = 0;
    // 1 when the item exists and holds data.
    virtual int HasItem(const char* name) = 0;

protected:
    ~IDataContainer() = default;
};

// A thread's container pool. Process-wide; never deleted by callers.
class IDataContainerList {
public:
    // A free container with one reference.
    virtual IDataContainer* AllocContainer() = 0;

protected:
    ~IDataContainerList() = default;
};

// The calling thread's pool, made with 500 containers on the thread's first
// call. A pool serves its own thread; before other threads take containers
// from it, its thread calls this with shared true, which serialises every
// later allocation (shared mode is never switched off).
TESSEL_CAPI IDataContainerList* GetDataContainerList(bool shared);
