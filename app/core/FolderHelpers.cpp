/*
 * Makes the program's folders, deletes folder trees and unpacks zip archives. UnzipToFolder()
 * walks the archive and hands each entry to UnpackCurrentEntry(), which decodes the name, splits
 * it into checked parts, opens the folders one by one and writes the file relative to the last of
 * them. Paths come in as wide strings or UTF-8 and reach the file system as UTF-8.
 */
#include "app/core/FolderHelpers.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <zlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "platform/folders/KnownFolders.h"
#include "platform/sys/SysInfo.h"
#include "platform/text/GbkCodec.h"

namespace fs = std::filesystem;

namespace {

std::string ToUtf8(const std::wstring& path) {
    return plat::WideToUtf8(path);
}

// Keeps the name a single path element: "a/b" becomes "a_b" and ".." becomes "_". An empty name
// stays empty.
std::wstring SafeElement(std::wstring name) {
    for (wchar_t& c : name) {
        if (c == L'/' || c == L'\\') c = L'_';
    }
    if (name == L"." || name == L"..") name = L"_";
    return name;
}

// Splits the entry's name into the folders and file below the target, or
// gives false when it would leave the target.
bool SafeEntryParts(const std::string& name, std::vector<std::string>* parts) {
    std::string clean = name;
    // Backslashes count as separators too, so "..\x" is refused just like "../x".
    for (char& c : clean) {
        if (c == '\\') c = '/';
    }
    if (clean.empty() || clean[0] == '/') return false;
    size_t start = 0;
    // The start may equal the length after a trailing slash; that last round gives an empty part,
    // which is dropped. "a//./b/" gives "a" and "b".
    while (start <= clean.size()) {
        size_t end = clean.find('/', start);
        if (end == std::string::npos) end = clean.size();
        const std::string part = clean.substr(start, end - start);
        if (part == "..") return false;
        if (!part.empty() && part != ".") parts->push_back(part);
        start = end + 1;
    }
    // A name like "./" leaves no part and is refused, so callers may rely on parts.back().
    return !parts->empty();
}

// Opens the folder chain below dir, making missing folders; a link on the
// way is refused, never followed.
int OpenFolders(int dir, const std::vector<std::string>& parts, size_t count) {
    // Works on a duplicate, since the loop closes each folder once the next is open and dir stays
    // the caller's. With a count of 0 the duplicate itself is returned; the caller closes the
    // result.
    int fd = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    for (size_t i = 0; fd >= 0 && i < count; ++i) {
        // EEXIST may also mean a file or a link of that name; the open below then fails on it.
        if (::mkdirat(fd, parts[i].c_str(), 0777) != 0 && errno != EEXIST) {
            ::close(fd);
            return -1;
        }
        // Opening relative to the folder just opened keeps the walk in place even if the path
        // above is renamed meanwhile.
        const int next = ::openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    return fd;
}

// minizip cannot open an archive that is only its end record (no entries);
// such an archive unpacks to nothing.
bool IsEmptyArchive(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    char head[22];
    if (!file.read(head, sizeof head)) return false;
    // The end record is 22 bytes long: the signature "PK", 5, 6 at the start, and at 8 and 10 the
    // two-byte entry counts for this disk and in total.
    const bool endRecord = head[0] == 'P' && head[1] == 'K' && head[2] == 5 && head[3] == 6;
    const bool noEntries = head[8] == 0 && head[9] == 0 && head[10] == 0 && head[11] == 0;
    return endRecord && noEntries;
}

// One write may take only part of the data, so it goes on from there; an interrupted call is
// repeated, and a count of 0 is a failure, as it would otherwise loop for ever.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool UnpackCurrentEntry(unzFile zip, int target) {
    unz_file_info64 info;
    // The first call fetches just the lengths, which size the buffers for the second.
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
    // The stored length bounds the name; a zero byte inside it ends it.
    std::vector<char> nameBuf(static_cast<size_t>(info.size_filename) + 1, '\0');
    std::vector<char> extra(static_cast<size_t>(info.size_file_extra) + 1, '\0');
    if (unzGetCurrentFileInfo64(zip, &info, nameBuf.data(), static_cast<uLong>(nameBuf.size()), extra.data(),
                                static_cast<uLong>(info.size_file_extra), nullptr, 0) != UNZ_OK) {
        return false;
    }
    const std::string stored(nameBuf.data(), ::strnlen(nameBuf.data(), info.size_filename));
    const std::string name = ZipEntryNameUtf8(stored, info.flag, info.version,
                                              std::string(extra.data(), static_cast<size_t>(info.size_file_extra)));
    std::vector<std::string> parts;
    if (!SafeEntryParts(name, &parts)) return false;
    // Asks the undivided name, because splitting drops the trailing separator. The name cannot be
    // empty here: SafeEntryParts() has refused that.
    const bool folder = name.back() == '/' || name.back() == '\\';
    // For the folder entry "a/b/" both parts are made and opened; for the file "a/b" only "a" is.
    const int dir = OpenFolders(target, parts, folder ? parts.size() : parts.size() - 1);
    if (dir < 0) return false;
    if (folder) {
        ::close(dir);
        return true;
    }
    const char* leaf = parts.back().c_str();
    // A link planted under the target must not redirect the write.
    struct stat st;
    // Removing the link lets the open below create a regular file; O_NOFOLLOW alone would make it
    // fail.
    if (::fstatat(dir, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) ::unlinkat(dir, leaf, 0);
    if (unzOpenCurrentFile(zip) != UNZ_OK) {
        ::close(dir);
        return false;
    }
    // Truncates an existing file, so it comes after opening the entry: one that cannot be opened
    // leaves the old file as it was.
    const int file = ::openat(dir, leaf, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    ::close(dir);
    bool ok = file >= 0;
    std::vector<char> buffer(64 * 1024);
    while (ok) {
        const int got = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (got < 0) ok = false;
        if (got <= 0) break;
        ok = WriteAll(file, buffer.data(), static_cast<size_t>(got));
    }
    // Closing checks the entry's CRC.
    if (unzCloseCurrentFile(zip) != UNZ_OK) ok = false;
    // Closing can report a write error that came late, so its result counts too.
    if (file >= 0 && ::close(file) != 0) ok = false;
    return ok;
}

}  // namespace

// Tries the surest sign first: the UTF-8 flag, then a Unicode path block that matches the name,
// then valid UTF-8 from a Unix host; whatever is left is read as GBK.
std::string ZipEntryNameUtf8(const std::string& stored, unsigned long flags, unsigned long versionMadeBy,
                             const std::string& extra) {
    if (flags & (1u << 11)) return stored;
    // Extra data: blocks of a 2-byte id, a 2-byte size and the data.
    constexpr unsigned kUnicodePath = 0x7075;
    auto u16 = [&](size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(extra[at])) |
               static_cast<unsigned>(static_cast<unsigned char>(extra[at + 1])) << 8;
    };
    for (size_t at = 0; at + 4 <= extra.size();) {
        const unsigned id = u16(at);
        const size_t size = u16(at + 2);
        // A block that claims more bytes than there are ends the search, and the name falls to the
        // rules below.
        if (at + 4 + size > extra.size()) break;
        // The block holds a version byte (1), a four-byte CRC and the UTF-8 name, hence at least 5
        // bytes. With size 8, the CRC starts at at + 5 and a 3-byte name at at + 9.
        if (id == kUnicodePath && size >= 5 && extra[at + 4] == 1) {
            uint32_t crc = 0;
            for (int i = 0; i < 4; ++i) crc |= static_cast<uint32_t>(static_cast<unsigned char>(extra[at + 5 + i])) << (8 * i);
            const uLong own = crc32(0L, reinterpret_cast<const Bytef*>(stored.data()), static_cast<uInt>(stored.size()));
            // The CRC covers the name in the header; if it differs, the entry was renamed without
            // updating the block, whose name is then out of date.
            if (own == crc) return extra.substr(at + 9, size - 5);
        }
        at += 4 + size;
    }
    constexpr unsigned long kHostUnix = 3;
    // The high byte tells the host system: 0x031E >> 8 is 3. The host is asked as well because
    // some GBK byte pairs also form valid UTF-8.
    if ((versionMadeBy >> 8) == kHostUnix && plat::IsUtf8(stored)) return stored;
    return plat::GbkToUtf8(stored);
}

std::wstring GetAppDirectory() {
    return plat::Utf8ToWide(plat::ExeDirSlash());
}

std::wstring GetUserDataDir(const std::wstring& subFolder) {
    std::wstring folder = plat::Utf8ToWide(plat::LocalAppDataDir()) + L"/Zentro";
    if (!plat::DirExists(ToUtf8(folder))) plat::MakeDirs(ToUtf8(folder));
    folder += L"/Lumora";
    return EnsureSubDirectory(folder, subFolder);
}

// The path comes back whether or not the folders could be made, so a caller learns of a failure
// only on using it.
std::wstring EnsureSubDirectory(const std::wstring& folder, const std::wstring& subFolder) {
    if (!plat::DirExists(ToUtf8(folder))) plat::MakeDirs(ToUtf8(folder));
    const std::wstring path = folder + L"/" + SafeElement(subFolder);
    if (!plat::DirExists(ToUtf8(path))) plat::MakeDirs(ToUtf8(path));
    return path;
}

// Works depth first, because remove() takes only empty folders. The first failure ends it, and
// what was deleted by then stays deleted.
bool DeleteDirectoryTree(const std::wstring& folder) {
    if (folder.empty()) return false;
    const fs::path root(ToUtf8(folder));
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    // Comes here when root cannot be listed: a plain file is removed, while a missing path gives
    // false, as remove() found nothing.
    if (ec) return fs::remove(root, ec) && !ec;
    for (const fs::directory_entry& entry : it) {
        // Looks at the link itself, so a link to a folder is removed as a link and the tree behind
        // it is kept.
        const fs::file_status status = entry.symlink_status(ec);
        if (ec) return false;
        if (fs::is_directory(status)) {
            // A folder without write or search permission keeps its entries.
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
            if (!DeleteDirectoryTree(plat::Utf8ToWide(entry.path().string()))) return false;
        } else {
            // Changing permissions follows links and would alter the file a link points to.
            if (!fs::is_symlink(status)) {
                fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, ec);
            }
            if (!fs::remove(entry.path(), ec) || ec) return false;
        }
    }
    return fs::remove(root, ec) && !ec;
}

