#pragma once

// GUIDs: random version-4 identifiers and their text forms, made by QUuid.
// Any thread.

#include <cstdint>
#include <string>

#include "platform/PlatformApi.h"

namespace plat {

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};
};

// A fresh random GUID (RFC 4122 version 4); false when no random bytes can be had.
PLAT_API bool NewGuid(Guid* out);

// "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}" of the fields.
PLAT_API std::string GuidToBraced(const Guid& g);

// "%08X%04X%04X%02X%02X%02X%02X%02X%02X%02X%02X": 32 upper-case hex digits of the fields.
std::string GuidToHexUpper(const Guid& g);

// 32 lower-case hex digits ("%02x") of the GUID's 16 bytes in memory order,
// the three integer fields least significant byte first.
PLAT_API std::string GuidToHexLower(const Guid& g);

// A fresh GUID in the given form; an empty text when none can be made.
PLAT_API std::string NewGuidBraced();
PLAT_API std::string NewGuidHexUpper();
std::string NewGuidHexLower();

}  // namespace plat
