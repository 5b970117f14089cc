#pragma once

#include <string>

// One upload record as the upload stores hand it out, fields in this order.
struct UploadRecordFields {
    std::wstring videoPath;
    std::wstring uploadProgress;
    std::wstring userId;
    std::wstring uploadState;
    std::wstring videoByteSize;
    std::wstring videoUuid;
    std::wstring yunUrl;
    std::wstring pathId;
    std::wstring uploadDir;
    std::wstring params;
};
