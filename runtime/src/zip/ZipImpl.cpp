/*
 * Wraps the zip writer as the interface object that CreateZentroZip hands out: names and source
 * paths are checked for null, adding needs an open archive, and results become 1 or 0.
 */
#include <new>

#include "runtime/include/ZentroZip.h"
#include "runtime/src/zip/ZipKit.h"

namespace {

class CZipImpl final : public IZentroZipItf {
public:
    void Release() override { delete this; }

    int Create(const char* zipPath) override { return m_kit.Create(zipPath) ? 1 : 0; }

    int AddFromMemory(const char* name, const void* data, uint32_t length) override {
        if (!m_kit.IsOpen() || !name) return 0;
        return m_kit.AddMemory(name, data, length) ? 1 : 0;
    }

    int AddFile(const char* name, const char* sourcePath) override {
        if (!m_kit.IsOpen() || !name || !sourcePath) return 0;
        return m_kit.AddFile(name, sourcePath) ? 1 : 0;
    }

    int AddFolder(const char* name) override {
        if (!m_kit.IsOpen() || !name) return 0;
        return m_kit.AddFolder(name) ? 1 : 0;
    }

    // The archive's directory is written here, so 0 can mean a failed write as well as nothing
    // open.
    int Close() override { return m_kit.Close() ? 1 : 0; }

    virtual ~CZipImpl() = default;

private:
    zipkit::CZipArchive m_kit;
};

}  // namespace

IZentroZipItf* CreateZentroZip() {
    return new (std::nothrow) CZipImpl;
}
