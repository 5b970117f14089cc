/*
 * Walks the store's paged lists of an upload's parts and of a key's unfinished uploads, joining
 * the pages into one result. Both walks feed each page's next marker into the following request
 * and gather entries in a local. The caller's output is assigned only when a walk ends well, so a
 * failure on a later page leaves it as it was. A truncated page whose marker brings no progress
 * ends the walk with kStatusBadReply.
 */
#include "platform/oss/OssPartListing.h"

#include <cerrno>
#include <cstdlib>

#include "platform/oss/OssTransport.h"

namespace oss {

namespace {

constexpr int kMaxPartNumber = 10000;
// Bounds the walk over uploads however the store pages them.
constexpr int kMaxUploadPages = 10000;

bool ParsePartNumber(const std::string& text, int* number) {
    // Five digits at most keep atoi in range; "99999" passes here and is refused by the caller's
    // upper bound.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 5) return false;
    *number = std::atoi(text.c_str());
    return true;
}

// Keeps the request id of the answer that carried the bad marker, so the failure can still be
// matched to it.
Status BadPaging(const Status& from, const char* what) {
    Status status = detail::ClientFailure(kStatusBadReply, what);
    status.requestId = from.requestId;
    return status;
}

}  // namespace

Status ListPartsWithMarker(const RequestOptions& options, const std::string& bucket, const std::string& key,
                           const std::string& uploadId, PartListing* listing, int maxPartsPerPage) {
    PartListing all;
    ListPartsParams params;
    params.maxParts = maxPartsPerPage;
    for (;;) {
        ListPartsResult page;
        Status status = ListUploadParts(options, bucket, key, uploadId, params, &page);
        if (!status.IsOk()) return status;
        all.parts.insert(all.parts.end(), page.parts.begin(), page.parts.end());
        all.nextPartNumberMarker = page.nextPartNumberMarker;
        if (!page.truncated) {
            *listing = std::move(all);
            return status;
        }
        int next = 0;
        // The marker must grow on each page, which bounds the loop: after 1000, a next marker of
        // "1000" or "0" is refused.
        if (!ParsePartNumber(page.nextPartNumberMarker, &next) || next <= params.partNumberMarker ||
            next > kMaxPartNumber) {
            return BadPaging(status, "truncated part list without a usable next marker");
        }
        params.partNumberMarker = next;
    }
}

Status ListUploadsOfKey(const RequestOptions& options, const std::string& bucket, const std::string& key,
                        std::vector<UploadInfo>* uploads, int maxUploadsPerPage) {
    std::vector<UploadInfo> found;
    ListUploadsParams params;
    params.prefix = key;
    params.maxUploads = maxUploadsPerPage;
    for (int pages = 0; pages < kMaxUploadPages; ++pages) {
        ListUploadsResult page;
        Status status = ListMultipartUploads(options, bucket, params, &page);
        if (!status.IsOk()) return status;
        for (UploadInfo& upload : page.uploads) {
            // The prefix also matches longer keys: "a/b" lists "a/bc" too.
            if (upload.key == key) found.push_back(std::move(upload));
        }
        if (!page.truncated) {
            *uploads = std::move(found);
            return status;
        }
        // An unchanged key marker with a new upload id is progress, since one key can have several
        // uploads.
        if (page.nextKeyMarker.empty() ||
            (page.nextKeyMarker == params.keyMarker && page.nextUploadIdMarker == params.uploadIdMarker)) {
            return BadPaging(status, "truncated upload list without a usable next marker");
        }
        // Keys sort byte-wise, so once the markers pass the key itself no
        // later page can name it.
        if (page.nextKeyMarker > key) {
            *uploads = std::move(found);
            return status;
        }
        params.keyMarker = page.nextKeyMarker;
        params.uploadIdMarker = page.nextUploadIdMarker;
    }
    // Markers are compared with the previous page only, so a longer cycle of markers ends here.
    return detail::ClientFailure(kStatusBadReply, "upload list does not end");
}

}  // namespace oss
