/*
 * Adapts the zip reader to the interface that CreateZentroUnZip hands out, turning its true and
 * false into 1 and 0 and refusing calls made while no archive is open. Both open calls and Close
 * forget the base folder, so the working order is open, then SetBaseDir, then extraction.
 */
#include <new>
#include <string>

#include "runtime/include/ZentroZip.h"
#include "runtime/src/log/TrcLog.h"
#include "runtime/src/zip/ZipKit.h"

namespace {

constexpr const char* kSourceName = ".\\zip\\UnZipImpl";

class CUnZipImpl final : public IZentroUnZipItf {
public:
    // The object frees itself, so it has to come from new, as in CreateZentroUnZip, and must not
    // be touched afterwards.
    void Release() override { delete this; }

    int OpenFromMemory(const void* data, uint32_t length) override {
        m_baseDir.clear();
        return m_kit.OpenMemory(data, length) ? 1 : 0;
    }

    int Open(const char* zipPath) override {
        m_baseDir.clear();
        return m_kit.OpenFile(zipPath) ? 1 : 0;
    }

    // Refused until an archive is open, because opening drops a folder set earlier.
    int SetBaseDir(const char* folder) override {
        if (!m_kit.IsOpen() || !folder) return 0;
        m_baseDir = folder;
        m_kit.SetBaseDir(m_baseDir);
        return 1;
    }

    int GetItem(int index, ZipItemInfo* item) override {
        if (!m_kit.IsOpen()) return 0;
        if (!item) {
            TrcLogError("Assert failed: file=%s line=%d expr=%s", kSourceName, __LINE__, "pvpze");
            return 0;
        }
        return m_kit.GetItem(index, item) ? 1 : 0;
    }

    int UnzipToMemory(int index, void* buffer, uint32_t length) override {
        if (!m_kit.IsOpen()) return 0;
        return m_kit.UnzipToMemory(index, buffer, length) ? 1 : 0;
    }

    int UnzipToFile(int index, const char* fileName) override {
        if (!m_kit.IsOpen() || !fileName || !*fileName) return 0;
        if (!m_baseDir.empty()) {
            // The kit repeats this check; making it here as well puts the refused name in the log.
            if (!m_kit.NameStaysInside(fileName)) {
                TrcLogError("tessel - %s() name leaves the base folder: %s", LOG_FN,
                            fileName);
                return 0;
            }
        }
        return m_kit.UnzipToFile(index, fileName) ? 1 : 0;
    }

    int Close() override {
        if (!m_kit.IsOpen()) return 0;
        m_kit.Close();
        m_baseDir.clear();
        return 1;
    }

    virtual ~CUnZipImpl() = default;

private:
    zipkit::CUnzipArchive m_kit;
    std::string m_baseDir;
};

}  // namespace

IZentroUnZipItf* CreateZentroUnZip() {
    return new (std::nothrow) CUnZipImpl;
}
