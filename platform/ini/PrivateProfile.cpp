/*
 * Reads and edits ini files by loading the whole file into a list of classified lines, whose raw
 * text is written back while the parsed names and values serve lookups. Each public call loads the
 * file afresh, so nothing is cached between calls. Readers take the first matching section and
 * scan up to the next header. Writers check their arguments, then hold one process-wide mutex over
 * load, edit and save, so two of them cannot lose each other's changes. Readers take no lock: a
 * save renames a finished file into place, so they open either the old file or the new one.
 */
#include "platform/ini/PrivateProfile.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace plat {

namespace {

constexpr const char* kBlanks = " \t\r\f\v";

// The result points into the storage of s, so that must outlive it. Text of blanks alone gives an
// empty view.
std::string_view Trim(std::string_view s) {
    size_t b = s.find_first_not_of(kBlanks);
    if (b == std::string_view::npos) {
        return std::string_view();
    }
    size_t e = s.find_last_not_of(kBlanks);
    return s.substr(b, e - b + 1);
}

// Folds only A to Z and ignores the locale, so matching is the same on every system.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
    a = Trim(a);
    b = Trim(b);
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) {
            return false;
        }
    }
    return true;
}

// kOther covers blank lines, comments and lines without '='; lookups pass over them, but they are
// still written back.
enum class Kind { kOther, kSection, kEntry };

// Save writes text alone, so a changed name or value reaches the file only when text is rebuilt,
// as MakeLine does.
struct Line {
    std::string text;       // raw, without the line end
    Kind kind = Kind::kOther;
    std::string name;       // section or key name, trimmed
    std::string value;      // entry value, trimmed
};

struct IniFile {
    std::vector<Line> lines;
    // Set from the first line break and applied to the whole file, so mixed line ends become
    // uniform on a write.
    bool crlf = false;
    bool finalNewline = true;
};

void Classify(Line* line, bool first) {
    std::string_view t = line->text;
    // Only the view skips the mark. It stays in text, so a rewrite keeps it, and a header on the
    // first line is still recognised.
    if (first && t.size() >= 3 && t.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        t.remove_prefix(3);  // UTF-8 byte-order mark
    }
    t = Trim(t);
    line->kind = Kind::kOther;
    if (t.empty() || t[0] == ';' || t[0] == '#') {
        return;
    }
    if (t[0] == '[') {
        // The first ']' ends the name and the rest is ignored: in "[ Main ] x" it is at index 7,
        // so six characters from index 1 are trimmed to "Main". Without a ']' the name runs to the
        // end of the line.
        size_t close = t.find(']');
        line->kind = Kind::kSection;
        line->name = std::string(Trim(t.substr(1, close == std::string_view::npos ? t.npos : close - 1)));
        return;
    }
    // The first '=' splits the line, so "a=b=c" is the key "a" with the value "b=c".
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) {
        return;
    }
    line->kind = Kind::kEntry;
    line->name = std::string(Trim(t.substr(0, eq)));
    line->value = std::string(Trim(t.substr(eq + 1)));
}

bool ReadWholeFile(const std::string& path, std::string* out) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    out->clear();
    char buf[8192];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        // A signal interrupted the read before any data came; try again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        out->append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

// False when the file does not exist or cannot be read.
bool Load(const std::string& path, IniFile* ini) {
    std::string data;
    if (!ReadWholeFile(path, &data)) {
        return false;
    }
    size_t nl = data.find('\n');
    // The nl > 0 test keeps the look at the preceding byte inside the data when the file starts
    // with a line feed.
    ini->crlf = nl != std::string::npos && nl > 0 && data[nl - 1] == '\r';
    ini->finalNewline = data.empty() || data.back() == '\n';
    size_t pos = 0;
    // A final line feed adds no empty line: "a\nb\n" gives two lines, as "a\nb" does. finalNewline
    // keeps the difference for Save.
    while (pos < data.size()) {
        size_t end = data.find('\n', pos);
        size_t stop = end == std::string::npos ? data.size() : end;
        Line line;
        line.text = data.substr(pos, stop - pos);
        if (!line.text.empty() && line.text.back() == '\r') {
            line.text.pop_back();
        }
        ini->lines.push_back(std::move(line));
        pos = stop + 1;
    }
    for (size_t i = 0; i < ini->lines.size(); ++i) {
        Classify(&ini->lines[i], i == 0);
    }
    return true;
}

