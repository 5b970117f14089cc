/*
 * Loads the item lists and settings of the update and of the installed program from ini files. For
 * an update, LoadSignedUpdateInfo verifies the bytes first and hands a private copy to
 * LoadUpdateInfo, which gathers sections, values, digests and sizes; LoadCurrentInfo does the
 * smaller job for the installation without a signature check. Both report through usable and
 * refusal, which callers must look at before relying on the entries. GetUpdateInfo and
 * GetCurrentInfo load once and share the result for the life of the process.
 */
#include "updater/UpdateInfo.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "app/core/FolderHelpers.h"
#include "app/core/UpdateSignature.h"
#include "platform/folders/KnownFolders.h"
#include "platform/ini/PrivateProfile.h"
#include "platform/text/GbkCodec.h"
#include "updater/UpdateLog.h"

namespace {

// These limits count UTF-16 units, not the bytes of the GBK text in the file. The section limit
// includes a zero after each entry and one at the end.
constexpr size_t kSectionBufferUnits = 4096;
constexpr size_t kEntryUnits = 1023;
constexpr size_t kValueUnits = 255;

const char* const kFileSections[] = {"qt_dll", "qtav_dll", "alyun_dll", "record_dll", "files"};

std::string Utf8(const std::wstring& text) {
    return plat::WideToUtf8(text);
}

std::string Ansi(const std::wstring& text) {
    return plat::WideToGbk(text);
}

// Whether the file can be opened for reading.
bool Readable(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char byte;
    // Opening a folder read-only succeeds on Linux, but reading it fails, so the read is what
    // rules folders out. An empty file returns 0 and counts as readable.
    const bool ok = ::read(fd, &byte, 1) >= 0;
    ::close(fd);
    return ok;
}

// Reads the five file sections into map; false with *refusal on the first
// refused section.
bool ReadFileSections(ItemMap* map, const std::wstring& path, std::string* refusal) {
    // Sections accepted before a refusal stay in map, so both callers clear it when this returns
    // false.
    for (const char* section : kFileSections) {
        if (!ReadFileSection(map, section, path, refusal)) return false;
    }
    return true;
}

}  // namespace

// Accepts relative names such as "plugins/a.so". A backslash is refused rather than converted, and
// a leading, doubled or trailing '/' fails because it leaves an empty element.
bool IsPlainItemName(const std::wstring& name) {
    if (name.empty() || name.front() == L'/') return false;
    for (wchar_t c : name) {
        if (c < 0x20 || c == 0x7f || c == L'\\' || c == L':') return false;
        if (c >= 0x80 && c < 0xa0) return false;  // C1 controls
    }
    size_t start = 0;
    for (;;) {
        const size_t slash = name.find(L'/', start);
        const std::wstring element = name.substr(start, slash == std::wstring::npos ? std::wstring::npos : slash - start);
        if (element.empty() || element == L"." || element == L"..") return false;
        if (slash == std::wstring::npos) return true;
        start = slash + 1;
    }
}

bool ReadFileSection(ItemMap* map, const char* section, const std::wstring& path, std::string* refusal) {
    const std::vector<std::string> lines = plat::GetPrivateProfileSection(section, Utf8(path));
    ItemMap read;
    std::vector<std::pair<std::wstring, std::wstring>> entries;
    size_t used = 1;  // the closing zero of the section text
    for (const std::string& line : lines) {
        const std::u16string units = plat::GbkToUtf16(line);
        if (units.size() > kEntryUnits) {
            *refusal = "entry of " + std::to_string(units.size()) + " characters in [" + section + "]";
            return false;
        }
        // The entry "a.dll=1.0" has 9 units and adds 10 with its zero, so a section holding only
        // that line counts 11.
        used += units.size() + 1;
        if (used > kSectionBufferUnits) {
            *refusal = std::string("[") + section + "] longer than 4096 characters";
            return false;
        }
        const std::wstring entry = plat::GbkToWide(line);
        const size_t eq = entry.find(L'=');
        // A line without '=' serves as both name and value.
        std::wstring name = eq == std::wstring::npos ? entry : entry.substr(0, eq);
        std::wstring value = eq == std::wstring::npos ? entry : entry.substr(eq + 1);
        if (!IsPlainItemName(name)) {
            *refusal = "item name \"" + line.substr(0, eq == std::wstring::npos ? line.size() : line.find('=')) +
                       "\" in [" + section + "] is no plain relative name";
            return false;
        }
        entries.emplace_back(std::move(name), std::move(value));
    }
    // Merged only after the whole section passed, so a refused section adds nothing to map. A
    // repeated name takes the later value, also across sections.
    for (auto& entry : entries) (*map)[entry.first] = std::move(entry.second);
    return true;
}

