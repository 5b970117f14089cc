/*
 * Reads and writes one ini file through the platform's private-profile calls, turning wide texts
 * into GBK bytes on the way in and back on the way out; only the path goes over as UTF-8. The
 * value reads all pass through ReadValue and differ in what they give for a missing key. The
 * writes first call BeforeWrite, which settles the file's permission bits, and then hand the
 * change to the profile layer. No file content is kept in the object between calls.
 */
#include "app/core/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/folders/KnownFolders.h"
#include "platform/ini/PrivateProfile.h"
#include "platform/text/GbkCodec.h"

const wchar_t kIniNoFind[] = L"no find";

namespace {

// The classic profile read fills a buffer of 256 wide characters.
constexpr size_t kMaxValueChars = 255;
constexpr size_t kMaxSectionNameBytes = 259;

std::string Gbk(const std::wstring& text) {
    return plat::WideToGbk(text);
}

}  // namespace

std::wstring SanitizeIniSection(std::wstring name) {
    for (wchar_t& c : name) {
        // One character is replaced by one underscore, so "a[1]" becomes "a_1_". A second pass
        // changes nothing, which lets names read back from a file go through here again.
        if (c == L'[' || c == L']' || c < 0x20 || c == 0x7F) c = L'_';
    }
    return name;
}

bool CIniFile::ReadValue(const std::wstring& section, const std::wstring& key, std::wstring* value) const {
    const std::string path = plat::WideToUtf8(m_path);
    // A default no stored value can have (values never hold line breaks).
    static const std::string kMissing = "\n";
    const std::string raw = plat::GetPrivateProfileString(Gbk(section), Gbk(key), kMissing, path);
    // An empty stored value differs from the line break, so it counts as found and comes back as
    // an empty text.
    if (raw == kMissing) return false;
    *value = plat::GbkToWide(raw);
    // The cut comes after decoding and counts characters, not GBK bytes, so it cannot split a
    // two-byte character.
    if (value->size() > kMaxValueChars) value->resize(kMaxValueChars);
    return true;
}

// A write replaces the file and keeps its mode, so the mode is set first.
void CIniFile::BeforeWrite(bool create) const {
    if (m_access != IniAccess::kOwnerOnly) return;
    // O_NOFOLLOW makes the open fail when the file itself is a symbolic link, so the mode of a
    // link's target is not changed. Without O_CREAT a missing file stays missing, which is what
    // DeleteSection wants.
    const int fd = ::open(plat::WideToUtf8(m_path).c_str(),
                          O_WRONLY | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    // A failure is not reported from here; the caller's result comes from the write that follows.
    if (fd < 0) return;
    struct stat st;
    // The mask 077 covers the rights of group and others: a file with mode 0644 is set to 0600,
    // one with 0600 is left alone.
    if (::fstat(fd, &st) == 0 && (st.st_mode & 077)) ::fchmod(fd, 0600);
    ::close(fd);
}

bool CIniFile::WriteString(const std::wstring& section, const std::wstring& key, const std::wstring& value) const {
    BeforeWrite(true);
    return plat::WritePrivateProfileString(Gbk(section).c_str(), Gbk(key).c_str(), Gbk(value).c_str(),
                                           plat::WideToUtf8(m_path));
}

bool CIniFile::WriteStrings(const std::wstring& section,
                            const std::vector<std::pair<std::wstring, std::wstring>>& entries) const {
    BeforeWrite(true);
    std::vector<plat::ProfileEntry> bytes;
    bytes.reserve(entries.size());
    for (const auto& entry : entries) bytes.emplace_back(Gbk(entry.first), Gbk(entry.second));
    return plat::WritePrivateProfileStrings(Gbk(section).c_str(), bytes, plat::WideToUtf8(m_path));
}

std::wstring CIniFile::ReadString(const std::wstring& section, const std::wstring& key) const {
    std::wstring value;
    return ReadValue(section, key, &value) ? value : std::wstring(kIniNoFind);
}

std::wstring CIniFile::ReadStringOrEmpty(const std::wstring& section, const std::wstring& key) const {
    std::wstring value;
    return ReadValue(section, key, &value) ? value : std::wstring();
}

std::string CIniFile::ReadStringA(const std::wstring& section, const std::wstring& key) const {
    std::wstring value;
    if (!ReadValue(section, key, &value)) return Gbk(kIniNoFind);
    return plat::WideToGbk(value, plat::BadInput::kStop);
}

bool CIniFile::SectionExists(const std::wstring& section) const {
    return !plat::GetPrivateProfileKeys(Gbk(section), plat::WideToUtf8(m_path)).empty();
}

bool CIniFile::DeleteSection(const std::wstring& section) const {
    BeforeWrite(false);
    // A null key asks the profile call to remove the section with all its keys.
    return plat::WritePrivateProfileString(Gbk(section).c_str(), nullptr, nullptr, plat::WideToUtf8(m_path));
}

size_t ReadIniSectionNames(const std::string& path, std::vector<std::string>* names) {
    // A missing file gives 0 and leaves the list as it was, even when it already held names.
    if (!plat::FileExists(path)) return 0;
    std::vector<std::string> sections = plat::GetPrivateProfileSections(path);
    if (sections.empty()) return 0;
    for (std::string& name : sections) {
        if (name.size() > kMaxSectionNameBytes) name.resize(kMaxSectionNameBytes);
        names->push_back(std::move(name));
    }
    return names->size();
}
