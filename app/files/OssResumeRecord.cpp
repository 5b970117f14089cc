/*
 * Begin composes the header and the parts already known, swaps them in under the record's name and
 * keeps the descriptor, through which Append adds one line per stored part. LoadOssResumeRecord
 * reads the same layout back: strict on the header, lenient on the part lines. Writer and reader
 * agree only through kMagic, the header names and their order, so a change to the layout has to be
 * made on both sides.
 */
#include "app/files/OssResumeRecord.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/core/DataFolder.h"
#include "app/core/Log.h"
#include "platform/oss/OssCrc64.h"

namespace {

// Compared whole with the first line on load. Changing this text makes existing records
// unreadable, which is the way to retire an old layout.
const char kMagic[] = "lumora-oss-resume 1";

// Hex keeps a key or upload id on one line whatever bytes it holds: "a/b" becomes "612f62". The
// loop variable is unsigned so that bytes above 0x7F still index kDigits from 0 to 15.
std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 0xF]);
    }
    return out;
}

// Takes only what Hex writes: an even count of lowercase digits. *bytes is untouched on failure,
// and empty text gives empty bytes.
bool Unhex(const std::string& hex, std::string* bytes) {
    if (hex.size() % 2 != 0) return false;
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        char* end = nullptr;
        const std::string pair = hex.substr(i, 2);
        const long v = std::strtol(pair.c_str(), &end, 16);
        // The character test refuses what strtol alone would accept, such as "+1", " 1" or
        // uppercase digits.
        if (!end || *end != '\0' || pair.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
        out.push_back(static_cast<char>(v));
    }
    *bytes = out;
    return true;
}

// The character filter keeps out the leading spaces and plus sign that strtoll skips; "1-2" passes
// it but stops at the second sign and fails on *end.
bool ToInt64(const std::string& text, int64_t* value) {
    if (text.empty() || text.find_first_not_of("-0123456789") != std::string::npos) return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || !end || *end != '\0') return false;
    *value = v;
    return true;
}

// Object keys contain slashes, so the file is named by checksum: 16 hex digits plus ".txt" and the
// terminator take 21 of the 32 bytes. Empty when there is no data folder.
std::string RecordPath(const std::string& objectKey) {
    const QString folder = GetDataDirRuleA();
    if (folder.isEmpty()) return std::string();
    char name[32];
    std::snprintf(name, sizeof name, "%016" PRIx64 ".txt", oss::Crc64(0, objectKey.data(), objectKey.size()));
    return folder.toStdString() + "/upload-resume/" + name;
}

std::string PartLine(int partNumber, uint64_t crc) {
    return "part " + std::to_string(partNumber) + " " + std::to_string(crc) + "\n";
}

// write may take only part of the text or be interrupted by a signal, hence the loop. A result of
// 0 counts as failure so that it cannot spin.
bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool LoadOssResumeRecord(const std::string& objectKey, OssResumeRecord* record) {
    const std::string path = RecordPath(objectKey);
    if (path.empty()) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string line;
    if (!std::getline(in, line) || line != kMagic) return false;
    OssResumeRecord r;
    const char* names[] = {"key", "upload", "size", "mtime", "part-bytes"};
    std::string values[5];
    for (int i = 0; i < 5; ++i) {
        if (!std::getline(in, line) || in.eof()) return false;  // the header ends with a newline
        const size_t space = line.find(' ');
        if (space == std::string::npos || line.compare(0, space, names[i]) != 0) return false;
        values[i] = line.substr(space + 1);
    }
    // Two keys can share a CRC-64 and so a file name, which is why the stored key is compared. The
    // values go into a local record; the caller's stays untouched on false.
    if (!Unhex(values[0], &r.objectKey) || r.objectKey != objectKey || !Unhex(values[1], &r.uploadId) ||
        r.uploadId.empty() || !ToInt64(values[2], &r.file.size) || !ToInt64(values[3], &r.file.mtimeNs) ||
        !ToInt64(values[4], &r.partBytes) || r.partBytes <= 0) {
        return false;
    }
    // Part lines, up to the first that is not whole.
    while (std::getline(in, line) && !in.eof()) {
        // A last line without its newline does not get here: "part 3 12", cut from "part 3 1234",
        // would otherwise pass as a whole line with a wrong checksum.
        std::istringstream fields(line);
        std::string word, number, crc, rest;
        if (!(fields >> word >> number >> crc) || word != "part" || (fields >> rest)) break;
        int64_t n = 0;
        if (!ToInt64(number, &n) || n < 1 || n > 10000 || crc.find_first_not_of("0123456789") != std::string::npos) {
            break;
        }
        errno = 0;
        const unsigned long long value = std::strtoull(crc.c_str(), nullptr, 10);
        if (errno != 0) break;
        // If a number occurs twice, the later line wins.
        r.partCrcs[static_cast<int>(n)] = value;
    }
    *record = std::move(r);
    return true;
}

void RemoveOssResumeRecord(const std::string& objectKey) {
    const std::string path = RecordPath(objectKey);
    if (!path.empty()) unlink(path.c_str());
}

OssResumeRecordWriter::~OssResumeRecordWriter() {
    if (m_fd >= 0) close(m_fd);
}

bool OssResumeRecordWriter::Begin(const OssResumeRecord& record) {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    const std::string path = RecordPath(record.objectKey);
    if (path.empty()) return false;
    std::error_code ec;
    // The error is not looked at here: without the folder the open below fails and is logged.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::string text = std::string(kMagic) + "\n";
    text += "key " + Hex(record.objectKey) + "\n";
    text += "upload " + Hex(record.uploadId) + "\n";
    text += "size " + std::to_string(record.file.size) + "\n";
    text += "mtime " + std::to_string(record.file.mtimeNs) + "\n";
    text += "part-bytes " + std::to_string(record.partBytes) + "\n";
    for (const auto& part : record.partCrcs) text += PartLine(part.first, part.second);
    const std::string temp = path + ".tmp";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    // rename swaps the file in one step, so a reader finds either the old record or the complete
    // new header.
    if (fd < 0 || !WriteAll(fd, text) || rename(temp.c_str(), path.c_str()) != 0) {
        // Logged before close and unlink, which may change errno.
        LogWarn("lumo - ALYunUploadFile resume record %s cannot be written: %s", path.c_str(), std::strerror(errno));
        if (fd >= 0) close(fd);
        unlink(temp.c_str());
        return false;
    }
    // The descriptor now names the record itself; parts go to its end.
    if (fcntl(fd, F_SETFL, O_APPEND) != 0) {
        close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void OssResumeRecordWriter::Append(int partNumber, uint64_t crc) {
    if (m_fd < 0) return;
    // After a failed write the descriptor is given up: a further line would be glued to the
    // half-written one, where loading stops anyway.
    if (!WriteAll(m_fd, PartLine(partNumber, crc))) {
        close(m_fd);
        m_fd = -1;
    }
}