// Index of the first header of the section, or npos.
size_t FindSection(const IniFile& ini, std::string_view section) {
    for (size_t i = 0; i < ini.lines.size(); ++i) {
        if (ini.lines[i].kind == Kind::kSection && SameName(ini.lines[i].name, section)) {
            return i;
        }
    }
    return std::string::npos;
}

// One past the last line of the section whose header is at index h.
size_t SectionEnd(const IniFile& ini, size_t h) {
    size_t i = h + 1;
    while (i < ini.lines.size() && ini.lines[i].kind != Kind::kSection) {
        ++i;
    }
    return i;
}

// The pointer leads into ini.lines and holds only while ini lives and its lines are not changed.
const Line* FindEntry(const IniFile& ini, std::string_view section, std::string_view key) {
    size_t h = FindSection(ini, section);
    if (h == std::string::npos) {
        return nullptr;
    }
    size_t end = SectionEnd(ini, h);
    for (size_t i = h + 1; i < end; ++i) {
        if (ini.lines[i].kind == Kind::kEntry && SameName(ini.lines[i].name, key)) {
            return &ini.lines[i];
        }
    }
    return nullptr;
}

// Removes one pair at most and trims nothing inside, so quotes preserve a value's outer blanks.
// The length test keeps a lone quote character as it is.
std::string Unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        v = v.substr(1, v.size() - 2);
    }
    return std::string(v);
}

// Null counts as having no break, so the writers can test an optional key or value directly.
bool HasLineBreak(const char* s) { return s && std::string_view(s).find_first_of("\r\n") != std::string_view::npos; }

// Writes the lines through a temporary file in the same folder and renames it
// over the target (a symlinked target is replaced at its real location).
bool Save(const std::string& path, const IniFile& ini) {
    std::string target = path;
    char real[PATH_MAX];
    // This fails for a file that does not exist yet; the path is then used as given.
    if (realpath(path.c_str(), real)) {
        target = real;
    }
    mode_t mode = 0644;
    struct stat st {};
    if (stat(target.c_str(), &st) == 0) {
        // Carries the old file's permission bits over, since the rename puts a new file in its
        // place.
        mode = st.st_mode & 07777;
    }
    std::string content;
    const char* eol = ini.crlf ? "\r\n" : "\n";
    for (size_t i = 0; i < ini.lines.size(); ++i) {
        content += ini.lines[i].text;
        if (i + 1 < ini.lines.size() || ini.finalNewline) {
            content += eol;
        }
    }
    // The temporary file must be in the target's folder because rename does not work across file
    // systems. mkostemp replaces the six X's in place, so tmp holds the real name afterwards.
    std::string tmp = target + ".XXXXXX";
    int fd = mkostemp(&tmp[0], O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // mkostemp creates the file for its owner only, so the mode has to be set explicitly.
    bool ok = fchmod(fd, mode) == 0;
    size_t done = 0;
    while (ok && done < content.size()) {
        // A write may take only part of the data; done marks where the next one continues.
        ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        if (ok) {
            done += static_cast<size_t>(n);
        }
    }
    // Flush the data before the rename, so that a crash does not leave the target's name on a file
    // with missing content.
    ok = ok && fsync(fd) == 0;
    // close stands first in the condition so the descriptor is released even after an earlier
    // failure.
    ok = close(fd) == 0 && ok;
    ok = ok && rename(tmp.c_str(), target.c_str()) == 0;
    if (!ok) {
        unlink(tmp.c_str());
    }
    return ok;
}

std::mutex& WriteMutex() {
    static std::mutex m;
    return m;
}

Line MakeLine(std::string text) {
    Line l;
    l.text = std::move(text);
    Classify(&l, false);
    return l;
}

// A ']' would cut the name short on the next load: "a]b" written as "[a]b]" reads back as "a".
bool ValidSection(const char* section) {
    return section && !HasLineBreak(section) && std::string_view(section).find(']') == std::string_view::npos;
}

// The key must not be null. An '=' would move the split between key and value, and a leading '[',
// ';' or '#' would turn the entry into a header or comment on the next load.
bool ValidKey(const char* key) {
    if (HasLineBreak(key)) {
        return false;
    }
    std::string_view k = Trim(key);
    return !k.empty() && std::string_view(key).find('=') == std::string_view::npos && k[0] != '[' && k[0] != ';' &&
           k[0] != '#';
}

// Sets key=value in the section (trimmed name), adding the section at the end
// of the file or the key after the section's last entry when missing.
void SetEntry(IniFile* ini, const std::string& sectionName, std::string_view key, std::string_view value) {
    size_t h = FindSection(*ini, sectionName);
    if (h == std::string::npos) {
        // Puts one blank line before the new section, unless the file is empty or already ends
        // with a blank line.
        if (!ini->lines.empty() && !Trim(ini->lines.back().text).empty()) {
            ini->lines.push_back(MakeLine(std::string()));
        }
        ini->lines.push_back(MakeLine("[" + sectionName + "]"));
        ini->lines.push_back(MakeLine(std::string(Trim(key)) + "=" + std::string(value)));
        ini->finalNewline = true;
        return;
    }
    size_t end = SectionEnd(*ini, h);
    // Starting at the header puts the first key of an empty section directly below it.
    size_t lastEntry = h;
    for (size_t i = h + 1; i < end; ++i) {
        if (ini->lines[i].kind != Kind::kEntry) {
            continue;
        }
        if (SameName(ini->lines[i].name, key)) {
            // Keeps the key's spelling from the file but drops the blanks around it: " Width = 5"
            // set to 7 becomes "Width=7". Later duplicates stay, as reads stop at the first match.
            ini->lines[i] = MakeLine(ini->lines[i].name + "=" + std::string(value));
            return;
        }
        lastEntry = i;
    }
    // Blank lines and comments after the last entry stay below the new one. With the header at 0,
    // entries at 1 and 2 and a blank line at 3, the key goes in at 3.
    ini->lines.insert(ini->lines.begin() + static_cast<long>(lastEntry + 1),
                      MakeLine(std::string(Trim(key)) + "=" + std::string(value)));
    // True when the new entry became the last line: lastEntry 2 in a file that grew from 3 to 4
    // lines.
    if (lastEntry + 2 == ini->lines.size()) {
        ini->finalNewline = true;
    }
}

}  // namespace

