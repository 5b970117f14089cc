#pragma once

#include "runtime/include/IPacket.h"

#include <atomic>
#include <cstdint>

// Packet whose object and buffer both come from the product-line pool.
class COBPacket final : public IPacket {
public:
    // Null when memory runs out.
    static COBPacket* Create(uint32_t bodySize, uint32_t headRoom);

    int32_t AddRef() override;
    int32_t Release() override;
    bool Append(const void* data, uint32_t length) override;
    void Prepend(const void* data, uint32_t length) override;
    uint8_t* GetData() override;
    uint32_t GetLength() override;
    bool SetLength(uint32_t length) override;
    bool SetBegin(uint32_t offset) override;
    bool Skip(uint32_t length) override;
    void Compact() override;
    void Reset() override;
    // Same as Compact.
    virtual void CompactAgain();

    uint8_t* Buffer() const { return m_pBuffer; }
    uint32_t Capacity() const { return m_nCapacity; }

    // Packets alive in the process.
    static int32_t LiveCount();

private:
    COBPacket(uint8_t* buffer, uint32_t bodySize, uint32_t headRoom);
    ~COBPacket() = default;

    uint8_t* m_pBuffer;
    uint32_t m_nEnd;
    uint32_t m_nBegin;
    uint32_t m_nCapacity;
    std::atomic<int32_t> m_nRef;
    uint32_t m_nBodySize;
    uint32_t m_nHeadRoom;
};
