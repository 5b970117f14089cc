#pragma once

// The processor's own answers (CPUID): vendor, signature and the
// instruction-set extensions as a short text.

#include <cstdint>
#include <string>

class CCpuIdTool {
public:
    enum Feature : uint32_t {
        kMmx = 0x1,
        kMmxExt = 0x2,
        k3DNow = 0x4,
        k3DNowExt = 0x8,
        kSse = 0x10,
        kSse2 = 0x20,
        kSse3 = 0x40,
        kSsse3 = 0x80,
        kSse4a = 0x100,
        kSse5 = 0x200,
        kSse41 = 0x400,
        kSse42 = 0x800,
        kEm64t = 0x1000,
    };

    CCpuIdTool() = default;
    virtual ~CCpuIdTool() = default;

    // 1 when the fields were filled, 0 without CPUID.
    int Query();
    static bool IsCpuIdSupported();
    // Names of the set features in table order, joined by ",".
    std::string GetFeatureText() const;

    int IsIntel() const { return m_isIntel; }
    int LogicalProcessors() const { return m_logicalProcessors; }
    uint16_t Family() const { return m_family; }
    uint16_t Model() const { return m_model; }
    uint16_t Stepping() const { return m_stepping; }
    uint32_t Features() const { return m_features; }
    int HasMmx() const { return Has(kMmx); }
    int HasSse() const { return Has(kSse); }
    int HasSse2() const { return Has(kSse2); }
    int HasSse3() const { return Has(kSse3); }
    int HasSsse3() const { return Has(kSsse3); }
    int HasSse4a() const { return Has(kSse4a); }
    int Has3DNow() const { return Has(k3DNow); }
    int HasEm64t() const { return Has(kEm64t); }

private:
    int Has(uint32_t bit) const { return (m_features & bit) ? 1 : 0; }

    int m_isIntel = 0;
    int m_logicalProcessors = 0;
    uint16_t m_family = 0;
    uint16_t m_model = 0;
    uint16_t m_stepping = 0;
    uint32_t m_features = 0;
};