bool DirectoryExistsA(const std::string& path) {
    return plat::DirExists(path);
}

bool FileExistsA(const std::string& path) {
    return plat::FileExists(path);
}

// Stops at the first entry that fails; files unpacked before it stay in the target.
bool UnzipToFolder(const std::wstring& archive, const std::wstring& targetFolder) {
    const fs::path target(ToUtf8(targetFolder));
    unzFile zip = unzOpen64(ToUtf8(archive).c_str());
    // The target is made only once the archive has opened or proved to be empty, so a missing
    // archive leaves no new folder.
    if (!zip) return IsEmptyArchive(ToUtf8(archive)) && plat::MakeDirs(target.string());
    const int dir = plat::MakeDirs(target.string())
                        ? ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                        : -1;
    bool ok = dir >= 0;
    if (ok) {
        int step = unzGoToFirstFile(zip);
        while (ok && step == UNZ_OK) {
            ok = UnpackCurrentEntry(zip, dir);
            if (ok) step = unzGoToNextFile(zip);
        }
        // Reaching the end of the list is the normal way out; another code means the archive's
        // directory could not be read further.
        if (ok && step != UNZ_END_OF_LIST_OF_FILE && step != UNZ_OK) ok = false;
        ::close(dir);
    }
    unzClose(zip);
    return ok;
}