// An entry with an empty value gives an empty string, not def; def itself is returned without
// trimming or unquoting.
std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view def, const std::string& path) {
    IniFile ini;
    if (!Load(path, &ini)) {
        return std::string(def);
    }
    const Line* e = FindEntry(ini, section, key);
    return e ? Unquote(e->value) : std::string(def);
}

int GetPrivateProfileInt(std::string_view section, std::string_view key, int def,
                         const std::string& path) {
    IniFile ini;
    if (!Load(path, &ini)) {
        return def;
    }
    const Line* e = FindEntry(ini, section, key);
    if (!e) {
        return def;
    }
    std::string v = Unquote(e->value);
    if (v.empty()) {
        return def;
    }
    const char* p = v.c_str();
    bool neg = false;
    if (*p == '+' || *p == '-') {
        neg = *p == '-';
        ++p;
    }
    int base = 10;
    // Looking at p[1] stays within the string, as p[0] is then '0' and at least the terminating
    // zero follows.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    // Accumulate modulo 2^32 like the classic function's unsigned result.
    uint32_t n = 0;
    // "0x1F" gives 1 * 16 + 15 = 31, and "12abc" stops at 'a' with 12. The terminating zero ends
    // the loop too.
    for (;; ++p) {
        int d;
        if (*p >= '0' && *p <= '9') {
            d = *p - '0';
        } else if (base == 16 && *p >= 'a' && *p <= 'f') {
            d = *p - 'a' + 10;
        } else if (base == 16 && *p >= 'A' && *p <= 'F') {
            d = *p - 'A' + 10;
        } else {
            break;
        }
        n = n * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
    }
    if (neg) {
        // Unsigned negation wraps: "-5" becomes 4294967291, which the cast below turns into -5. In
        // the same way "4294967295" comes back as -1.
        n = 0u - n;
    }
    return static_cast<int>(n);
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const std::string& path) {
    // ValidKey runs only for a non-null key, since a null key is the request to delete the
    // section.
    if (!ValidSection(section) || HasLineBreak(key) || HasLineBreak(value) || (key && !ValidKey(key))) {
        return false;
    }
    std::lock_guard<std::mutex> lock(WriteMutex());
    IniFile ini;
    bool exists = Load(path, &ini);
    if (!exists && (!key || !value)) {
        return true;  // nothing to delete
    }
    std::string sectionName(Trim(section));

    if (!key) {
        // Delete every section of that name with its lines.
        std::vector<Line> kept;
        // Starts false so that lines before the first header are kept. Each header decides afresh,
        // so comments inside a deleted section go with it.
        bool skipping = false;
        for (Line& l : ini.lines) {
            if (l.kind == Kind::kSection) {
                skipping = SameName(l.name, sectionName);
            }
            if (!skipping) {
                kept.push_back(std::move(l));
            }
        }
        ini.lines = std::move(kept);
        return Save(path, ini);
    }

    if (!value) {
        size_t h = FindSection(ini, sectionName);
        if (h == std::string::npos) {
            // Deleting from a section that is not there succeeds without rewriting the file.
            return true;
        }
        size_t end = SectionEnd(ini, h);
        // Runs backwards so an erase does not shift the lines still to be checked. It removes
        // every duplicate of the key, or an earlier hidden value would surface on the next read.
        for (size_t i = end; i-- > h + 1;) {
            if (ini.lines[i].kind == Kind::kEntry && SameName(ini.lines[i].name, key)) {
                ini.lines.erase(ini.lines.begin() + static_cast<long>(i));
            }
        }
        return Save(path, ini);
    }

    SetEntry(&ini, sectionName, key, value);
    return Save(path, ini);
}

