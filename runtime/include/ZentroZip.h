#pragma once

#include "TesselApi.h"

#include <cstdint>

// Zip reading and writing. Objects come from the factories below and are
// given up with Release; one thread at a time uses an object. Every
// operation other than Release gives 1 on success and 0 on failure, and 0 when
// it needs an open archive and none is open. No passwords. Paths and names
// are UTF-8 and use '/'; '\' in names counts as '/'.

// Attribute bits of ZipItemInfo::attr (the low 16 bits); the high 16 bits
// hold the Unix mode of items made on Unix.
constexpr uint32_t kZipAttrReadOnly = 0x01;
constexpr uint32_t kZipAttrHidden = 0x02;
constexpr uint32_t kZipAttrSystem = 0x04;
constexpr uint32_t kZipAttrDirectory = 0x10;
constexpr uint32_t kZipAttrArchive = 0x20;

// One item of an archive. Times count 100 ns since 1601-01-01 UTC.
struct ZipItemInfo {
    int32_t index;            // the item's index; with GetItem(-1): the number of items
    char name[260];           // name in the archive, cut to fit
    uint32_t attr;
    uint64_t accessTime;
    uint64_t createTime;
    uint64_t writeTime;
    uint32_t compressedSize;
    uint32_t uncompressedSize;
};

class IZentroUnZipItf {
public:
    virtual void Release() = 0;
    // Opens an archive in memory; the bytes must stay valid until Close.
    // An archive already open is closed first (as with Open).
    virtual int OpenFromMemory(const void* data, uint32_t length) = 0;
    virtual int Open(const char* zipPath) = 0;
    // Folder that UnzipToFile extracts under; "" for none. Needs an open
    // archive.
    virtual int SetBaseDir(const char* folder) = 0;
    // index -1: item->index = number of items, the rest zero.
    virtual int GetItem(int index, ZipItemInfo* item) = 0;
    // Extracts the item into buffer; 0 when it does not fit (the buffer then
    // holds its first length bytes), is a folder, or fails its check sum.
    virtual int UnzipToMemory(int index, void* buffer, uint32_t length) = 0;
    // Extracts the item to fileName, creating missing folders. With a base
    // folder, fileName is taken under it and must stay there: an absolute
    // name, a ".." part or a folder link leading out is refused; a link item
    // is made only when its text climbs no higher than the base (".." parts
    // first, then plain names), so no chain of links leads out; an existing
    // read-only file there is made writable first, and an existing link at
    // the target is replaced, never written through. Without a base folder
    // fileName is a path of the caller's choosing, and link items are refused
    // (they are made only under a base folder). Device, pipe and socket items
    // are never extracted.
    virtual int UnzipToFile(int index, const char* fileName) = 0;
    // 1 after closing; 0 when nothing was open.
    virtual int Close() = 0;

protected:
    ~IZentroUnZipItf() = default;
};

class IZentroZipItf {
public:
    virtual void Release() = 0;  // closes an archive still open
    // Creates (or replaces) the archive file.
    virtual int Create(const char* zipPath) = 0;
    virtual int AddFromMemory(const char* name, const void* data, uint32_t length) = 0;
    // Adds a copy of a plain file, with its time and permissions.
    virtual int AddFile(const char* name, const char* sourcePath) = 0;
    // Adds a folder item ("/" is appended to the name when missing).
    virtual int AddFolder(const char* name) = 0;
    // Writes the central directory; 1 after closing, 0 when nothing was open.
    virtual int Close() = 0;

protected:
    ~IZentroZipItf() = default;
};

// New reader / writer, or null when memory runs out. Any thread.
TESSEL_CAPI IZentroUnZipItf* CreateZentroUnZip();
TESSEL_CAPI IZentroZipItf* CreateZentroZip();
