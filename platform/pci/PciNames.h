#pragma once

// Names of PCI vendors and devices from the PCI id database, over libpci
// (its name lookup only: no access method is set up, no device is read).
// Any thread: the lookups share one lock. The database is opened at the
// first lookup and kept; a process that runs out of memory inside libpci
// ends there (abort, the reason on stderr).

#include <cstdint>
#include <string>

namespace plat {

// The vendor's name; "Vendor 8086" (the number in hex) when the database
// lacks it or cannot be read.
std::string PciVendorName(uint16_t vendor);

// The device's name; "Device 1234" when the database lacks it or cannot be read.
std::string PciDeviceName(uint16_t vendor, uint16_t device);

}  // namespace plat
