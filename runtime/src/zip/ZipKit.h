#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/include/ZentroZip.h"

// The zip kit over minizip: an archive reader that extracts items by index
// under an optional base folder, and an archive writer. One thread at a time
// per object.

namespace zipkit {

// An archive in memory, read through minizip's file functions.
struct MemStream {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    uint64_t pos = 0;
};

class CUnzipArchive {
public:
    CUnzipArchive() = default;
    ~CUnzipArchive() { Close(); }
    CUnzipArchive(const CUnzipArchive&) = delete;
    CUnzipArchive& operator=(const CUnzipArchive&) = delete;

    bool OpenFile(const char* path);
    // The bytes stay the caller's and must outlive the archive.
    bool OpenMemory(const void* data, uint32_t length);
    bool IsOpen() const { return m_handle != nullptr; }
    void Close();

    void SetBaseDir(const std::string& folder) { m_baseDir = folder; }
    int Count() const { return static_cast<int>(m_positions.size()); }
    bool GetItem(int index, ZipItemInfo* item);
    bool UnzipToMemory(int index, void* buffer, uint32_t length);
    bool UnzipToFile(int index, const std::string& name);

    // With a base folder: false for a name that is absolute or has a ".."
    // part, so it would land outside that folder.
    bool NameStaysInside(const std::string& name) const;

private:
    struct ItemFacts;
    bool Seek(int index, ItemFacts* facts);
    bool OpenEntry();
    bool ExtractTo(const std::string& target, const ItemFacts& facts);
    bool MakeLink(int index, const ItemFacts& facts, const std::string& folder,
                  const std::string& realBase, const std::string& target);

    void* m_handle = nullptr;  // unzFile
    MemStream m_mem;
    std::vector<std::pair<uint64_t, uint64_t>> m_positions;  // per item: directory offset, number
    std::string m_baseDir;
};

class CZipArchive {
public:
    CZipArchive() = default;
    ~CZipArchive() { Close(); }
    CZipArchive(const CZipArchive&) = delete;
    CZipArchive& operator=(const CZipArchive&) = delete;

    bool Create(const char* path);
    bool IsOpen() const { return m_handle != nullptr; }
    // False when writing the directory failed.
    bool Close();

    bool AddMemory(const std::string& name, const void* data, uint32_t length);
    bool AddFile(const std::string& name, const std::string& source);
    bool AddFolder(const std::string& name);

private:
    void* m_handle = nullptr;  // zipFile
};

}  // namespace zipkit