std::wstring ReadProfileValue(const std::wstring& path, const char* section, const char* key) {
    // kNoFind is handed over as the default for an absent key, so callers may get that text rather
    // than a value from the file.
    const std::string value = plat::GetPrivateProfileString(section, key, kNoFind, Utf8(path));
    std::u16string units = plat::GbkToUtf16(value);
    // A character outside the basic plane takes two units, so the cut at 255 can fall in the
    // middle of one.
    if (units.size() > kValueUnits) {
        UpdateLog("update - %s() [%s] %s cut from %zu to 255 characters", LOG_FN, section, key, units.size());
        units.resize(kValueUnits);
        // Never end in half a surrogate pair.
        if (!units.empty() && units.back() >= 0xD800 && units.back() < 0xDC00) units.pop_back();
    }
    return plat::Utf8ToWide(plat::Utf16ToUtf8(units));
}

std::string ReadAlyunAddress(const std::wstring& path) {
    return Utf8(ReadProfileValue(path, "conf", "alyun_address"));
}

std::wstring ReadUpdateContentValue(const std::wstring& path, const char* key) {
    return ReadProfileValue(path, "update_content", key);
}

void LoadUpdateInfo(const std::wstring& path, UpdateInfo* info) {
    *info = UpdateInfo();
    std::string refusal;
    // Tested separately so that an absent file gets its own refusal instead of looking like one
    // without items.
    if (!Readable(Utf8(path))) {
        refusal = "file missing or unreadable";
    } else if (!ReadFileSections(&info->entries, path, &refusal)) {
        info->entries.clear();
    } else if (info->entries.empty()) {
        refusal = "no item in the file sections";
    }
    // The remaining values are read even after a refusal, so a filled version or address does not
    // mean the information is usable.
    info->alyunAddress = ReadAlyunAddress(path);
    info->content = ReadUpdateContentValue(path, "content");
    info->versionInfo = ReadUpdateContentValue(path, "versionInfo");
    info->forceUpdate = ReadUpdateContentValue(path, "force_update");
    info->version = ReadProfileValue(path, "conf", "ver");
    info->digests = ReadPackageDigests(path);
    info->sizes = ReadPackageSizes(path);
    info->usable = refusal.empty();
    info->refusal = refusal;
    UpdateLog("update - %s() path=%s items=%zu%s%s", LOG_FN, Ansi(path).c_str(), info->entries.size(),
              refusal.empty() ? "" : " refused: ", refusal.c_str());
}

void LoadSignedUpdateInfo(const std::wstring& path, const std::wstring& keyPath, UpdateInfo* info) {
    *info = UpdateInfo();
    std::string bytes;
    std::string why;
    // On failure nothing from the file is parsed; info keeps its defaults apart from the reason.
    if (!ReadSignedFile(Utf8(path), Utf8(keyPath), &bytes, &why)) {
        info->refusal = "not signed by the maker: " + why;
        UpdateLog("update - %s() path=%s refused: %s", LOG_FN, Ansi(path).c_str(), info->refusal.c_str());
        return;
    }
    // Parsed from a private copy of the verified bytes: the file at path may
    // change after the check.
    const char* tmp = std::getenv("TMPDIR");
    std::string copy = std::string(tmp && *tmp ? tmp : "/tmp") + "/lumora_update_info.XXXXXX";
    // mkstemp replaces the X's in place, so copy holds the real file name afterwards, and it
    // creates the file for this user only.
    const int fd = ::mkstemp(&copy[0]);
    bool written = fd >= 0;
    // write may take fewer bytes than offered, so the loop goes on from done; a result of 0 or
    // less ends it as a failure.
    for (size_t done = 0; written && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        written = n > 0;
        if (written) done += static_cast<size_t>(n);
    }
    // A delayed write error may show up only at close, so a failed close counts as an incomplete
    // copy.
    if (fd >= 0 && ::close(fd) != 0) written = false;
    if (!written) {
        if (fd >= 0) ::unlink(copy.c_str());
        info->refusal = "cannot keep a copy of the verified information";
        UpdateLog("update - %s() path=%s refused: %s", LOG_FN, Ansi(path).c_str(), info->refusal.c_str());
        return;
    }
    LoadUpdateInfo(plat::Utf8ToWide(copy), info);
    ::unlink(copy.c_str());
    // Set last because LoadUpdateInfo resets the whole structure, which would wipe bytes stored
    // earlier.
    info->bytes = std::move(bytes);
}

