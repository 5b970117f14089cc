#pragma once

// Fetching one object of the bucket "kelvo" into one local file, one attempt
// per call (retries are the caller's). The endpoint and the access key come
// from the store settings the recording program uses ("oss.ini" of the
// per-user data folder, the secret kept protected); they are never logged.
// Called from the update worker only; two calls must not overlap, since each
// sets up and shuts down the HTTP layer of the process.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/oss/OssAbortSwitch.h"
#include "platform/oss/OssClient.h"

namespace UploadPanel {

inline const char kBucket[] = "kelvo";

// Fills the options from the stored settings: the download endpoint, key id
// and secret, no custom domain, a new HTTP controller. False when a value is
// missing (a log line names which, never the secret).
bool InitOptions(oss::RequestOptions* options);

// How a fetch ended. kRefused: the object is larger than its bound (the
// transfer is stopped there), or the disk has not room for the bound;
// trying again would only repeat that.
enum class Fetch { kDone, kFailed, kRefused };

// Gets objectKey, at most maxBytes of it, into localPath (8-bit code page,
// GBK) through localPath + ".tmp", renamed only after a complete 2xx answer;
// on any failure neither file is left and an existing localPath stays as it
// was. The folder must have room for maxBytes first; a transfer slower than
// 1 KiB/s for 15 s, or longer than 60 s plus a second per 32 KiB of the
// bound, fails. *success tells whether the object came. Ends the process
// with exit code 1 when the HTTP layer cannot be set up. A thrown stop
// switch ends the request at once, as a failure.
Fetch GetObjectToFile(const std::string& localPathAnsi, const std::string& objectKey,
                      const std::wstring& displayName, int64_t maxBytes, bool* success,
                      std::shared_ptr<oss::AbortSwitch> stop = nullptr);

}  // namespace UploadPanel
