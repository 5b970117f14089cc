#pragma once

// The multipart upload of one file to the object store, as the transfer
// worker runs it on its upload thread (and the blocking form on the caller's
// thread): continues the unfinished upload of the key only when the parts the
// store keeps are the file's own bytes, and reports completion only when the
// stored object has the file's size and CRC-64. Any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/files/OssSettings.h"

namespace oss {
class AbortSwitch;
}

enum class UploadResult { kCompleted, kFailed, kStopped };

// Bytes of each part of a file of that size (the last may be shorter): the
// size of the part-size bands, but at least kOssMinPartBytes, so that the
// fixed cost of a part's request (a round trip, the store's work per
// request, the client's set-up) stays small beside its bytes: parts of a
// few hundred KiB, sent one after another, spend nearly as much on their
// requests as on their bytes. A file still has at most about 1000 parts.
constexpr int64_t kOssMinPartBytes = int64_t{8} << 20;
int64_t OssPartBytes(int64_t fileSize);

// What the upload asks of its caller; empty members are not asked.
struct UploadHooks {
    std::function<bool()> stopped;
    std::function<void(int64_t position, int64_t size)> progress;
    std::shared_ptr<oss::AbortSwitch> abortSwitch;  // thrown by the stop
};

// The upload of localPath (local code page) to objectKey with settings that
// were found complete. A stop seen between parts or during a request ends it
// quietly. Every failure is logged with its reason.
UploadResult RunMultipartUpload(const OssSettings& settings, const std::string& objectKey,
                                const std::string& localPath, const UploadHooks& hooks);
