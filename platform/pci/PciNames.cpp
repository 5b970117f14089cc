/*
 * Turns PCI vendor and device numbers into names through libpci, falling back to the number in
 * hex. Both functions share one pci_access, made on first use, and hold g_namesLock during the
 * lookup because libpci keeps its loaded names in that handle.
 */
#include "platform/pci/PciNames.h"

extern "C" {
#include <pci/pci.h>
}

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace plat {

namespace {

std::mutex g_namesLock;

void PciQuiet(char*, ...) {}

// libpci calls this on failures it does not survive (no memory).
[[noreturn]] void PciFatal(char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::abort();
}

// Under g_namesLock.
pci_access* Names() {
    // Kept for the life of the process. If pci_alloc returns null, that is kept too and callers
    // use the fallback.
    static pci_access* access = [] {
        pci_access* a = pci_alloc();
        if (!a) return a;
        a->numeric_ids = 0;
        a->error = PciFatal;
        a->warning = PciQuiet;
        a->debug = PciQuiet;
        return a;
    }();
    return access;
}

}  // namespace

std::string PciVendorName(uint16_t vendor) {
    std::lock_guard<std::mutex> guard(g_namesLock);
    char name[256] = {};
    pci_access* a = Names();
    const char* text = a ? pci_lookup_name(a, name, sizeof name, PCI_LOOKUP_VENDOR, vendor) : nullptr;
    if (text) return text;
    std::snprintf(name, sizeof name, "Vendor %04x", vendor);
    return name;
}

std::string PciDeviceName(uint16_t vendor, uint16_t device) {
    std::lock_guard<std::mutex> guard(g_namesLock);
    char name[256] = {};
    pci_access* a = Names();
    // Device numbers are assigned per vendor, so both are needed; the fallback for 0x1c03 is
    // "Device 1c03".
    const char* text = a ? pci_lookup_name(a, name, sizeof name, PCI_LOOKUP_DEVICE, vendor, device) : nullptr;
    if (text) return text;
    std::snprintf(name, sizeof name, "Device %04x", device);
    return name;
}

}  // namespace plat
