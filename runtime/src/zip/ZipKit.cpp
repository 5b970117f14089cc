/*
 * Reads and writes zip archives through minizip. Opening for reading walks the directory once and
 * keeps item positions, so later calls can go by index: Seek makes an item current and gathers its
 * facts, then the extraction calls read its data through the same handle. Without a base folder a
 * name is used as a plain path; with one, the folders on the way are checked and links may be
 * made. On the writing side each item is opened, filled and closed before the next, and closing
 * the archive writes its directory.
 */
#include "runtime/src/zip/ZipKit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include "platform/text/GbkCodec.h"

namespace zipkit {

namespace {

// Also keeps the counts passed to minizip within its int and unsigned parameters.
constexpr size_t kChunk = 64 * 1024;
// Host codes from the high byte of the "made by" field; for these two the upper half of the
// external attributes is taken as a Unix mode.
constexpr uint32_t kHostUnix = 3;
constexpr uint32_t kHostMac = 19;
constexpr uLong kFlagUtf8 = 1u << 11;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kFileTimeEpochOffset = 11644473600LL;

// Counts 100 ns steps from 1601, so second 0 of Unix time becomes 116444736000000000. Times at or
// before the 1601 start give 0 instead of wrapping.
uint64_t UnixToFileTime(int64_t seconds) {
    const int64_t s = seconds + kFileTimeEpochOffset;
    return s > 0 ? static_cast<uint64_t>(s) * 10000000ull : 0;
}

// Local time of a DOS stamp, as zip archives store it.
int64_t DosToUnix(const tm_unz& d) {
    // minizip gives the full year (2024) while std::tm counts from 1900; months start at 0 in
    // both.
    std::tm t{};
    t.tm_year = static_cast<int>(d.tm_year) - 1900;
    t.tm_mon = static_cast<int>(d.tm_mon);
    t.tm_mday = static_cast<int>(d.tm_mday);
    t.tm_hour = static_cast<int>(d.tm_hour);
    t.tm_min = static_cast<int>(d.tm_min);
    t.tm_sec = static_cast<int>(d.tm_sec);
    // Lets mktime decide whether daylight saving applied, since the stamp does not say.
    t.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&t));
}

// Modification time of the "UT" extended timestamp field, when present.
bool ExtendedMTime(const uint8_t* extra, size_t size, int64_t* mtime) {
    size_t pos = 0;
    // Each field is a 2-byte id, a 2-byte length, both little-endian, and the data. pos never
    // passes size, because len is checked before it is added, so the unsigned subtraction cannot
    // wrap.
    while (size - pos >= 4) {
        const unsigned id = extra[pos] | (extra[pos + 1] << 8);
        const size_t len = extra[pos + 2] | (extra[pos + 3] << 8);
        pos += 4;
        if (len > size - pos) return false;
        // One flag byte and four time bytes make the least length of 5; bit 0 of the flags says
        // that a modification time is present.
        if (id == 0x5455 && len >= 5 && (extra[pos] & 1)) {
            // Read as a signed 32-bit value, so times before 1970 stay negative.
            const uint32_t t = static_cast<uint32_t>(extra[pos + 1]) | (extra[pos + 2] << 8) |
                               (extra[pos + 3] << 16) | (static_cast<uint32_t>(extra[pos + 4]) << 24);
            *mtime = static_cast<int32_t>(t);
            return true;
        }
        pos += len;
    }
    return false;
}

// Checks lead and continuation bytes to tell UTF-8 names from GBK ones. C3 A9 passes: C3 announces
// one following byte and A9 has the form 10xxxxxx. The GBK pair D6 D0 fails, because D0 is no
// continuation byte.
bool IsUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t follow;
        if (c < 0x80) follow = 0;
        else if ((c >> 5) == 6) follow = 1;
        else if ((c >> 4) == 14) follow = 2;
        else if ((c >> 3) == 30) follow = 3;
        else return false;
        // A sequence cut off by the end of the string is refused before its bytes are read.
        if (s.size() - i - 1 < follow) return false;
        for (size_t k = 1; k <= follow; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += follow + 1;
    }
    return true;
}

bool HasNonAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return true;
    return false;
}

