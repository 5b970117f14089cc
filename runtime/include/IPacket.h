#pragma once

#include "TesselApi.h"

#include <cstdint>

// A reference-counted byte buffer with head room for building network
// messages: the body is appended at the end, headers are prepended into the
// head room without moving the body, and a reader skips consumed bytes at the
// front. Valid bytes lie between begin and end: 0 <= begin <= end <= capacity.
//
// The reference count is atomic, so a packet may be handed between threads;
// its contents are not locked, so one thread at a time builds or reads it.
class IPacket {
public:
    // Count + 1; gives the new count.
    virtual int32_t AddRef() = 0;
    // Count - 1; when it falls to -1 the packet is freed. Gives the new count.
    virtual int32_t Release() = 0;
    // Copies the bytes at the end; false, changing nothing, when they don't fit.
    virtual bool Append(const void* data, uint32_t length) = 0;
    // Copies the bytes just before begin; changes nothing without head room.
    virtual void Prepend(const void* data, uint32_t length) = 0;
    // Address of the first valid byte.
    virtual uint8_t* GetData() = 0;
    // Number of valid bytes.
    virtual uint32_t GetLength() = 0;
    // end = begin + length; false, changing nothing, when that passes the capacity.
    virtual bool SetLength(uint32_t length) = 0;
    // begin = offset, raising end to it when lower; false, changing nothing,
    // when the offset passes the capacity.
    virtual bool SetBegin(uint32_t offset) = 0;
    // begin += length; false, changing nothing, when that passes end.
    virtual bool Skip(uint32_t length) = 0;
    // Moves the valid bytes to the start of the buffer.
    virtual void Compact() = 0;
    // Count 0 and begin = end = head room: reusable as if new, same buffer.
    virtual void Reset() = 0;

protected:
    ~IPacket() = default;
};

// A new packet of body size plus head room bytes with begin = end = head room,
// or null when memory runs out. The creator owns it without calling AddRef and
// gives it up with Release.
TESSEL_CAPI IPacket* CreatePacket(uint32_t bodySize, uint32_t headRoom);