bool WritePrivateProfileStrings(const char* section, const std::vector<ProfileEntry>& entries,
                                const std::string& path) {
    if (!ValidSection(section)) {
        return false;
    }
    // All entries are checked before the file is loaded, so one bad entry stops the whole batch.
    for (const ProfileEntry& e : entries) {
        if (!ValidKey(e.first.c_str()) || HasLineBreak(e.second.c_str())) {
            return false;
        }
    }
    if (entries.empty()) {
        // An empty batch succeeds without creating the file or the section.
        return true;
    }
    std::lock_guard<std::mutex> lock(WriteMutex());
    IniFile ini;
    // For a file that does not exist ini stays empty; the first SetEntry then adds the section and
    // the later ones extend it.
    Load(path, &ini);
    const std::string sectionName(Trim(section));
    // When a key occurs twice in entries, the later value replaces the earlier one.
    for (const ProfileEntry& e : entries) {
        SetEntry(&ini, sectionName, e.first, e.second);
    }
    return Save(path, ini);
}

// A key that occurs twice in the section is listed twice, though a lookup finds only the first.
std::vector<std::string> GetPrivateProfileKeys(std::string_view section, const std::string& path) {
    std::vector<std::string> keys;
    IniFile ini;
    if (!Load(path, &ini)) {
        return keys;
    }
    size_t h = FindSection(ini, section);
    if (h == std::string::npos) {
        return keys;
    }
    size_t end = SectionEnd(ini, h);
    for (size_t i = h + 1; i < end; ++i) {
        if (ini.lines[i].kind == Kind::kEntry) {
            keys.emplace_back(ini.lines[i].name);
        }
    }
    return keys;
}

std::vector<std::string> GetPrivateProfileSection(std::string_view section, const std::string& path) {
    std::vector<std::string> entries;
    IniFile ini;
    if (!Load(path, &ini)) {
        return entries;
    }
    size_t h = FindSection(ini, section);
    if (h == std::string::npos) {
        return entries;
    }
    size_t end = SectionEnd(ini, h);
    for (size_t i = h + 1; i < end; ++i) {
        const Line& l = ini.lines[i];
        if (l.kind == Kind::kEntry) {
            // Built from the parsed parts, so blanks around '=' disappear: "a = 1" is returned as
            // "a=1".
            entries.push_back(l.name + "=" + l.value);
            continue;
        }
        std::string_view t = Trim(l.text);
        if (!t.empty() && t[0] != ';' && t[0] != '#') {
            entries.emplace_back(t);
        }
    }
    return entries;
}

// Repeated headers are listed each time they occur.
std::vector<std::string> GetPrivateProfileSections(const std::string& path) {
    std::vector<std::string> names;
    IniFile ini;
    if (!Load(path, &ini)) {
        return names;
    }
    for (const Line& l : ini.lines) {
        if (l.kind == Kind::kSection) {
            names.emplace_back(l.name);
        }
    }
    return names;
}

}  // namespace plat