std::string Slashes(std::string s) {
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

// Empty parts are dropped, so "/a//b/" gives "a" and "b"; a leading slash is lost and callers must
// look for it themselves.
std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Creates every missing folder of path (no containment checks).
bool MakeFolders(const std::string& path) {
    std::string cur = path[0] == '/' ? "/" : "";
    for (const std::string& part : SplitPath(path)) {
        cur += part;
        // EEXIST is also reported when a plain file has this name, hence the final stat, which
        // demands that the whole path be a folder.
        if (::mkdir(cur.c_str(), 0777) != 0 && errno != EEXIST) return false;
        cur += '/';
    }
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Resolves links and dots; the path must exist. An empty result means failure, and Within counts
// that as outside.
std::string RealPath(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return std::string();
    std::string out(real);
    std::free(real);
    return out;
}

// Both paths must come from RealPath. The slash added to the base keeps "/data2" from passing as a
// child of "/data"; the root already ends in one.
bool Within(const std::string& real, const std::string& realBase) {
    if (real.empty()) return false;
    if (real == realBase) return true;
    const std::string prefix = realBase == "/" ? "/" : realBase + "/";
    return real.compare(0, prefix.size(), prefix) == 0;
}

// Reverse of DosToUnix: local time, with the full year that minizip expects.
void ToDosTime(time_t when, tm_zip* out) {
    std::tm t{};
    ::localtime_r(&when, &t);
    out->tm_sec = static_cast<uInt>(t.tm_sec);
    out->tm_min = static_cast<uInt>(t.tm_min);
    out->tm_hour = static_cast<uInt>(t.tm_hour);
    out->tm_mday = static_cast<uInt>(t.tm_mday);
    out->tm_mon = static_cast<uInt>(t.tm_mon);
    out->tm_year = static_cast<uInt>(t.tm_year + 1900);
}

// ---- memory archives for minizip ----

voidpf ZCALLBACK MemOpen(voidpf opaque, const void*, int) {
    // The opaque pointer is the archive's MemStream and serves as the stream itself; the file name
    // is ignored.
    return opaque;
}

// Near the end fewer bytes than asked for are copied, which minizip sees from the returned count.
uLong ZCALLBACK MemRead(voidpf, voidpf stream, void* buf, uLong size) {
    MemStream* m = static_cast<MemStream*>(stream);
    const uint64_t left = m->pos < m->size ? m->size - m->pos : 0;
    const uLong n = size < left ? size : static_cast<uLong>(left);
    if (n) std::memcpy(buf, m->data + m->pos, n);
    m->pos += n;
    return n;
}

// Memory archives are read-only; zero bytes written reports failure.
uLong ZCALLBACK MemWrite(voidpf, voidpf, const void*, uLong) {
    return 0;
}

ZPOS64_T ZCALLBACK MemTell(voidpf, voidpf stream) {
    return static_cast<MemStream*>(stream)->pos;
}

// Standing exactly at the end is allowed, beyond it is not. With size 100, seeking from the end by
// -22 arrives as 2^64 - 22, and the sum wraps to 78.
long ZCALLBACK MemSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    MemStream* m = static_cast<MemStream*>(stream);
    uint64_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = m->pos;
    else if (origin == ZLIB_FILEFUNC_SEEK_END) base = m->size;
    // minizip moves back by passing a wrapped negative offset, as to fseeko.
    const uint64_t target = base + offset;
    if (target > m->size) return -1;
    m->pos = target;
    return 0;
}

// Nothing to free: the MemStream belongs to the archive object and the bytes to the caller.
int ZCALLBACK MemClose(voidpf, voidpf) {
    return 0;
}

int ZCALLBACK MemError(voidpf, voidpf) {
    return 0;
}

}  // namespace

// ---- reader ----

struct CUnzipArchive::ItemFacts {
    // In UTF-8 after Seek, with separators as stored.
    std::string name;
    bool isDir = false;
    bool isLink = false;
    bool isSpecial = false;  // a device, pipe or socket: never extracted
    uint32_t mode = 0;  // permission bits to create with
    uint32_t attr = 0;  // as ZipItemInfo::attr
    // Unix seconds, from the extended field or else the DOS stamp.
    int64_t mtime = 0;
    uint64_t size = 0;
    uint64_t compressed = 0;
};

