#pragma once

// File-backed registry: a key is a folder, a value is a typed file in it.
//
// Roots: RegRoot::kCurrentUser = $XDG_CONFIG_HOME/Zentro/registry/HKCU
// (default ~/.config/...); RegRoot::kLocalMachine = $LUMORA_MACHINE_REGISTRY
// (default /var/lib/Zentro/registry/HKLM). The environment is read when a key
// is opened or created.
//
// Key paths are split at '\\' and '/'; empty parts are skipped. Key and value
// names match case-insensitively (ASCII) and keep their spelling for
// enumeration. Every name is escaped into a file name, so no name can leave
// the root ("..", "/" and the like are plain names). A value name may hold any
// byte; "" is the key's default value.
//
// Each write goes to a temporary file renamed over the value under an
// exclusive flock on the key's lock file, so concurrent writers of several
// processes never leave a torn value and readers (who take no lock) see either
// the old or the new value. All operations report errors as return values.
// RegKey is a plain value (root folder + path); any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PlatformApi.h"

namespace plat {

enum class RegRoot { kCurrentUser, kLocalMachine };

// Numbers as in the classic registry.
enum class RegType : uint32_t { kNone = 0, kString = 1, kBinary = 3, kDword = 4 };

enum class RegResult {
    kOk = 0,
    kNotFound,      // key or value missing
    kInvalidName,   // empty path where a key is needed, or a name too long to store
    kWrongType,     // value exists with another type
    kCorrupt,       // value file unreadable as a value
    kIoError,       // the file system refused (permissions, full disk, ...)
};

struct RegValueInfo {
    std::string name;
    RegType type = RegType::kNone;
};

// Only what another deliverable calls through libTessel.so is exported.
class RegKey {
public:
    RegKey() = default;  // invalid until Open/Create succeeds

    // Opens an existing key; an empty path opens the root itself.
    PLAT_API static RegResult Open(RegRoot root, std::string_view path, RegKey* out);

    // Opens the key, creating it and every missing parent first.
    static RegResult Create(RegRoot root, std::string_view path, RegKey* out);

    // Sub-keys relative to this key.
    RegResult OpenSubKey(std::string_view path, RegKey* out) const;
    RegResult CreateSubKey(std::string_view path, RegKey* out) const;

    bool IsValid() const { return !m_dir.empty(); }
    // Folder of the key in the file system.
    const std::string& Dir() const { return m_dir; }

    // String values hold bytes (the caller picks the encoding), no terminator.
    PLAT_API RegResult SetString(std::string_view name, std::string_view value) const;
    PLAT_API RegResult GetString(std::string_view name, std::string* value) const;

    RegResult SetDword(std::string_view name, uint32_t value) const;
    RegResult GetDword(std::string_view name, uint32_t* value) const;

    RegResult SetBinary(std::string_view name, const void* data, size_t size) const;
    RegResult GetBinary(std::string_view name, std::string* data) const;

    // Any type: the stored type and the raw bytes (a DWORD as 4 little-endian bytes).
    RegResult QueryValue(std::string_view name, RegType* type, std::string* data) const;

    RegResult DeleteValue(std::string_view name) const;

    // Deletes the sub-key at path with everything below it.
    RegResult DeleteSubKey(std::string_view path) const;

    // Names of the direct sub-keys / the values, sorted by name (case-insensitive).
    RegResult EnumSubKeys(std::vector<std::string>* names) const;
    RegResult EnumValues(std::vector<RegValueInfo>* values) const;

private:
    RegResult SetRaw(std::string_view name, RegType type, const void* data, size_t size) const;

    std::string m_dir;
};

// Root folder of a hive as the environment gives it now.
std::string RegRootDir(RegRoot root);

// Deletes the key at path (with its sub-keys) below a root; the root itself
// cannot be deleted (kInvalidName).
RegResult RegDeleteKey(RegRoot root, std::string_view path);

}  // namespace plat
