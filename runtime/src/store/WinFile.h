#pragma once

#include <cstdint>
#include <string>

namespace zn {

// Creation dispositions, numbered as the classic file API numbers them.
enum FileDisposition {
    kCreateNew = 1,         // fails when the file exists
    kCreateAlways = 2,      // creates, or truncates an existing file
    kOpenExisting = 3,      // fails when the file is missing
    kOpenAlways = 4,        // opens, or creates a missing file
    kTruncateExisting = 5,  // truncates an existing file; fails when missing
};

// Owns one open file descriptor. An existing plain file that the owner may not
// write is made writable for the owner first (as clearing a read-only flag).
class CWinFile {
public:
    CWinFile(const std::string& name, int disposition, bool readOnly);
    virtual ~CWinFile();
    CWinFile(const CWinFile&) = delete;
    CWinFile& operator=(const CWinFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // Size in bytes; 0 when not open.
    uint64_t Size() const;
    int Handle() const { return m_fd; }

private:
    int m_fd = -1;
};

}  // namespace zn
