/*
 * Vets a zip before anything is written, then unpacks it. CheckPackage walks the archive and has
 * CheckEntry turn each header into a normalised PackageEntry, stopping at the first refusal. The
 * resulting list then drives the permission pass of UnpackCheckedPackage, so that call needs the
 * entries of a successful check of the same zip. Item names and entry names go through the same
 * splitting, which makes them comparable element by element.
 */
#include "updater/PackageArchive.h"

#include <minizip/unzip.h>
#include <sys/stat.h>

#include <cstring>

#include "app/core/FolderHelpers.h"
#include "platform/text/GbkCodec.h"

namespace {

constexpr unsigned kHostUnix = 3;
constexpr unsigned kDefaultFileMode = 0644;
constexpr unsigned kDefaultFolderMode = 0755;

// Splits name at '/' (a '\' counts as one too) into its elements; false for
// an absolute name, a drive, and an empty, "." or ".." element.
bool NameElements(std::string name, bool* folder, std::vector<std::string>* elements) {
    // Backslashes are turned first, so that "..\x" is split into ".." and "x" and refused like
    // "../x".
    for (char& c : name) {
        if (c == '\\') c = '/';
    }
    *folder = !name.empty() && name.back() == '/';
    // Takes off one slash only: "data/" is the folder "data", while "data//" still ends in an
    // empty element and is refused.
    if (*folder) name.pop_back();
    if (name.empty() || name.front() == '/' || name.find(':') != std::string::npos) return false;
    size_t start = 0;
    for (;;) {
        const size_t slash = name.find('/', start);
        const std::string element = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (element.empty() || element == "." || element == "..") return false;
        for (unsigned char c : element) {
            if (c < 0x20 || c == 0x7f) return false;
        }
        elements->push_back(element);
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

bool CheckEntry(unzFile zip, const std::vector<std::string>& item, PackageEntry* entry, std::string* why) {
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        *why = "unreadable entry";
        return false;
    }
    // The first query supplied only the sizes; the second fills these buffers. The extra byte
    // keeps the name zero-terminated.
    std::vector<char> buffer(static_cast<size_t>(info.size_filename) + 1, '\0');
    std::string extra(static_cast<size_t>(info.size_file_extra), '\0');
    if (unzGetCurrentFileInfo64(zip, &info, buffer.data(), static_cast<uLong>(buffer.size()), &extra[0],
                                static_cast<uLong>(extra.size()), nullptr, 0) != UNZ_OK) {
        *why = "unreadable entry";
        return false;
    }
    // strnlen stops at the first zero byte, so a result shorter than the recorded length reveals a
    // zero inside the name. Such a name would be checked in a cut form, hence the refusal below.
    const std::string stored(buffer.data(), ::strnlen(buffer.data(), info.size_filename));
    const std::string name = ZipEntryNameUtf8(stored, info.flag, info.version, extra);
    if (stored.size() != info.size_filename) {
        *why = "entry name with a zero byte";
        return false;
    }
    bool folder = false;
    std::vector<std::string> elements;
    if (!NameElements(name, &folder, &elements)) {
        *why = "entry \"" + name + "\" leaves the program folder";
        return false;
    }
    // The item's own path: the item itself, or below it.
    bool inside = elements.size() >= item.size();
    // Compared by whole elements: for the item "data", "data/a.png" is inside but "data2/a.png" is
    // not, which a plain prefix test would let through.
    for (size_t i = 0; inside && i < item.size(); ++i) inside = elements[i] == item[i];
    if (!inside) {
        *why = "entry \"" + name + "\" lies outside the item";
        return false;
    }
    unsigned mode = 0;
    // The high byte of version names the system that made the entry; only for Unix do the upper 16
    // bits of external_fa hold a file mode.
    if ((info.version >> 8) == kHostUnix) {
        const unsigned unixMode = static_cast<unsigned>(info.external_fa >> 16);
        const unsigned type = unixMode & S_IFMT;
        if (type != 0 && type != S_IFREG && type != S_IFDIR) {
            *why = "entry \"" + name + "\" is " + (type == S_IFLNK ? "a link" : "no plain file");
            return false;
        }
        if (type == S_IFDIR) folder = true;
        // The mask removes group and other write as well as the set-id bits: 0777 becomes 0755.
        // Without a file type the mode is not used.
        if (type != 0) mode = unixMode & 0755;
    }
    entry->folder = folder;
    // The owner can always read and write a file whose mode is known: 0444 becomes 0644. A file's
    // 0 stays 0 and selects the default when unpacking.
    entry->mode = folder ? (mode | 0700) : (mode ? (mode | 0600) : 0);
    entry->path.clear();
    for (const std::string& e : elements) entry->path += (entry->path.empty() ? "" : "/") + e;
    return true;
}

}  // namespace

bool CheckPackage(const std::string& zipPath, const std::string& itemName, std::vector<PackageEntry>* entries,
                  std::string* why) {
    // After a refusal the list still holds the entries accepted before it, so use it only when the
    // result is true.
    entries->clear();
    bool itemFolder = false;
    std::vector<std::string> item;
    if (!NameElements(itemName, &itemFolder, &item)) {
        *why = "item name \"" + itemName + "\" is no plain name";
        return false;
    }
    unzFile zip = unzOpen64(zipPath.c_str());
    if (!zip) {
        *why = "not a zip archive";
        return false;
    }
    bool ok = true;
    int step = unzGoToFirstFile(zip);
    while (ok && step == UNZ_OK) {
        PackageEntry entry;
        ok = CheckEntry(zip, item, &entry, why);
        if (ok) entries->push_back(entry);
        if (ok) step = unzGoToNextFile(zip);
    }
    // Reaching the end of the list is the one good way out of the loop; another code means the
    // directory could not be walked to its end.
    if (ok && step != UNZ_END_OF_LIST_OF_FILE) {
        *why = "damaged archive";
        ok = false;
    }
    unzClose(zip);
    if (!ok) return false;
    // A file item is one file entry of its own name; a folder item has
    // everything below its name.
    bool makesItem = false;
    for (const PackageEntry& e : *entries) {
        const bool self = e.path == itemName;
        if (self && !e.folder && entries->size() != 1) {
            *why = "file item \"" + itemName + "\" with further entries";
            return false;
        }
        // CheckEntry has already placed each path at or below the item, so a longer path must lie
        // below it.
        makesItem = makesItem || self || e.path.size() > itemName.size();
    }
    if (!makesItem) {
        *why = "the archive does not hold \"" + itemName + "\"";
        return false;
    }
    return true;
}

bool UnpackCheckedPackage(const std::string& zipPath, const std::string& folder,
                          const std::vector<PackageEntry>& entries) {
    // Permissions come after unpacking because chmod needs the files to exist. Nothing is rolled
    // back here on failure.
    if (!UnzipToFolder(plat::Utf8ToWide(zipPath), plat::Utf8ToWide(folder))) return false;
    for (const PackageEntry& e : entries) {
        const unsigned mode = e.mode ? e.mode : (e.folder ? kDefaultFolderMode : kDefaultFileMode);
        if (::chmod((folder + "/" + e.path).c_str(), mode) != 0) return false;
    }
    return true;
}
