/*
 * Stores typed values as small files in nested folders, with names escaped into file names. Paths
 * pass through SplitPath and Resolve, which yield the folder a RegKey keeps as its only state.
 * Later calls rebuild file paths from that string, so a key deleted meanwhile shows up as
 * kNotFound instead of a stale handle. Setters funnel into SetRaw, which builds header and
 * payload, takes a KeyLock and calls ReplaceFile; getters funnel into QueryValue, ReadValue and
 * ParseValue without locking. Enumeration depends on internal entries starting with a dot, which
 * ListDir skips.
 */
#include "platform/registry/Registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/folders/KnownFolders.h"
#include "platform/guid/Guid.h"

namespace plat {

namespace {

// On-disk layout of a key folder:
//   <escaped>/        sub-key
//   <escaped>.v       value file; "@.v" is the default value
//   .name             the key's name as first spelled
//   .lock             flock target of writers
//   .tmp.*, .del.*    writes and deletions in progress
// Escaped names keep [a-z0-9_-] and bytes >= 0x80, fold A-Z to lower case and
// turn every other byte into %XX, so they never hold '.', '/' or '%' raw and
// can't collide with the entries above.
constexpr char kValueSuffix[] = ".v";
// A value really named "@" is escaped to "%40.v", so it can't clash with the default value's file.
constexpr char kDefaultValueFile[] = "@.v";
// With the two bytes of ".v" added, the longest file name is 252 bytes, below the usual Linux
// limit of 255. Escaping counts against it: 83 spaces give 249 bytes and fit, 84 give 252 and are
// refused.
constexpr size_t kMaxEscaped = 250;
constexpr char kMagic[4] = {'L', 'R', 'V', '1'};
constexpr size_t kHeaderSize = 16;

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Example: "My Key.1" becomes "my%20key%2E1". Folding case here is what makes lookups
// case-insensitive, since "PORT" and "port" give the same file name. False means the result is too
// long; out is filled even then.
bool Escape(std::string_view name, std::string* out) {
    static const char kHex[] = "0123456789ABCDEF";
    out->clear();
    for (char raw : name) {
        char c = LowerAscii(raw);
        // Unsigned, because a plain char may be signed: bytes from 0x80 up would then compare as
        // negative and the shift below would index outside kHex.
        unsigned char u = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || u >= 0x80) {
            out->push_back(c);
        } else {
            out->push_back('%');
            out->push_back(kHex[u >> 4]);
            out->push_back(kHex[u & 15]);
        }
    }
    return out->size() <= kMaxEscaped;
}

// Gives back the folded name only: "my%20key" becomes "my key", and the capitals Escape dropped
// are lost. That is why the spelling is also stored, in .name for keys and in the header for
// values.
std::string Unescape(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            std::string hex(s.substr(i + 1, 2));
            out.push_back(static_cast<char>(std::strtol(hex.c_str(), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

bool ValueFileName(std::string_view name, std::string* out) {
    if (name.empty()) {
        *out = kDefaultValueFile;
        return true;
    }
    if (!Escape(name, out)) {
        return false;
    }
    *out += kValueSuffix;
    return true;
}

// The parts are views into path, so the caller's text must outlive them. For "a//b" the scan finds
// "a" at 0 to 1, an empty piece at 2 that is dropped, then "b" at 3 to 4. An empty path gives no
// parts.
std::vector<std::string_view> SplitPath(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t end = path.find_first_of("\\/", pos);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        if (end > pos) {
            parts.push_back(path.substr(pos, end - pos));
        }
        pos = end + 1;
    }
    return parts;
}

// ENOTDIR counts as missing too: when a parent of the path is a plain file, no key or value can
// exist below it.
RegResult FromErrno(int e) { return e == ENOENT || e == ENOTDIR ? RegResult::kNotFound : RegResult::kIoError; }

// lstat doesn't follow a symbolic link in the last position, so a link to a folder doesn't count
// as a key.
bool IsDir(const std::string& p) {
    struct stat st {};
    return lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// write may take only part of the data or be interrupted by a signal, so the loop goes on from the
// count already written.
bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ReadAll(const std::string& path, std::string* out, int* err) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        *err = errno;
        return false;
    }
    out->clear();
    char buf[8192];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            *err = errno;
            close(fd);
            return false;
        }
        if (n == 0) {
            break;
        }
        out->append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

// Writes data to a temporary file in dir and renames it to dir/file.
RegResult ReplaceFile(const std::string& dir, const std::string& file, const std::string& data) {
    // The temporary file must be in the target's own folder, because rename can't move a file
    // across file systems. Its leading dot keeps it out of enumeration while it exists.
    std::string tmp = dir + "/.tmp.XXXXXX";
    int fd = mkostemp(&tmp[0], O_CLOEXEC);
    if (fd < 0) {
        return FromErrno(errno);
    }
    // mkostemp creates the file with mode 0600, so the mode is widened for other readers. Syncing
    // before the rename keeps the new name from pointing at data that hasn't reached the disk
    // after a crash.
    bool ok = fchmod(fd, 0644) == 0 && WriteAll(fd, data) && fdatasync(fd) == 0;
    // Saved at once, because the close and unlink calls below may overwrite errno.
    int err = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && rename(tmp.c_str(), (dir + "/" + file).c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(tmp.c_str());
        return FromErrno(err);
    }
    return RegResult::kOk;
}

// Exclusive flock on the key's lock file for the lifetime of the object.
class KeyLock {
public:
    // Blocks until the current holder lets go. The lock file is created on first use and stays in
    // the folder; in a deleted key's folder the open fails with ENOENT, which callers turn into
    // kNotFound. Check Held before touching the key.
    explicit KeyLock(const std::string& dir) {
        m_fd = open((dir + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (m_fd < 0) {
            m_err = errno;
            return;
        }
        while (flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                m_err = errno;
                close(m_fd);
                m_fd = -1;
                return;
            }
        }
    }
    ~KeyLock() {
        if (m_fd >= 0) {
            close(m_fd);  // releases the lock
        }
    }
    KeyLock(const KeyLock&) = delete;
    KeyLock& operator=(const KeyLock&) = delete;
    bool Held() const { return m_fd >= 0; }
    int Error() const { return m_err; }

private:
    int m_fd = -1;
    int m_err = 0;
};

// Least significant byte first whatever the machine's byte order: 0x01020304 is stored as 04 03 02
// 01.
void PutU32(std::string* s, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        s->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

// Starts at the highest byte, p[3], and shifts it up as the lower ones follow. The unsigned cast
// stops a byte such as 0xFF from being sign-extended over the others. Needs four readable bytes at
// p.
uint32_t GetU32(const char* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | static_cast<unsigned char>(p[i]);
    }
    return v;
}

struct ValueFile {
    RegType type = RegType::kNone;
    std::string name;
    std::string data;
};

// The layout is magic, type, name length and data length in four bytes each, then name and data. A
// DWORD named "Port" takes 16 + 4 + 4 = 24 bytes. The type number is passed on unchecked; the
// typed getters compare it.
RegResult ParseValue(const std::string& raw, ValueFile* v) {
    if (raw.size() < kHeaderSize || std::memcmp(raw.data(), kMagic, 4) != 0) {
        return RegResult::kCorrupt;
    }
    uint32_t type = GetU32(raw.data() + 4);
    uint64_t nameLen = GetU32(raw.data() + 8);
    uint64_t dataLen = GetU32(raw.data() + 12);
    // The lengths are widened to 64 bits so the sum can't wrap. Lengths 0xFFFFFFFF and 1 would add
    // up to 16 in 32 bits and let a bare header pass; here they give 4294967312 and the file is
    // rejected.
    if (kHeaderSize + nameLen + dataLen != raw.size()) {
        return RegResult::kCorrupt;
    }
    v->type = static_cast<RegType>(type);
    v->name = raw.substr(kHeaderSize, nameLen);
    v->data = raw.substr(kHeaderSize + nameLen);
    return RegResult::kOk;
}

RegResult ReadValue(const std::string& dir, std::string_view name, ValueFile* v) {
    std::string file;
    if (!ValueFileName(name, &file)) {
        return RegResult::kInvalidName;
    }
    std::string raw;
    int err = 0;
    if (!ReadAll(dir + "/" + file, &raw, &err)) {
        return FromErrno(err);
    }
    return ParseValue(raw, v);
}

// Walks (and with create, makes) the escaped folders of path below base.
RegResult Resolve(const std::string& base, std::string_view path, bool create, std::string* out) {
    // An empty base is what a RegKey that was never opened holds. Going on would build paths from
    // the file system's root.
    if (base.empty()) {
        return RegResult::kNotFound;
    }
    std::string dir = base;
    if (create && !MakeDirs(dir)) {
        return RegResult::kIoError;
    }
    if (!IsDir(dir)) {
        return RegResult::kNotFound;
    }
    for (std::string_view part : SplitPath(path)) {
        std::string esc;
        if (!Escape(part, &esc)) {
            return RegResult::kInvalidName;
        }
        std::string next = dir + "/" + esc;
        if (create) {
            if (mkdir(next.c_str(), 0755) == 0) {
                // Only the call that really made the folder writes .name, so the first spelling
                // stays when a later Create uses other capitals.
                RegResult r = ReplaceFile(next, ".name", std::string(part));
                if (r != RegResult::kOk) {
                    return r;
                }
            } else if (errno != EEXIST) {
                return FromErrno(errno);
            }
        }
        // EEXIST above also occurs when something other than a folder has the name, so the result
        // is checked here even after mkdir.
        if (!IsDir(next)) {
            return create ? RegResult::kIoError : RegResult::kNotFound;
        }
        dir = std::move(next);
    }
    *out = std::move(dir);
    return RegResult::kOk;
}

// Compares as Escape folds, so "ab" comes before "ABC" and equal prefixes put the shorter name
// first. Bytes compare as unsigned, which sorts those from 0x80 up after ASCII.
bool NameLess(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char x = LowerAscii(a[i]);
        char y = LowerAscii(b[i]);
        if (x != y) {
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        }
    }
    return a.size() < b.size();
}

// Entries of a key folder that are not internal.
bool ListDir(const std::string& dir, std::vector<std::pair<std::string, bool>>* entries, int* err) {
    DIR* d = opendir(dir.c_str());
    if (!d) {
        *err = errno;
        return false;
    }
    while (dirent* e = readdir(d)) {
        // Skips "." and ".." as well as .name, .lock and the .tmp and .del entries. No escaped
        // name starts with a dot, so no key or value is lost.
        if (e->d_name[0] == '.') {
            continue;
        }
        std::string name = e->d_name;
        entries->emplace_back(name, IsDir(dir + "/" + name));
    }
    closedir(d);
    return true;
}

}  // namespace

std::string RegRootDir(RegRoot root) {
    if (root == RegRoot::kCurrentUser) {
        return ConfigHomeDir() + "/Zentro/registry/HKCU";
    }
    const char* v = std::getenv("LUMORA_MACHINE_REGISTRY");
    std::string dir = v && *v ? std::string(v) : std::string("/var/lib/Zentro/registry/HKLM");
    // Drops trailing slashes, so "/srv/reg//" gives "/srv/reg", but a lone "/" stays because an
    // empty result would mean an invalid key.
    while (dir.size() > 1 && dir.back() == '/') {
        dir.pop_back();
    }
    return dir;
}

RegResult RegKey::Open(RegRoot root, std::string_view path, RegKey* out) {
    std::string dir;
    RegResult r = Resolve(RegRootDir(root), path, false, &dir);
    // out is changed only on success, so a failed open leaves the key it held. Passing null just
    // tests whether the key exists.
    if (r == RegResult::kOk && out) {
        out->m_dir = std::move(dir);
    }
    return r;
}

RegResult RegKey::Create(RegRoot root, std::string_view path, RegKey* out) {
    std::string dir;
    RegResult r = Resolve(RegRootDir(root), path, true, &dir);
    if (r == RegResult::kOk && out) {
        out->m_dir = std::move(dir);
    }
    return r;
}

RegResult RegKey::OpenSubKey(std::string_view path, RegKey* out) const {
    std::string dir;
    RegResult r = Resolve(m_dir, path, false, &dir);
    if (r == RegResult::kOk && out) {
        out->m_dir = std::move(dir);
    }
    return r;
}

RegResult RegKey::CreateSubKey(std::string_view path, RegKey* out) const {
    if (m_dir.empty()) {
        return RegResult::kNotFound;
    }
    if (!IsDir(m_dir)) {
        return RegResult::kNotFound;  // this key was deleted; don't bring it back
    }
    std::string dir;
    RegResult r = Resolve(m_dir, path, true, &dir);
    if (r == RegResult::kOk && out) {
        out->m_dir = std::move(dir);
    }
    return r;
}

// Shared end of all setters. The content is complete before the lock is taken, so other writers
// wait only for the file replacement. The name is stored as spelled, which lets EnumValues return
// it without unescaping.
RegResult RegKey::SetRaw(std::string_view name, RegType type, const void* data, size_t size) const {
    if (m_dir.empty()) {
        return RegResult::kNotFound;
    }
    std::string file;
    if (!ValueFileName(name, &file) || size > UINT32_MAX || name.size() > UINT32_MAX) {
        return RegResult::kInvalidName;
    }
    std::string content(kMagic, 4);
    PutU32(&content, static_cast<uint32_t>(type));
    PutU32(&content, static_cast<uint32_t>(name.size()));
    PutU32(&content, static_cast<uint32_t>(size));
    content.append(name.data(), name.size());
    content.append(static_cast<const char*>(data), size);
    KeyLock lock(m_dir);
    if (!lock.Held()) {
        return FromErrno(lock.Error());
    }
    return ReplaceFile(m_dir, file, content);
}

RegResult RegKey::SetString(std::string_view name, std::string_view value) const {
    return SetRaw(name, RegType::kString, value.data(), value.size());
}

RegResult RegKey::SetDword(std::string_view name, uint32_t value) const {
    unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                          static_cast<unsigned char>(value >> 16),
                          static_cast<unsigned char>(value >> 24)};
    return SetRaw(name, RegType::kDword, b, sizeof b);
}

RegResult RegKey::SetBinary(std::string_view name, const void* data, size_t size) const {
    // An empty value may come with a null pointer; the empty literal gives the append in SetRaw a
    // valid address.
    return SetRaw(name, RegType::kBinary, size ? data : "", size);
}

RegResult RegKey::QueryValue(std::string_view name, RegType* type, std::string* data) const {
    if (m_dir.empty()) {
        return RegResult::kNotFound;
    }
    ValueFile v;
    RegResult r = ReadValue(m_dir, name, &v);
    if (r != RegResult::kOk) {
        return r;
    }
    if (type) {
        *type = v.type;
    }
    if (data) {
        *data = std::move(v.data);
    }
    return RegResult::kOk;
}

RegResult RegKey::GetString(std::string_view name, std::string* value) const {
    RegType type;
    std::string data;
    RegResult r = QueryValue(name, &type, &data);
    if (r != RegResult::kOk) {
        return r;
    }
    if (type != RegType::kString) {
        return RegResult::kWrongType;
    }
    if (value) {
        *value = std::move(data);
    }
    return RegResult::kOk;
}

RegResult RegKey::GetDword(std::string_view name, uint32_t* value) const {
    RegType type;
    std::string data;
    RegResult r = QueryValue(name, &type, &data);
    if (r != RegResult::kOk) {
        return r;
    }
    if (type != RegType::kDword) {
        return RegResult::kWrongType;
    }
    // The type is only a number in the header, so the length is checked before GetU32 reads four
    // bytes.
    if (data.size() != 4) {
        return RegResult::kCorrupt;
    }
    if (value) {
        *value = GetU32(data.data());
    }
    return RegResult::kOk;
}

RegResult RegKey::GetBinary(std::string_view name, std::string* data) const {
    RegType type;
    std::string bytes;
    RegResult r = QueryValue(name, &type, &bytes);
    if (r != RegResult::kOk) {
        return r;
    }
    if (type != RegType::kBinary) {
        return RegResult::kWrongType;
    }
    if (data) {
        *data = std::move(bytes);
    }
    return RegResult::kOk;
}

RegResult RegKey::DeleteValue(std::string_view name) const {
    if (m_dir.empty()) {
        return RegResult::kNotFound;
    }
    std::string file;
    if (!ValueFileName(name, &file)) {
        return RegResult::kInvalidName;
    }
    if (!IsDir(m_dir)) {
        return RegResult::kNotFound;
    }
    KeyLock lock(m_dir);
    if (!lock.Held()) {
        return FromErrno(lock.Error());
    }
    if (unlink((m_dir + "/" + file).c_str()) != 0) {
        return FromErrno(errno);
    }
    return RegResult::kOk;
}

RegResult RegKey::DeleteSubKey(std::string_view path) const {
    if (m_dir.empty()) {
        return RegResult::kNotFound;
    }
    std::vector<std::string_view> parts = SplitPath(path);
    if (parts.empty()) {
        return RegResult::kInvalidName;
    }
    // Everything but the last part names the parent: for "a\b\c" this builds "a/b/" and leaves "c"
    // to be removed. With a single part it stays empty and Resolve returns this key's own folder.
    std::string parentPath;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        parentPath += std::string(parts[i]) + "/";
    }
    std::string parent;
    RegResult r = Resolve(m_dir, parentPath, false, &parent);
    if (r != RegResult::kOk) {
        return r;
    }
    std::string esc;
    if (!Escape(parts.back(), &esc)) {
        return RegResult::kInvalidName;
    }
    std::string victim = parent + "/" + esc;
    // The fresh GUID keeps repeated deletions of the same name apart, and the dot hides the folder
    // from ListDir.
    std::string doomed = parent + "/.del." + NewGuidHexLower();
    {
        // Renaming the folder away under the parent's lock removes the whole
        // key from view in one step; the slow removal happens afterwards.
        KeyLock lock(parent);
        if (!lock.Held()) {
            return FromErrno(lock.Error());
        }
        // Checked under the lock, so of two callers deleting the same key the later one gets
        // kNotFound.
        if (!IsDir(victim)) {
            return RegResult::kNotFound;
        }
        if (rename(victim.c_str(), doomed.c_str()) != 0) {
            return FromErrno(errno);
        }
    }
    std::error_code ec;
    // The result stays kOk even if this fails, because the key is already gone from view;
    // leftovers remain under their hidden name.
    std::filesystem::remove_all(doomed, ec);
    return RegResult::kOk;
}