bool CUnzipArchive::OpenFile(const char* path) {
    // An archive opened earlier is dropped even when the new one fails to open.
    Close();
    if (!path) return false;
    unzFile uf = ::unzOpen64(path);
    if (!uf) return false;
    m_handle = uf;
    unz_global_info64 gi;
    bool ok = ::unzGetGlobalInfo64(uf, &gi) == UNZ_OK;
    for (int rc = ::unzGoToFirstFile(uf); ok && rc == UNZ_OK; rc = ::unzGoToNextFile(uf)) {
        // Directory offset and item number together are what minizip needs to jump back to an item
        // without walking the directory again.
        unz64_file_pos pos;
        if (::unzGetFilePos64(uf, &pos) != UNZ_OK) ok = false;
        else m_positions.emplace_back(pos.pos_in_zip_directory, pos.num_of_file);
    }
    if (!ok) Close();
    return ok;
}

bool CUnzipArchive::OpenMemory(const void* data, uint32_t length) {
    Close();
    if (!data || length == 0) return false;
    m_mem.data = static_cast<const uint8_t*>(data);
    m_mem.size = length;
    m_mem.pos = 0;
    zlib_filefunc64_def io;
    io.zopen64_file = MemOpen;
    io.zread_file = MemRead;
    io.zwrite_file = MemWrite;
    io.ztell64_file = MemTell;
    io.zseek64_file = MemSeek;
    io.zclose_file = MemClose;
    io.zerror_file = MemError;
    // minizip keeps this pointer while the archive is open, so m_mem must stay at its address; the
    // class is not copyable.
    io.opaque = &m_mem;
    unzFile uf = ::unzOpen2_64("memory", &io);
    if (!uf) return false;
    m_handle = uf;
    bool ok = true;
    for (int rc = ::unzGoToFirstFile(uf); ok && rc == UNZ_OK; rc = ::unzGoToNextFile(uf)) {
        unz64_file_pos pos;
        if (::unzGetFilePos64(uf, &pos) != UNZ_OK) ok = false;
        else m_positions.emplace_back(pos.pos_in_zip_directory, pos.num_of_file);
    }
    if (!ok) Close();
    return ok;
}

// May be called at any time, also with nothing open. The base folder goes too, so it has to be set
// again after each open.
void CUnzipArchive::Close() {
    if (m_handle) ::unzClose(static_cast<unzFile>(m_handle));
    m_handle = nullptr;
    m_positions.clear();
    m_baseDir.clear();
    m_mem = MemStream();
}

