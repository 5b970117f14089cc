/*
 * Reads the processor's CPUID leaves through the replaceable system source and turns them into a
 * vendor flag, a signature and a private set of feature bits. Query must succeed before the
 * getters or the feature text mean anything; until then they report zeros and an empty text.
 */
#include "runtime/syscheck/CpuIdTool.h"

#include <strings.h>

#include <cstring>

#include "runtime/syscheck/SysSource.h"

namespace {

struct FeatureName {
    uint32_t bit;
    const char* name;
};

// The order here is the order of names in the feature text. The extended MMX and 3DNow bits have
// no entry, so they are kept in the mask but do not show up in the text.
const FeatureName kNames[] = {
    {CCpuIdTool::kMmx, "MMX"},     {CCpuIdTool::k3DNow, "3DNow"}, {CCpuIdTool::kSse, "SSE"},
    {CCpuIdTool::kSse2, "SSE2"},   {CCpuIdTool::kSse3, "SSE3"},   {CCpuIdTool::kSsse3, "SSSE3"},
    {CCpuIdTool::kSse4a, "SSE4A"}, {CCpuIdTool::kSse5, "SSE5"},   {CCpuIdTool::kSse41, "SSE41"},
    {CCpuIdTool::kSse42, "SSE42"}, {CCpuIdTool::kEm64t, "EM64T"},
};

bool Bit(uint32_t value, int n) { return (value >> n) & 1u; }

}  // namespace

bool CCpuIdTool::IsCpuIdSupported() {
    const syscheck::SysSource& source = syscheck::Source();
    return source.hasCpuId && source.hasCpuId();
}

int CCpuIdTool::Query() {
    // Returning before the reset leaves the results of an earlier Query in place.
    if (!IsCpuIdSupported()) return 0;
    const syscheck::SysSource& source = syscheck::Source();
    *this = CCpuIdTool();

    const syscheck::CpuIdRegs leaf0 = source.cpuId(0);
    char vendor[13] = {};
    // CPUID spreads the vendor text over EBX, EDX, ECX in that order; the 13th byte stays zero as
    // the terminator.
    std::memcpy(vendor, &leaf0.ebx, 4);
    std::memcpy(vendor + 4, &leaf0.edx, 4);
    std::memcpy(vendor + 8, &leaf0.ecx, 4);
    m_isIntel = strcasecmp(vendor, "GenuineIntel") == 0 ? 1 : 0;

    const syscheck::CpuIdRegs leaf1 = source.cpuId(1);
    // The count in EBX bits 16 to 23 is valid only with the HTT flag, EDX bit 28. Without it the
    // count stays 0, not 1.
    if (Bit(leaf1.edx, 28)) m_logicalProcessors = static_cast<int>((leaf1.ebx >> 16) & 0xFF);

    syscheck::CpuIdRegs ext;
    const syscheck::CpuIdRegs extMax = source.cpuId(0x80000000u);
    // The extended leaf is read only when the processor reports a maximum above 0x80000000.
    if (extMax.eax > 0x80000000u) ext = source.cpuId(0x80000001u);

    uint32_t f = 0;
    if (Bit(leaf1.edx, 23)) f |= kMmx;
    if (Bit(ext.edx, 22)) f |= kMmxExt;
    if (Bit(ext.edx, 31)) f |= k3DNow;
    if (Bit(ext.edx, 30)) f |= k3DNowExt;
    if (Bit(leaf1.edx, 25)) f |= kSse;
    if (Bit(leaf1.edx, 26)) f |= kSse2;
    if (Bit(leaf1.ecx, 0)) f |= kSse3;
    if (Bit(leaf1.ecx, 9)) f |= kSsse3;
    if (Bit(ext.ecx, 6)) f |= kSse4a;
    if (Bit(ext.ecx, 11)) f |= kSse5;
    if (Bit(leaf1.ecx, 19)) f |= kSse41;
    if (Bit(leaf1.ecx, 20)) f |= kSse42;
    if (Bit(ext.edx, 29)) f |= kEm64t;
    m_features = f;

    // Only the base fields are taken: 0x000906EA gives family 6, model 14 and stepping 10.
    m_family = static_cast<uint16_t>((leaf1.eax >> 8) & 0xF);
    m_model = static_cast<uint16_t>((leaf1.eax >> 4) & 0xF);
    m_stepping = static_cast<uint16_t>(leaf1.eax & 0xF);
    return 1;
}

std::string CCpuIdTool::GetFeatureText() const {
    std::string text;
    for (const FeatureName& n : kNames) {
        if (!(m_features & n.bit)) continue;
        // Features 0x31 give "MMX,SSE,SSE2", with no comma at either end.
        if (!text.empty()) text += ',';
        text += n.name;
    }
    return text;
}