RegResult RegKey::EnumSubKeys(std::vector<std::string>* names) const {
    if (m_dir.empty()) {
        return RegResult::kNotFound;
    }
    std::vector<std::pair<std::string, bool>> entries;
    int err = 0;
    if (!ListDir(m_dir, &entries, &err)) {
        return FromErrno(err);
    }
    std::vector<std::string> out;
    for (const auto& e : entries) {
        if (!e.second) {
            continue;
        }
        std::string spelled;
        int readErr = 0;
        std::string dir = m_dir + "/" + e.first;
        std::string esc;
        // Trust the stored spelling only when it still names this folder.
        if (!ReadAll(dir + "/.name", &spelled, &readErr) || !Escape(spelled, &esc) || esc != e.first) {
            // Also covers a folder seen between its mkdir and the writing of .name, since readers
            // take no lock.
            spelled = Unescape(e.first);
        }
        out.push_back(std::move(spelled));
    }
    std::sort(out.begin(), out.end(), NameLess);
    if (names) {
        *names = std::move(out);
    }
    return RegResult::kOk;
}

RegResult RegKey::EnumValues(std::vector<RegValueInfo>* values) const {
    if (m_dir.empty()) {
        return RegResult::kNotFound;
    }
    std::vector<std::pair<std::string, bool>> entries;
    int err = 0;
    if (!ListDir(m_dir, &entries, &err)) {
        return FromErrno(err);
    }
    std::vector<RegValueInfo> out;
    const size_t suffix = sizeof kValueSuffix - 1;
    for (const auto& e : entries) {
        // Folders are sub-keys, even if named like a value file. The size test comes first so the
        // subtraction in the suffix comparison can't wrap.
        if (e.second || e.first.size() <= suffix ||
            e.first.compare(e.first.size() - suffix, suffix, kValueSuffix) != 0) {
            continue;
        }
        std::string raw;
        int readErr = 0;
        ValueFile v;
        if (!ReadAll(m_dir + "/" + e.first, &raw, &readErr) || ParseValue(raw, &v) != RegResult::kOk) {
            continue;  // deleted meanwhile or not a value
        }
        RegValueInfo info;
        info.name = std::move(v.name);
        info.type = v.type;
        out.push_back(std::move(info));
    }
    // readdir returns entries in no fixed order, so sorting makes the result repeatable.
    std::sort(out.begin(), out.end(),
              [](const RegValueInfo& a, const RegValueInfo& b) { return NameLess(a.name, b.name); });
    if (values) {
        *values = std::move(out);
    }
    return RegResult::kOk;
}

// An empty path reaches DeleteSubKey with no parts and comes back as kInvalidName, provided the
// root exists; otherwise the open reports kNotFound first.
RegResult RegDeleteKey(RegRoot root, std::string_view path) {
    RegKey rootKey;
    RegResult r = RegKey::Open(root, "", &rootKey);
    if (r != RegResult::kOk) {
        return r;
    }
    return rootKey.DeleteSubKey(path);
}

}  // namespace plat
