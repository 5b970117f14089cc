#pragma once

// Private-profile ini files with the semantics of the classic profile API:
// - section and key names match case-insensitively (ASCII letters), with the
//   blanks around them ignored; values are trimmed of blanks, and a value
//   enclosed in a matching pair of '"' or '\'' loses the quotes when read;
// - the first matching section and key win;
// - a missing file, section or key gives the default;
// - lines starting with ';' or '#' are comments; LF and CRLF files are read.
// Values are bytes: callers choose GBK or UTF-8 and convert themselves.
//
// Writes rewrite the whole file through a temporary file and a rename, keeping
// every other line (comments included) and the file's line-end style; a new
// file gets LF line ends. Writes within the process are serialised; any thread.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/PlatformApi.h"

namespace plat {

// The trimmed value of key in section, or def when missing.
PLAT_API std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                             std::string_view def, const std::string& path);

// The value read as an integer: leading blanks, an optional sign, then decimal
// digits or "0x" and hex digits, up to the first other character; a value
// that does not start with a number gives 0; a missing or empty value gives def.
PLAT_API int GetPrivateProfileInt(std::string_view section, std::string_view key, int def,
                                  const std::string& path);

// Writes key=value into section, creating the file, the section and the key as
// needed. A null value deletes the key; a null key deletes the whole section.
// False when the file cannot be written, when section is null, or when a name
// or value would break the file (CR or LF anywhere, '=' in a key, ']' in a
// section name, an empty key). The file is unchanged on failure.
PLAT_API bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                                        const std::string& path);

// A key and its value.
using ProfileEntry = std::pair<std::string, std::string>;

// Writes every key=value of entries into section in one replacement of the
// file, as WritePrivateProfileString writes one: a reader (or a file left by
// a crash) sees all of them or none. False, the file unchanged, when any
// name or value would break the file.
PLAT_API bool WritePrivateProfileStrings(const char* section, const std::vector<ProfileEntry>& entries,
                                         const std::string& path);

// Key names of a section in file order, as written in the file (trimmed);
// empty when the file or section is missing.
PLAT_API std::vector<std::string> GetPrivateProfileKeys(std::string_view section,
                                                        const std::string& path);

// The lines of the first section of that name in file order, as the classic
// section read gives them: "name=value" (both trimmed, quotes kept) for an
// entry, the trimmed line for a line without '='; blank and comment lines are
// left out. Empty when the file or section is missing.
PLAT_API std::vector<std::string> GetPrivateProfileSection(std::string_view section,
                                                           const std::string& path);

// Section names in file order (trimmed, without brackets).
PLAT_API std::vector<std::string> GetPrivateProfileSections(const std::string& path);

}  // namespace plat
