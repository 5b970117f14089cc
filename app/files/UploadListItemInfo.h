#pragma once

#include <QString>

#include <cstdint>
#include <string>

#include "app/files/IYunUploadFile.h"

// One recording on its way from a recorded-file row through the upload folder
// dialog to the upload list, which turns it into an upload task. The 8-bit
// strings are in the local code page. Copied by value.
struct UploadListItemInfo {
    QString videoName;      // file name without ".mp4"
    QString videoSize;      // size text of the row
    QString videoUuid;      // 32 hexadecimal digits, the task's key
    int64_t videoByteSize = 0;
    QString progressText;   // "上传中0%" when queued
    QString operationText;  // "暂停" when queued
    QString uploadDir;      // display path of the chosen folder, from the folder dialog
    std::string videoPath;  // local file
    std::string yunUrl;     // object-storage path of the chosen folder
    std::string pathId;     // platform id of the chosen folder
    std::string params;     // platform "params" of the chosen folder
    // -1 when queued; then the upload states 0 paused, 1 uploading,
    // 2 uploaded, 3 failed, 6 waiting.
    int uploadState = kUploadUnknown;  // an UploadTaskState
};