// Malformed lines are skipped, not refused, so a package may be missing from the result. Callers
// must be ready for a name without a digest.
ItemMap ReadPackageDigests(const std::wstring& path) {
    ItemMap digests;
    for (const std::string& line : plat::GetPrivateProfileSection("sha256", Utf8(path))) {
        // Searching the raw bytes is sound: '=' is 0x3D, below the range of the second byte of a
        // two-byte GBK character.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string hex = line.substr(eq + 1);
        // A SHA-256 digest is 32 bytes, hence 64 hex digits. Capitals are folded to lower case so
        // that equal digests are equal strings.
        bool ok = hex.size() == 64;
        for (char& c : hex) {
            if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
            ok = ok && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
        }
        if (ok) digests[plat::GbkToWide(line.substr(0, eq))] = plat::Utf8ToWide(hex);
    }
    return digests;
}

std::map<std::wstring, int64_t> ReadPackageSizes(const std::wstring& path) {
    std::map<std::wstring, int64_t> sizes;
    for (const std::string& line : plat::GetPrivateProfileSection("size", Utf8(path))) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string digits = line.substr(eq + 1);
        // At most 18 digits: no overflow, and far beyond any package.
        bool ok = !digits.empty() && digits.size() <= 18;
        int64_t bytes = 0;
        for (char c : digits) {
            ok = ok && c >= '0' && c <= '9';
            // "123" builds up as 1, 12, 123. A sign, blank or other non-digit clears ok for good,
            // and the line is skipped.
            if (ok) bytes = bytes * 10 + (c - '0');
        }
        if (ok) sizes[plat::GbkToWide(line.substr(0, eq))] = bytes;
    }
    return sizes;
}

void LoadCurrentInfo(const std::wstring& path, CurrentInfo* info) {
    *info = CurrentInfo();
    std::string refusal;
    // Unlike LoadUpdateInfo, having no entries is no refusal here; only a refused section makes
    // the information unusable.
    if (!ReadFileSections(&info->entries, path, &refusal)) info->entries.clear();
    info->version = ReadProfileValue(path, "conf", "ver");
    info->usable = refusal.empty();
    info->refusal = refusal;
    UpdateLog("update - %s() path=%s items=%zu%s%s", LOG_FN, Ansi(path).c_str(), info->entries.size(),
              refusal.empty() ? "" : " refused: ", refusal.c_str());
}

const UpdateInfo& GetUpdateInfo() {
    static UpdateInfo info;
    static std::once_flag once;
    // The first caller loads while concurrent ones wait. Later changes to the file are not seen,
    // and the returned reference stays valid because info is static.
    std::call_once(once, [] {
        LoadSignedUpdateInfo(GetUpdateDir() + kUpdateInfoFile, GetAppDirectory() + plat::Utf8ToWide(kUpdateKeyFile),
                             &info);
    });
    return info;
}

const CurrentInfo& GetCurrentInfo() {
    static CurrentInfo info;
    static std::once_flag once;
    std::call_once(once, [] { LoadCurrentInfo(GetAppDirectory() + kCurrentInfoFile, &info); });
    return info;
}

std::wstring GetUpdateDir() {
    // The closing '/' matters: callers append file names directly.
    return plat::Utf8ToWide(plat::LocalAppDataDir()) + L"/Zentro/Lumora/update/";
}

std::wstring GetLumoraExePath() {
    static std::wstring value;
    static std::once_flag once;
    // Read once and kept, so a later change to the ini file has no effect in this process.
    std::call_once(once, [] { value = ReadProfileValue(GetUpdateDir() + L"lumx_config.ini", "conf", "LumoraExePath"); });
    return value;
}

bool WriteLogDir(const std::wstring& folder) {
    return WriteLogDirTo(GetAppDirectory() + L"system.ini", folder);
}

bool WriteLogDirTo(const std::wstring& systemIni, const std::wstring& folder) {
    const std::string path = Utf8(systemIni);
    // The ini file receives the folder as UTF-8; the GBK form is used for the log line only.
    const bool ok = plat::WritePrivateProfileString("logout", "logdir", Utf8(folder).c_str(), path);
    UpdateLog("update - %s() logdir=%s %s", LOG_FN, Ansi(folder).c_str(), ok ? "succ" : "failed");
    return ok;
}
