#pragma once

// Paged listings that a resumable upload needs beyond the single pages of
// the client: every part of an upload together with the next part-number
// marker of the last page, and the unfinished uploads of one exact key.
// Same thread rules as the client.

#include <string>
#include <vector>

#include "platform/oss/OssClient.h"

namespace oss {

struct PartListing {
    std::vector<PartInfo> parts;       // in part-number order, over every page
    std::string nextPartNumberMarker;  // of the last page, as the store sent it
};

// Lists an upload's parts page by page (maxPartsPerPage asked for each page,
// the store may answer fewer), following the next part-number marker while
// the store says the list is truncated. A truncated page whose marker does
// not move forward is a BadReply, so the listing always ends.
Status ListPartsWithMarker(const RequestOptions& options, const std::string& bucket, const std::string& key,
                           const std::string& uploadId, PartListing* listing, int maxPartsPerPage = 1000);

// The unfinished uploads whose key equals key exactly (a prefix listing also
// names longer keys), over every page of the bucket's listing, in the
// store's order.
Status ListUploadsOfKey(const RequestOptions& options, const std::string& bucket, const std::string& key,
                        std::vector<UploadInfo>* uploads, int maxUploadsPerPage = 1000);

}  // namespace oss
