#pragma once

// The update-information files: "lumora_update_info.ini" (the published
// update, in the per-user update folder) and "lumora_cur_info.ini" (the
// installed state, in the program folder), both ini text in GBK; and the
// fallback's "lumx_config.ini" and the program folder's "system.ini".
//
// The five file sections [qt_dll], [qtav_dll], [alyun_dll], [record_dll] and
// [files] form one name space, read in this order; a later name replaces the
// value read before. A section is read as through a buffer of 4096 UTF-16
// units, an entry holds at most 1023, a single value at most 255 (longer
// values are cut); a missing single key reads "no find".
//
// Item names become object keys and deletion paths, so a file is taken only
// when every name is a plain relative name inside the program folder and no
// entry lies outside the format; anything else refuses the whole file (empty
// map, `usable` false, the reason logged). The update-information file is
// also refused when it is missing, unreadable or names no item at all.

#include <cstdint>
#include <map>
#include <string>

using ItemMap = std::map<std::wstring, std::wstring>;

struct UpdateInfo {
    ItemMap entries;
    std::wstring content;
    std::wstring versionInfo;
    std::wstring forceUpdate;
    std::string alyunAddress;  // UTF-8
    std::wstring version;      // [conf] ver, "no find" when missing
    ItemMap digests;           // [sha256]: item name -> SHA-256 of its package, lower-case hex
    std::map<std::wstring, int64_t> sizes;  // [size]: item name -> byte count of its package
    std::string bytes;         // the file as verified (LoadSignedUpdateInfo), installed as the current information
    bool usable = false;       // false: an update run must not use the entries
    std::string refusal;       // why not, for the log
};

struct CurrentInfo {
    ItemMap entries;
    std::wstring version;  // [conf] ver, "no find" when missing
    bool usable = false;
    std::string refusal;
};

inline const wchar_t kUpdateInfoFile[] = L"lumora_update_info.ini";
inline const wchar_t kCurrentInfoFile[] = L"lumora_cur_info.ini";
inline const char kNoFind[] = "no find";

// The process-wide records, loaded on first use from their usual places and
// kept until the process ends. First use from the GUI thread (the notes);
// the update run reads them afterwards.
const UpdateInfo& GetUpdateInfo();
const CurrentInfo& GetCurrentInfo();

// Fill a record from the file at path.
void LoadUpdateInfo(const std::wstring& path, UpdateInfo* info);
// The published information as the update run takes it: the file is read
// once and must carry a valid signature (path + ".sig") under the public key
// at keyPath; the record is parsed from exactly the verified bytes. Unsigned
// or wrongly signed: an empty, unusable record with the reason.
void LoadSignedUpdateInfo(const std::wstring& path, const std::wstring& keyPath, UpdateInfo* info);
void LoadCurrentInfo(const std::wstring& path, CurrentInfo* info);

// [sha256] of the file: name -> lower-case hex digest. Malformed digests are
// left out (the run then finds no digest for that item).
ItemMap ReadPackageDigests(const std::wstring& path);
// [size] of the file: name -> the package's byte count (decimal digits).
// Malformed sizes are left out (the run then bounds that package by
// kMaxPackageBytes).
std::map<std::wstring, int64_t> ReadPackageSizes(const std::wstring& path);
// The bound of a package whose size the information does not give.
constexpr int64_t kMaxPackageBytes = 64LL << 20;

// Adds the entries of one section to map. False (map unchanged) with
// *refusal when an entry is longer than 1023 units, the section does not
// fit the 4096-unit buffer, or a name is no plain item name.
bool ReadFileSection(ItemMap* map, const char* section, const std::wstring& path, std::string* refusal);

// A plain relative name inside the program folder: not empty, no absolute
// path, no drive ("C:"), no backslash, no control character, no empty, "."
// or ".." element between its '/'.
bool IsPlainItemName(const std::wstring& name);

// [section] key of the file, at most 255 UTF-16 units; "no find" when the
// key, section or file is missing.
std::wstring ReadProfileValue(const std::wstring& path, const char* section, const char* key);

// [conf] alyun_address in UTF-8.
std::string ReadAlyunAddress(const std::wstring& path);
// [update_content] key.
std::wstring ReadUpdateContentValue(const std::wstring& path, const char* key);

// <local app data>/Zentro/Lumora/update/ (creates nothing).
std::wstring GetUpdateDir();

// [conf] LumoraExePath of GetUpdateDir() + "lumx_config.ini", read once.
std::wstring GetLumoraExePath();

// [logout] logdir = folder in the program folder's "system.ini", in UTF-8: the
// trace log takes the value as a file name.
bool WriteLogDir(const std::wstring& folder);
// The same in the "system.ini" at that path (a staged copy).
bool WriteLogDirTo(const std::wstring& systemIni, const std::wstring& folder);