// Makes the item current on the shared handle, which OpenEntry relies on, and fills facts from its
// directory record.
bool CUnzipArchive::Seek(int index, ItemFacts* facts) {
    if (!m_handle || index < 0 || index >= Count()) return false;
    unzFile uf = static_cast<unzFile>(m_handle);
    unz64_file_pos pos{m_positions[index].first, m_positions[index].second};
    if (::unzGoToFilePos64(uf, &pos) != UNZ_OK) return false;
    unz_file_info64 info;
    // The first call only learns the name's length, so that the second can be given a buffer of
    // the right size.
    if (::unzGetCurrentFileInfo64(uf, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
    // The stored length bounds the name (at most 65535 bytes); a zero byte
    // inside it ends it.
    std::vector<char> name(static_cast<size_t>(info.size_filename) + 1, '\0');
    uint8_t extra[1024];
    if (::unzGetCurrentFileInfo64(uf, &info, name.data(), static_cast<uLong>(name.size()), extra,
                                  sizeof extra, nullptr, 0) != UNZ_OK)
        return false;
    facts->name.assign(name.data(), ::strnlen(name.data(), info.size_filename));
    // A name without the UTF-8 flag is still kept when its bytes form valid UTF-8; otherwise it is
    // converted from GBK.
    if (!(info.flag & kFlagUtf8) && !IsUtf8(facts->name)) facts->name = plat::GbkToUtf8(facts->name);

    // The upper 16 bits of the attributes hold the mode on Unix hosts: 0x81A40000 gives 0x81A4,
    // octal 100644, a regular file with rw-r--r--. Zero means no mode is known, and the DOS bits
    // decide.
    const uint32_t host = static_cast<uint32_t>(info.version >> 8);
    const uint32_t unixMode = (host == kHostUnix || host == kHostMac)
                                  ? static_cast<uint32_t>(info.external_fa >> 16)
                                  : 0;
    const uint32_t dos = static_cast<uint32_t>(info.external_fa & 0xFF);
    facts->isLink = unixMode && S_ISLNK(unixMode);
    // A mode without type bits counts as a regular file, not as special.
    facts->isSpecial = unixMode && (unixMode & S_IFMT) && !S_ISLNK(unixMode) && !S_ISDIR(unixMode) &&
                       !S_ISREG(unixMode);
    // A trailing separator makes a folder whatever the mode says; otherwise the mode decides, and
    // the DOS bit only when there is no mode.
    facts->isDir = (!facts->name.empty() && (facts->name.back() == '/' || facts->name.back() == '\\')) ||
                   (unixMode ? S_ISDIR(unixMode) : (dos & kZipAttrDirectory) != 0);
    bool readOnly = unixMode ? !(unixMode & S_IWUSR) : (dos & kZipAttrReadOnly) != 0;
    // Masking with 0777 drops the set-user-id, set-group-id and sticky bits.
    facts->mode = unixMode ? (unixMode & 0777) : (readOnly ? 0444 : 0666);
    if (facts->mode == 0) facts->mode = 0644;
    // minizip reports the full stored length but copies at most the buffer's size, so parsing must
    // stop at what was copied.
    const size_t extraSize = info.size_file_extra < sizeof extra ? info.size_file_extra : sizeof extra;
    if (!ExtendedMTime(extra, extraSize, &facts->mtime)) facts->mtime = DosToUnix(info.tmu_date);
    facts->size = info.uncompressed_size;

    facts->attr = dos;
    if (facts->isDir) facts->attr |= kZipAttrDirectory;
    if (readOnly) facts->attr |= kZipAttrReadOnly;
    // The Unix mode replaces the upper half; the lower half keeps the DOS byte and the flags set
    // above.
    if (unixMode) facts->attr = (facts->attr & 0xFFFF) | (unixMode << 16);
    facts->compressed = info.compressed_size;
    return true;
}

bool CUnzipArchive::GetItem(int index, ZipItemInfo* item) {
    if (!m_handle || !item) return false;
    // Index -1 asks for the number of items, returned in item->index.
    if (index == -1) {
        std::memset(item, 0, sizeof *item);
        item->index = Count();
        return true;
    }
    ItemFacts facts;
    if (!Seek(index, &facts)) return false;
    std::memset(item, 0, sizeof *item);
    item->index = index;
    // A name longer than the field is cut and still terminated.
    std::snprintf(item->name, sizeof item->name, "%s", facts.name.c_str());
    item->attr = facts.attr;
    // Only a modification time is decoded, so it stands for all three.
    item->writeTime = item->accessTime = item->createTime = UnixToFileTime(facts.mtime);
    item->compressedSize = static_cast<uint32_t>(facts.compressed);
    item->uncompressedSize = static_cast<uint32_t>(facts.size);
    return true;
}

bool CUnzipArchive::OpenEntry() {
    return ::unzOpenCurrentFile(static_cast<unzFile>(m_handle)) == UNZ_OK;
}

// The buffer may be larger than the item but not smaller. For a 10-byte item, length 12 succeeds
// with the last two bytes untouched; length 8 fills the buffer, then fails because the probe finds
// another byte.
bool CUnzipArchive::UnzipToMemory(int index, void* buffer, uint32_t length) {
    ItemFacts facts;
    if (!Seek(index, &facts) || facts.isDir) return false;
    if (!buffer && length) return false;
    if (!OpenEntry()) return false;
    unzFile uf = static_cast<unzFile>(m_handle);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t got = 0;
    bool ok = true;
    while (got < length) {
        const int n = ::unzReadCurrentFile(uf, out + got, length - got > kChunk ? kChunk : length - got);
        if (n < 0) ok = false;
        if (n <= 0) break;
        got += static_cast<uint32_t>(n);
    }
    if (ok && got == length) {
        // Anything left means the buffer was too small.
        uint8_t probe;
        const int more = ::unzReadCurrentFile(uf, &probe, 1);
        if (more != 0) ok = false;
    }
    // minizip reports a check sum mismatch here, once the item has been read to its end.
    const int closed = ::unzCloseCurrentFile(uf);
    return ok && closed == UNZ_OK;
}

// Looks at the text only; links on disk are dealt with in UnzipToFile.
bool CUnzipArchive::NameStaysInside(const std::string& name) const {
    if (m_baseDir.empty()) return true;
    // Converted first, so that "a\\..\\b" is split into the same parts as "a/../b".
    const std::string n = Slashes(name);
    if (n.empty() || n[0] == '/') return false;
    if (n.size() >= 2 && n[1] == ':') return false;  // "C:..." from another system
    // Whole parts are compared, so a name such as "a..b" is accepted.
    for (const std::string& part : SplitPath(n))
        if (part == "..") return false;
    return true;
}

bool CUnzipArchive::UnzipToFile(int index, const std::string& name) {
    ItemFacts facts;
    if (name.empty() || !Seek(index, &facts) || facts.isSpecial) return false;
    const std::string rel = Slashes(name);
    if (m_baseDir.empty()) {
        std::string target = rel;
        while (target.size() > 1 && target.back() == '/') target.pop_back();
        const size_t slash = target.rfind('/');
        // The parent is made first. A slash at position 0 means the parent is the root, which
        // needs no making.
        if (slash != std::string::npos && slash > 0 && !MakeFolders(target.substr(0, slash))) return false;
        if (facts.isDir) return MakeFolders(target);
        return ExtractTo(target, facts);
    }

    if (!NameStaysInside(rel)) return false;
    std::string base = Slashes(m_baseDir);
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (!MakeFolders(base)) return false;
    // Taken after MakeFolders because realpath needs an existing path; later checks compare
    // against this resolved form.
    const std::string realBase = RealPath(base);
    if (realBase.empty()) return false;

    // Folders from the base down: made when missing; one that is a link must
    // lead to a place inside the base.
    std::vector<std::string> parts;
    for (const std::string& part : SplitPath(rel))
        if (part != ".") parts.push_back(part);
    // A name such as "." means the base folder itself, which already exists and can only stand for
    // a folder item.
    if (parts.empty()) return facts.isDir;
    // For "a/b" a folder item makes both parts, while a file item makes only "a" and leaves "b" as
    // the target.
    const size_t folders = facts.isDir ? parts.size() : parts.size() - 1;
    std::string cur = base;
    for (size_t i = 0; i < folders; ++i) {
        cur += "/" + parts[i];
        struct stat st;
        // lstat shows a link as a link, where stat would silently follow it.
        if (::lstat(cur.c_str(), &st) != 0) {
            if (errno != ENOENT || ::mkdir(cur.c_str(), 0777) != 0) return false;
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            // Checked before the next part is added, so nothing is created beneath a link that
            // leads outside the base.
            if (!Within(RealPath(cur), realBase)) return false;
            if (::stat(cur.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
        } else if (!S_ISDIR(st.st_mode)) {
            return false;
        }
    }
    if (facts.isDir) return true;
    const std::string target = cur + "/" + parts.back();

    if (facts.isLink) return MakeLink(index, facts, cur, realBase, target);
    // A read-only file in the way is made writable; hidden files are a naming
    // matter here and need nothing.
    struct stat st;
    // Without the owner's write bit, opening the existing file for writing would normally fail.
    if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
        ::chmod(target.c_str(), (st.st_mode & 07777) | S_IWUSR);
    return ExtractTo(target, facts);
}

// A link may lead only down from its own folder, after climbing at most to the
// base: some ".." first, then plain names, each ".." counted from the folder
// the link really lies in. Every link made here keeps to that form, so
// following any chain of them never leaves the base; links already there
// that the target passes through must lead inside it as well.
bool CUnzipArchive::MakeLink(int index, const ItemFacts& facts, const std::string& folder,
                             const std::string& realBase, const std::string& target) {
    char text[PATH_MAX];
    // A link item's data is its target path. Empty text is refused, and so is text that would not
    // fit with a terminator.
    if (facts.size == 0 || facts.size >= sizeof text ||
        !UnzipToMemory(index, text, static_cast<uint32_t>(facts.size)))
        return false;
    const std::string linkTarget(text, static_cast<size_t>(facts.size));
    // An absolute target ignores the base. A zero byte would make symlink use a shorter text than
    // the one checked here.
    if (linkTarget[0] == '/' || linkTarget.find('\0') != std::string::npos) return false;

    // The folder may itself have been reached through a link, so the depth is counted on its
    // resolved path. With base "/b" and folder "/b/x/y" it is 2: "../../z" is accepted, a third
    // ".." is not.
    std::string at = RealPath(folder);
    if (!Within(at, realBase)) return false;
    const size_t depth = SplitPath(at.substr(realBase.size())).size();
    std::vector<std::string> names;
    size_t ups = 0;
    for (const std::string& part : SplitPath(linkTarget)) {
        if (part == ".") continue;
        if (part == "..") {
            // A ".." after a name is refused, since that name could be a link and the step up
            // would then start from another folder.
            if (!names.empty() || ++ups > depth) return false;
        } else {
            names.push_back(part);
        }
    }
    // Each step up removes one part, so "/b/x/y" becomes "/b/x".
    for (size_t i = 0; i < ups; ++i) at.erase(at.rfind('/'));
    for (const std::string& part : names) {
        at += "/" + part;
        struct stat st;
        if (::lstat(at.c_str(), &st) != 0) break;  // the rest is made later, by these rules
        // A dangling link resolves to an empty path and is refused by Within.
        at = RealPath(at);
        if (!Within(at, realBase)) return false;
    }
    struct stat st;
    // symlink does not replace an existing entry, so a file or old link is removed first; a folder
    // is left alone and makes the call fail.
    if (::lstat(target.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(target.c_str());
    return ::symlink(linkTarget.c_str(), target.c_str()) == 0;
}

// Writes the item that Seek made current, so no other item may be sought in between. The check sum
// is known only after the bytes are written, so a false result can leave a file at the target.
bool CUnzipArchive::ExtractTo(const std::string& target, const ItemFacts& facts) {
    if (facts.isLink) return false;  // links only under a base folder, where they are checked
    struct stat st;
    // Never write through a link that stands at the target: replace it.
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::unlink(target.c_str()) != 0)
        return false;
    if (!OpenEntry()) return false;
    unzFile uf = static_cast<unzFile>(m_handle);
    // O_NOFOLLOW makes the open fail if a link appears after the check above. The mode applies
    // only when the file is created, less the umask.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                          static_cast<mode_t>(facts.mode));
    bool ok = fd >= 0;
    if (ok) {
        std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[kChunk]);
        ok = chunk != nullptr;
        while (ok) {
            const int n = ::unzReadCurrentFile(uf, chunk.get(), kChunk);
            if (n < 0) ok = false;
            if (n <= 0) break;
            // write may take fewer bytes than offered, so the rest is offered again; an
            // interrupted call is simply repeated.
            for (int done = 0; ok && done < n;) {
                const ssize_t w = ::write(fd, chunk.get() + done, static_cast<size_t>(n - done));
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) ok = false;
                else done += static_cast<int>(w);
            }
        }
        if (ok) {
            // Set after the last write, because writing would move the modification time again.
            const timespec times[2] = {{static_cast<time_t>(facts.mtime), 0},
                                       {static_cast<time_t>(facts.mtime), 0}};
            ::futimens(fd, times);
        }
        // Some file systems report a failed write only at close.
        if (::close(fd) != 0) ok = false;
    }
    if (::unzCloseCurrentFile(uf) != UNZ_OK) ok = false;  // check sum
    return ok;
}

// ---- writer ----

bool CZipArchive::Create(const char* path) {
    // Finishes an archive still being written before starting the next.
    Close();
    if (!path || !*path) return false;
    m_handle = ::zipOpen64(path, APPEND_STATUS_CREATE);
    return m_handle != nullptr;
}

bool CZipArchive::Close() {
    if (!m_handle) return false;
    const int rc = ::zipClose(static_cast<zipFile>(m_handle), nullptr);
    // The handle is gone whether or not zipClose succeeded, so a failed close cannot be repeated.
    m_handle = nullptr;
    return rc == ZIP_OK;
}

namespace {

// Opens a new item; unixMode includes the file type bits.
bool OpenItem(zipFile zf, const std::string& name, time_t when, uint32_t unixMode, uint32_t dosAttr,
              bool store, bool zip64) {
    zip_fileinfo zi;
    std::memset(&zi, 0, sizeof zi);
    ToDosTime(when, &zi.tmz_date);
    // Same layout that Seek decodes: Unix mode in the upper 16 bits, DOS attributes below.
    zi.external_fa = (static_cast<uLong>(unixMode) << 16) | dosAttr;
    const uLong madeBy = (kHostUnix << 8) | 20;  // Unix, format 2.0
    // Names are written as given; the flag tells readers to take the non-ASCII bytes as UTF-8.
    const uLong flags = HasNonAscii(name) ? kFlagUtf8 : 0;
    // Negative window bits select raw deflate without a zlib header, as zip items require.
    return ::zipOpenNewFileInZip4_64(zf, name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr,
                                     store ? 0 : Z_DEFLATED, store ? 0 : Z_DEFAULT_COMPRESSION, 0,
                                     -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                     madeBy, flags, zip64 ? 1 : 0) == ZIP_OK;
}

}  // namespace

bool CZipArchive::AddMemory(const std::string& name, const void* data, uint32_t length) {
    // Null data is accepted with length 0 and gives an empty item.
    if (!m_handle || name.empty() || (!data && length)) return false;
    zipFile zf = static_cast<zipFile>(m_handle);
    if (!OpenItem(zf, Slashes(name), ::time(nullptr), S_IFREG | 0644, kZipAttrArchive, false, false))
        return false;
    bool ok = true;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (uint32_t done = 0; ok && done < length;) {
        const uint32_t n = length - done > kChunk ? kChunk : length - done;
        ok = ::zipWriteInFileInZip(zf, p + done, n) == ZIP_OK;
        done += n;
    }
    // The close stands first so that it runs after a failed write too; otherwise the item would
    // stay open.
    return ::zipCloseFileInZip(zf) == ZIP_OK && ok;
}

bool CZipArchive::AddFile(const std::string& name, const std::string& source) {
    if (!m_handle || name.empty()) return false;
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    // Asking the open descriptor, not the path, ensures that the file examined is the one read.
    // Folders and devices are refused.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    zipFile zf = static_cast<zipFile>(m_handle);
    const uint32_t dos = kZipAttrArchive | ((st.st_mode & S_IWUSR) ? 0 : kZipAttrReadOnly);
    // Has to be decided before any data is written, because the item's header is laid out with or
    // without 64-bit sizes.
    const bool zip64 = static_cast<uint64_t>(st.st_size) >= 0xFFFFFFFFull;
    if (!OpenItem(zf, Slashes(name), st.st_mtime, S_IFREG | (st.st_mode & 0777), dos, false, zip64)) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[kChunk]);
    // The item is already open, so even without a buffer control goes on to the close below.
    if (!chunk) ok = false;
    while (ok) {
        const ssize_t n = ::read(fd, chunk.get(), kChunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        ok = ::zipWriteInFileInZip(zf, chunk.get(), static_cast<unsigned>(n)) == ZIP_OK;
    }
    ::close(fd);
    return ::zipCloseFileInZip(zf) == ZIP_OK && ok;
}

bool CZipArchive::AddFolder(const std::string& name) {
    if (!m_handle || name.empty()) return false;
    std::string n = Slashes(name);
    // The trailing slash marks a folder, also for Seek: "a\\b" is stored as "a/b/".
    if (n.back() != '/') n += '/';
    zipFile zf = static_cast<zipFile>(m_handle);
    // Stored without compression, as a folder has no data.
    if (!OpenItem(zf, n, ::time(nullptr), S_IFDIR | 0755, kZipAttrDirectory, true, false)) return false;
    return ::zipCloseFileInZip(zf) == ZIP_OK;
}

}  // namespace zipkit
