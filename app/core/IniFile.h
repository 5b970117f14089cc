#pragma once

// Private-profile access with wide texts. Files hold ANSI (GBK) text; names
// and values are converted on the way in and out. A value object: stores make
// one per operation.

#include <string>
#include <utility>
#include <vector>

// kOwnerOnly: a store of one user, created readable by its owner only; an
// older file gets group and others' rights taken off before it is written.
enum class IniAccess { kShared, kOwnerOnly };

class CIniFile {
public:
    explicit CIniFile(std::wstring path, IniAccess access = IniAccess::kShared)
        : m_path(std::move(path)), m_access(access) {}

    // Writes or replaces one value, creating file and section as needed. False
    // when the file cannot be written or a text would break the file.
    bool WriteString(const std::wstring& section, const std::wstring& key, const std::wstring& value) const;

    // Writes or replaces every key=value of entries in one replacement of the
    // file: a reader, or a file a crash left, has all of them or none.
    bool WriteStrings(const std::wstring& section,
                      const std::vector<std::pair<std::wstring, std::wstring>>& entries) const;

    // The value (at most 255 characters), or "no find" when missing.
    std::wstring ReadString(const std::wstring& section, const std::wstring& key) const;
    // The same with an empty text for a missing key.
    std::wstring ReadStringOrEmpty(const std::wstring& section, const std::wstring& key) const;
    // The value in ANSI; "no find" when missing.
    std::string ReadStringA(const std::wstring& section, const std::wstring& key) const;

    // Whether the section holds at least one key.
    bool SectionExists(const std::wstring& section) const;
    bool DeleteSection(const std::wstring& section) const;

    const std::wstring& path() const { return m_path; }

private:
    bool ReadValue(const std::wstring& section, const std::wstring& key, std::wstring* value) const;
    void BeforeWrite(bool create) const;
    std::wstring m_path;
    IniAccess m_access;
};

// The text the read operations give for a missing key.
extern const wchar_t kIniNoFind[];

// Appends the section names of the file (path in UTF-8) to *names as ANSI
// texts, each cut to 259 bytes; the number of names in the list afterwards,
// 0 when the file is missing or empty.
size_t ReadIniSectionNames(const std::string& path, std::vector<std::string>* names);

// A section name that came from outside made safe for the file: brackets,
// line breaks and other control characters become '_'. Applied on writing and
// reading alike, so both ends meet.
std::wstring SanitizeIniSection(std::wstring name);
